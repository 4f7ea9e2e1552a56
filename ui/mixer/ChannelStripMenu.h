#pragma once

#include "model/ColourPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <set>
#include <vector>

class ChannelStrip;

namespace Okari
{
    class UIBridge;
}

/**
    The channel strip's context menu: what it shows (read when it opens) and
    what each item does. The result finds its mixer and channels again by
    their unique ids, so a strip or channel deleted meanwhile (an undo, a
    rebuild) drops the result rather than editing another channel.
*/
class ChannelStripMenu
{
public:
    enum ItemId
    {
        renameItem = 1,
        monoItem = 2,
        stereoItem = 3,
        duplicateItem = 4,
        deleteItem = 5,
        resetItem = 6,
        clearRoutingItem = 7,
        copySettingsItem = 8,
        pasteSettingsItem = 9,
        renumberItem = 10,
        customColourItem = 50,
        clearColourItem = 51,
        paletteBase = 100,
        moveToMixerBase = 10000,
        duplicateToMixerBase = 20000
    };

    // Keeps palette ids below the mixer ids.
    static constexpr size_t maxPaletteItems = 256;

    /** Everything the menu shows, read when it opens. */
    struct Contents
    {
        bool aux = false;
        bool stereo = false;
        size_t selectionCount = 0;
        bool settingsCopied = false;
        bool hasSession = false;
        std::vector<std::pair<size_t, juce::String>> otherMixers; // index, shown name
        std::vector<Okari::PaletteColour> palette;
    };

    static Contents readContents (Okari::UIBridge& bridge, size_t mixerIndex, size_t channelIndex,
                                  std::vector<Okari::PaletteColour> palette);
    static juce::PopupMenu build (const Contents& contents);

    /** Bound to the strip's channel by ids; the strip is kept only as a safe pointer. */
    ChannelStripMenu (Okari::UIBridge& bridge, ChannelStrip* strip, size_t mixerIndex, size_t channelIndex, Contents contents);

    void handleMenuResult (int itemId);

    /** Colour edits of the selection of the menu's kind, else of the channel alone. */
    void applyColourToSelection (juce::Colour colour);
    void clearColourOfSelection();
    void showCustomColourPicker();
    void showRenumberDialog();
    void applyRenumber (const juce::String& prefix, int start, int width, const juce::String& separator);
    void moveOrDuplicateToMixer (size_t targetMixer, bool duplicate);

    const Contents& getContents() const noexcept { return contents; }

    /** The channels the renumber dialog names, as unique ids in order. */
    juce::StringArray renumberTargets() const;

private:
    std::optional<size_t> currentMixer() const;
    std::optional<size_t> currentChannel() const;
    std::optional<size_t> findChannel (size_t mixer, const juce::String& channelId) const;
    std::set<size_t> currentSelection() const;
    void setColourOfSelection (const juce::String& text);
    void duplicateChannel();
    void deleteChannels();
    void resetChannel();
    void changeType (bool toStereo);
    void clearRoutingOfChannel();

    ChannelStrip* getStrip() const;

    // The bridge outlives the views; the menu's result may still arrive late.
    juce::WeakReference<Okari::UIBridge> bridge;
    juce::Component::SafePointer<juce::Component> strip;
    juce::String mixerId;
    juce::String channelId;
    Contents contents;
    juce::StringArray renumberIds;

    JUCE_DECLARE_NON_COPYABLE (ChannelStripMenu)
};
