/*
 * Adds a plug-in slot to a main-bus chain and takes it out again on undo. One perform serves both
 * the first run and a redo: a valid removedSlot means an undo has happened and its kept node goes
 * back in, otherwise a new slot is appended. The id written by that first append is what undo
 * later searches for.
 */
#include "commands/MainBusAddPluginCommand.h"

#include "commands/InsertTreeEdits.h"

namespace Okari
{
    MainBusAddPluginCommand::MainBusAddPluginCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                      size_t mixer, const juce::PluginDescription& plugin, bool isPreFader)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , description (plugin)
        , preFader (isPreFader)
    {
    }

    bool MainBusAddPluginCommand::perform()
    {
        if (description.name.isEmpty())
            return false;

        auto chain = findMainBusChainTree (sessionTree, (size_t)mixerIndex, preFader);

        if (! chain.isValid())
        {
            logInsertEdit ("MainBusAddPluginCommand: main-bus chain tree not found");
            return false;
        }

        if (removedSlot.isValid())
        {
            // Inserts a copy, so the kept node survives a failed attempt. The index is clamped
            // because the chain may have become shorter: a kept index of 5 in a chain of 3
            // children becomes 3, the end.
            if (insertSlotNode (chain, removedSlot.createCopy(), juce::jlimit (0, chain.getNumChildren(), removedIndex)))
            {
                logInsertEdit ("MainBusAddPluginCommand: put back slot " + slotId + " for plugin " + description.name + " ("
                               + insertChainTypeText (preFader) + ")");
                removedSlot = {};
                return true;
            }

            logInsertEdit ("MainBusAddPluginCommand: FAILED to put back slot " + slotId);
            return false;
        }

        if (appendNewPluginSlot (chain, description, slotId))
        {
            logInsertEdit ("MainBusAddPluginCommand: added slot " + slotId + " for plugin " + description.name + " ("
                           + insertChainTypeText (preFader) + ")");
            return true;
        }

        logInsertEdit ("MainBusAddPluginCommand: FAILED to add slot " + slotId);
        return false;
    }

    bool MainBusAddPluginCommand::undo()
    {
        // The id stays empty until an append has been tried, so there is nothing to take out
        // before that.
        if (slotId.isEmpty())
            return false;

        auto slot = findMainBusSlotTree (sessionTree, (size_t)mixerIndex, preFader, slotId);

        if (! slot.isValid())
            return false;

        // As on a channel: the kept node carries the record's state to the redo.
        removedSlot = slot.createCopy();
        // Goes into the detached copy, not the live node, so listeners on the session tree see
        // only the removal.
        storeRecordStateInNode (findMainBusSlotRecord (session, (size_t)mixerIndex, preFader, slotId), removedSlot);

        // Parent and index must be read before the removal, as a removed node has neither.
        auto chain = slot.getParent();
        removedIndex = chain.indexOf (slot);
        chain.removeChild (slot, nullptr);
        return true;
    }
} // namespace Okari
