/*
 * Adds a plug-in slot to one of a channel's two insert chains in the session tree, and takes it
 * out again on undo. The channel and chain are looked up afresh from their indices on each call,
 * so no tree node of theirs is held between calls. Undo finds its slot by slotId and keeps a copy
 * of it with its position; the next perform puts that copy back instead of making a new slot.
 */
#include "commands/AddPluginCommand.h"

#include "commands/InsertTreeEdits.h"

namespace Okari
{
    AddPluginCommand::AddPluginCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                        size_t mixer, size_t channel, const juce::PluginDescription& plugin, bool isPreFader)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , channelIndex (channel)
        , description (plugin)
        , preFader (isPreFader)
    {
    }

    bool AddPluginCommand::perform()
    {
        // An empty name counts as no description, and is refused before the tree is touched.
        if (description.name.isEmpty())
        {
            logInsertEdit ("AddPluginCommand: no plugin description");
            return false;
        }

        const auto channel = sessionTree.getChannelTree ((size_t)mixerIndex, (size_t)channelIndex);

        if (! channel.isValid())
        {
            logInsertEdit ("AddPluginCommand: channel not found");
            return false;
        }

        auto chain = getInsertChainTree (channel, preFader);

        if (! chain.isValid())
        {
            logInsertEdit ("AddPluginCommand: insert chain not found");
            return false;
        }

        // A kept slot exists only after an undo, so this branch is the redo.
        if (removedSlot.isValid())
        {
            // A copy goes into the chain and removedSlot stays as it was, so a failed insert loses
            // nothing and the redo can be tried again.
            if (insertSlotNode (chain, removedSlot.createCopy(), slotInsertPosition (chain, removedIndex)))
            {
                logInsertEdit ("AddPluginCommand: put back slot " + slotId + " for plugin " + description.name + " ("
                               + insertChainTypeText (preFader) + ")");
                // Cleared only once the slot is back in the chain; the next undo takes a new copy
                // with the state of that moment.
                removedSlot = {};
                return true;
            }

            logInsertEdit ("AddPluginCommand: FAILED to put back slot " + slotId);
            return false;
        }

        // First run: slotId is handed over here, and undo later searches the chain for it.
        if (appendNewPluginSlot (chain, description, slotId))
        {
            logInsertEdit ("AddPluginCommand: added slot " + slotId + " for plugin " + description.name + " ("
                           + insertChainTypeText (preFader) + ")");
            return true;
        }

        logInsertEdit ("AddPluginCommand: FAILED to add slot " + slotId);
        return false;
    }

    bool AddPluginCommand::undo()
    {
        // Without an id no slot was added, so there is nothing to take out.
        if (slotId.isEmpty())
            return false;

        const auto channel = sessionTree.getChannelTree ((size_t)mixerIndex, (size_t)channelIndex);
        auto chain = getInsertChainTree (channel, preFader);

        if (! channel.isValid() || ! chain.isValid())
            return false;

        const auto slot = findSlotChild (chain, slotId);

        if (! slot.isValid())
        {
            logInsertEdit ("AddPluginCommand::undo: slot " + slotId + " not found");
            return false;
        }

        // The record holds the state last captured from the running plug-in
        // (the dispatcher captures before this step); the kept node carries
        // it to the redo.
        removedSlot = slot.createCopy();
        storeRecordStateInNode (findChannelSlotRecord (session, (size_t)mixerIndex, (size_t)channelIndex, preFader, slotId), removedSlot);
        // Counted while the slot is still in the chain, as its place can't be found after the
        // removal.
        removedIndex = countSlotsBefore (chain, slot);

        // The null undo manager keeps this removal from being recorded as an edit of its own;
        // perform reverses it from removedSlot and removedIndex.
        chain.removeChild (slot, nullptr);
        logInsertEdit ("AddPluginCommand::undo: removed slot " + slotId);
        return true;
    }
} // namespace Okari
