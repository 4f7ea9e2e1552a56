#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Takes a slot out of a channel's chain. The slot record's saved plug-in
        state is written into the node first, and the whole node is kept, so
        undo brings the slot back with its id, plug-in, bypass and state. */
    class RemovePluginCommand : public UICommand
    {
    public:
        RemovePluginCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                             size_t mixer, size_t channel, const juce::String& slot, bool isPreFader);

        bool perform() override;
        bool undo() override;
        bool copiesPluginStates() const override { return true; }
        int getSizeInUnits() override;

        /** The channel's chain of the wanted type, logging what it passes. */
        juce::ValueTree findInsertChainTree (const juce::ValueTree& channel) const;

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::String slotId;
        bool preFader;
        juce::ValueTree removedSlot;
        int removedIndex = -1;
    };
} // namespace Okari
