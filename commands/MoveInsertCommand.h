#pragma once

#include "commands/InsertChainLocation.h"
#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Moves a slot to another position in a channel's chain. */
    class MoveInsertCommand : public UICommand
    {
    public:
        static constexpr int sizeInUnits = 64;

        MoveInsertCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                           size_t mixer, size_t channel, bool isPreFader, int from, int to);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return sizeInUnits; }

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        bool preFader;
        int fromIndex;
        int toIndex;

    protected:
        /** The chain the move works on; the main-bus twin names its bus. */
        virtual InsertChainLocation chainLocation() const;

    private:
        bool move (int from, int to);
    };
} // namespace Okari
