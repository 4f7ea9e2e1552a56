#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Moves a slot to another position in a main-bus chain. */
    class MainBusMoveInsertCommand : public UICommand
    {
    public:
        static constexpr int sizeInUnits = 64;

        MainBusMoveInsertCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                  size_t mixer, bool isPreFader, int from, int to);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return sizeInUnits; }

        std::uint64_t mixerIndex;
        bool preFader;
        int fromIndex;
        int toIndex;
    };
} // namespace Okari
