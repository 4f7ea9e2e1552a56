#pragma once

#include "commands/UICommand.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace Okari
{
    /** Appends a slot for a plug-in to a channel's pre- or post-fader chain.
        Undo keeps the slot's node with the state last captured from its
        plug-in, so a redo puts the same slot back as the user left it. */
    class AddPluginCommand : public UICommand
    {
    public:
        AddPluginCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                          size_t mixer, size_t channel, const juce::PluginDescription& plugin, bool isPreFader);

        bool perform() override;
        bool undo() override;
        bool copiesPluginStates() const override { return true; }

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::PluginDescription description;
        bool preFader;
        juce::String slotId;
        juce::ValueTree removedSlot; // the node undo took out, until a redo puts it back
        int removedIndex = -1;       // how many "PluginSlot" children stood before it
    };
} // namespace Okari
