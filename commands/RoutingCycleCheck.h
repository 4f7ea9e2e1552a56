#pragma once

#include "model/RoutingConnection.h"
#include "model/RoutingGraph.h"
#include "model/SessionTree.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <unordered_map>

namespace Okari
{
    /** The live tree's mixers keyed by mixer id, with an edge from each mixer
        to every mixer whose channel its main bus feeds (disabled routes
        included, as the session validator counts them). A channel listed in
        movedChannelIds counts as a channel of the mixer movedToMixerId. */
    RoutingGraph buildMixerFeedGraph (const SessionTree& sessionTree,
                                      const juce::StringArray& movedChannelIds = {},
                                      const juce::String& movedToMixerId = {});

    /** Empty when the route closes no cycle between mixers; otherwise the
        reason for refusing it. A session with such a cycle would fail
        validation when it is opened again. */
    std::string findRouteCycle (const SessionTree& sessionTree, const RoutingConnection& connection);

    /** The cycle test of findRouteCycle for many proposed routes against one
        state of the tree: the mixer graph and the channel owners are read
        once, and the answer for each pair of source and destination mixer is
        kept, so a view can ask for thousands of cells at the cost of one. */
    class RouteCycleIndex
    {
    public:
        explicit RouteCycleIndex (const SessionTree& sessionTree);

        /** True when the route, added to the tree's routes, closes a cycle. */
        bool closesCycle (const RoutingConnection& connection);

    private:
        RoutingGraph graph;
        std::unordered_map<std::string, std::string> ownerOfChannel;
        std::unordered_map<std::string, bool> answers;
    };

    /** The same for moving channels into another mixer: a channel fed by a
        mixer bus carries that feed along. */
    std::string findChannelMoveCycle (const SessionTree& sessionTree, const juce::StringArray& channelIds, const juce::String& targetMixerId);
} // namespace Okari
