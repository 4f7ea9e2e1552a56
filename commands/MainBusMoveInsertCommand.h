#pragma once

#include "commands/MoveInsertCommand.h"

namespace Okari
{
    /** Moves a slot to another position in a main-bus chain: the channel
        command's move on the mixer's bus (channelIndex is unused). */
    class MainBusMoveInsertCommand : public MoveInsertCommand
    {
    public:
        MainBusMoveInsertCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                  size_t mixer, bool isPreFader, int from, int to);

    protected:
        InsertChainLocation chainLocation() const override;
    };
} // namespace Okari
