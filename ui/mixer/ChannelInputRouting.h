#pragma once

#include "commands/UIBridge.h"
#include "model/RoutingConnection.h"
#include "ui/controls/InputSource.h"

#include <vector>

/** The input side of a regular channel strip, apart from the strip: which
    sources a channel is offered, which source an "inputSourceId" shows as,
    and the route edits that replace every route into a channel. Mixer buses
    are named by the mixer's unique id alone, as routes name them. */
class ChannelInputRouting
{
public:
    /** "Hardware" 1, "IPC" 2, "Mixer" 3, anything else 0. */
    static int kindFromCategory (const juce::String& category);

    /** The bridge's list with each bus id cut down to the mixer's unique id. */
    static std::vector<Okari::InputSourceInfo> getAvailableSources (Okari::UIBridge& bridge);

    /** While one lives (message thread only), getAvailableSources for its
        bridge answers from the list read when it was made, so a page of strips
        built together from an unchanged session reads the list once instead of
        once per strip. Nothing may edit the session while one lives. */
    class SharedSourceList
    {
    public:
        explicit SharedSourceList (Okari::UIBridge& bridge);
        ~SharedSourceList();

        /** How many times the bridge's list was read since the program started. */
        static int getNumListsRead() noexcept;

    private:
        Okari::UIBridge& bridge;
        std::vector<Okari::InputSourceInfo> sources;
        SharedSourceList* previous;

        friend class ChannelInputRouting;
        JUCE_DECLARE_NON_COPYABLE (SharedSourceList)
    };

    /** "No Input" first, then what the channel may take: everything but its
        own bus when mono; when stereo, hardware and DAW return pairs, then the
        buses. */
    static std::vector<InputSource> buildOfferedSources (const std::vector<Okari::InputSourceInfo>& available,
                                                         const juce::String& ownBusId, bool stereo);

    /** What the selector shows for a stored source id. */
    static InputSource findShownSource (const juce::String& sourceId, const std::vector<InputSource>& offered,
                                        const std::vector<Okari::InputSourceInfo>& available, bool stereo);

    /** The routes into the channel with this unique id, in tree order. */
    static std::vector<RoutingConnection> findRoutesInto (const juce::ValueTree& routingTree, const juce::String& channelId);

    /** Replaces every route into the channel by routes from the source, as one
        undo step of its own. A route the commands refuse leaves the channel's
        old routes in place, no undo step, and a warning for the user; false then. */
    static bool applyInputSource (Okari::UIBridge& bridge, size_t mixerIndex, size_t channelIndex, const InputSource& source);

    /** Deletes every route into the channel, joining the caller's transaction. */
    static void clearRouting (Okari::UIBridge& bridge, size_t mixerIndex, size_t channelIndex);

private:
    static void deleteRoutesInto (Okari::UIBridge& bridge, const juce::String& channelId);
    static bool createRoute (Okari::UIBridge& bridge, int sourceType, const juce::String& sourceId, const juce::String& channelId,
                             int destinationChannel);
};
