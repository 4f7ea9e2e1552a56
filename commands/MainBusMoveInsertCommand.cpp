/*
 * Points the inherited move at a main bus by overriding the chain location. The channel index 0
 * given to the base is a filler, since the location names no channel.
 */
#include "commands/MainBusMoveInsertCommand.h"

namespace Okari
{
    MainBusMoveInsertCommand::MainBusMoveInsertCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                        size_t mixer, bool isPreFader, int from, int to)
        : MoveInsertCommand (tree, engineSession, manager, mixer, 0, isPreFader, from, to)
    {
    }

    InsertChainLocation MainBusMoveInsertCommand::chainLocation() const
    {
        return { (size_t)mixerIndex, std::nullopt, preFader };
    }
} // namespace Okari
