#include "commands/MainBusMoveInsertCommand.h"

#include "commands/InsertTreeEdits.h"

namespace Okari
{
    MainBusMoveInsertCommand::MainBusMoveInsertCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                        size_t mixer, bool isPreFader, int from, int to)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , preFader (isPreFader)
        , fromIndex (from)
        , toIndex (to)
    {
    }

    bool MainBusMoveInsertCommand::perform()
    {
        return MoveInsert (findMainBusChainTree (sessionTree, (size_t)mixerIndex, preFader), fromIndex, toIndex);
    }

    bool MainBusMoveInsertCommand::undo()
    {
        return MoveInsert (findMainBusChainTree (sessionTree, (size_t)mixerIndex, preFader), toIndex, fromIndex);
    }
} // namespace Okari
