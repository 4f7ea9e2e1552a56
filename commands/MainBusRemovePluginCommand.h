#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Takes a slot out of a main-bus chain and keeps its node, as the tree
        holds it, for undo. */
    class MainBusRemovePluginCommand : public UICommand
    {
    public:
        MainBusRemovePluginCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                    size_t mixer, const juce::String& slot, bool isPreFader);

        bool perform() override;
        bool undo() override;
        bool copiesPluginStates() const override { return true; }
        int getSizeInUnits() override;

        std::uint64_t mixerIndex;
        juce::String slotId;
        bool preFader;
        juce::ValueTree removedSlot;
        int removedIndex = -1; // child position in the chain node
    };
} // namespace Okari
