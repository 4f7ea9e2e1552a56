#pragma once

#include "commands/UICommand.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace Okari
{
    /** Appends a slot for a plug-in to a mixer's main-bus pre- or post-fader
        chain. Undo keeps the slot's node with the state last captured from
        its plug-in, so a redo puts the same slot back as the user left it. */
    class MainBusAddPluginCommand : public UICommand
    {
    public:
        MainBusAddPluginCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                 size_t mixer, const juce::PluginDescription& plugin, bool isPreFader);

        bool perform() override;
        bool undo() override;
        bool copiesPluginStates() const override { return true; }

        std::uint64_t mixerIndex;
        juce::PluginDescription description;
        bool preFader;
        juce::String slotId;
        juce::ValueTree removedSlot; // the node undo took out, until a redo puts it back
        int removedIndex = -1;       // its child position in the chain node
    };
} // namespace Okari
