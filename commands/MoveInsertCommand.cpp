/*
 * Moves one slot within an insert chain and undoes it with the same tree edit, the two positions
 * exchanged.
 */
#include "commands/MoveInsertCommand.h"

#include "commands/InsertTreeEdits.h"

namespace Okari
{
    MoveInsertCommand::MoveInsertCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                          size_t mixer, size_t channel, bool isPreFader, int from, int to)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , channelIndex (channel)
        , preFader (isPreFader)
        , fromIndex (from)
        , toIndex (to)
    {
    }

    InsertChainLocation MoveInsertCommand::chainLocation() const
    {
        // Built afresh for each move from the stored indices, so no chain node is held between
        // perform and undo.
        return { (size_t)mixerIndex, (size_t)channelIndex, preFader };
    }

    bool MoveInsertCommand::move (int from, int to)
    {
        return MoveInsert (chainLocation().findChainTree (sessionTree), from, to);
    }

    bool MoveInsertCommand::perform()
    {
        return move (fromIndex, toIndex);
    }

    bool MoveInsertCommand::undo()
    {
        // A move from 1 to 3 is undone by asking for 3 to 1.
        return move (toIndex, fromIndex);
    }
} // namespace Okari
