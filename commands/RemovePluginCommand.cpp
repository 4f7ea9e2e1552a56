/*
 * Removes one plug-in slot from a channel's pre- or post-fader chain and can put it back. Perform
 * finds the channel, then the chain, then the slot by its id; it copies the latest recorded
 * plug-in state into the node, keeps a deep copy with its position among the slots, and takes the
 * node out. Undo finds channel and chain again and inserts a copy at that position, so it depends
 * on an earlier successful perform. Each lookup that fails is logged and returns false.
 */
#include "commands/RemovePluginCommand.h"

#include "commands/InsertTreeEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    RemovePluginCommand::RemovePluginCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                              size_t mixer, size_t channel, const juce::String& slot, bool isPreFader)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , channelIndex (channel)
        , slotId (slot)
        , preFader (isPreFader)
    {
    }

    // Shared by perform and undo, so both work on the same chain type. It looks at the channel's
    // direct children and returns the first match; the result refers to the live node, so edits
    // made through it change the session tree.
    juce::ValueTree RemovePluginCommand::findInsertChainTree (const juce::ValueTree& channel) const
    {
        const juce::String wanted (insertChainTypeText (preFader));
        logInsertEdit ("findInsertChainTree: looking for chainType=" + wanted + " in " + juce::String (channel.getNumChildren())
                       + " children");

        for (const auto& child : channel)
        {
            if (! child.hasType (IDs::InsertChain))
                continue;

            const auto type = child.getProperty (IDs::chainType).toString();
            logInsertEdit ("  Found InsertChain with chainType=" + type);

            if (type == wanted)
                return child;
        }

        logInsertEdit ("findInsertChainTree: no matching InsertChain found");
        return {};
    }

    bool RemovePluginCommand::perform()
    {
        const auto channel = sessionTree.getChannelTree ((size_t)mixerIndex, (size_t)channelIndex);

        if (! channel.isValid())
        {
            logInsertEdit ("RemovePluginCommand: Channel not found at mixer " + juce::String ((juce::uint64)mixerIndex)
                           + ", channel " + juce::String ((juce::uint64)channelIndex));
            return false;
        }

        logInsertEdit ("RemovePluginCommand: channelTree has " + juce::String (channel.getNumChildren()) + " children");

        for (int i = 0; i < channel.getNumChildren(); ++i)
            logInsertEdit ("  Child " + juce::String (i) + ": " + channel.getChild (i).getType().toString());

        auto chain = findInsertChainTree (channel);

        if (! chain.isValid())
        {
            logInsertEdit ("RemovePluginCommand: InsertChain not found (preFader=" + juce::String (preFader ? 1 : 0) + ")");
            return false;
        }

        logInsertEdit ("RemovePluginCommand: chainTree has " + juce::String (chain.getNumChildren())
                       + " children, looking for slotId=" + slotId);

        // Counts plug-in slots, while k counts children of any type. With children [other node,
        // slot A, slot B], removing B happens at k = 2 but stores 1 as removedIndex, a position
        // that other child nodes don't shift.
        int slotsBefore = 0;

        for (int k = 0; k < chain.getNumChildren(); ++k)
        {
            auto node = chain.getChild (k);

            if (! node.hasType (IDs::PluginSlot))
                continue;

            const auto nodeSlotId = node.getProperty (IDs::slotId).toString();
            logInsertEdit ("  Slot " + juce::String (k) + ": slotId=" + nodeSlotId);

            if (nodeSlotId != slotId)
            {
                ++slotsBefore;
                continue;
            }

            // The record holds the state last captured from the running
            // plug-in; the node carries it from here into undo.
            if (const auto record = findChannelSlotRecord (session, (size_t)mixerIndex, (size_t)channelIndex, preFader, slotId);
                storeRecordStateInNode (record, node))
            {
                logInsertEdit ("RemovePluginCommand: Synced savedState (" + juce::String ((juce::uint64)record->pluginState.getSize())
                               + " bytes) to ValueTree before removal");
            }

            // The copy must come after the state has been written into the node, or undo would
            // bring back an older state. Being a deep copy, it is detached from the chain and
            // unaffected by later edits to it.
            removedSlot = node.createCopy();
            removedIndex = slotsBefore;
            // Here the raw child index k is needed, not the slot count. No undo manager is passed
            // because this command is itself the undo step. The return below ends the loop before
            // the shifted child indices could matter.
            chain.removeChild (k, nullptr);
            logInsertEdit ("RemovePluginCommand: Removed slot " + slotId + " at index " + juce::String (removedIndex));
            return true;
        }

        logInsertEdit ("RemovePluginCommand: Slot not found: " + slotId);
        return false;
    }

    bool RemovePluginCommand::undo()
    {
        // The stored slot stays invalid until a perform has found and removed one.
        if (! removedSlot.isValid())
        {
            logInsertEdit ("RemovePluginCommand::undo: No stored slot to restore");
            return false;
        }

        const auto channel = sessionTree.getChannelTree ((size_t)mixerIndex, (size_t)channelIndex);

        if (! channel.isValid())
        {
            logInsertEdit ("RemovePluginCommand::undo: Channel not found");
            return false;
        }

        auto chain = findInsertChainTree (channel);

        if (! chain.isValid())
        {
            logInsertEdit ("RemovePluginCommand::undo: InsertChain not found");
            return false;
        }

        // A copy goes into the tree because a node can have only one parent, and because
        // removedSlot must stay detached for a later undo. The position passed on is the slot
        // count kept by perform, not a child index.
        if (insertSlotNode (chain, removedSlot.createCopy(), slotInsertPosition (chain, removedIndex)))
        {
            logInsertEdit ("RemovePluginCommand::undo: Restored slot " + slotId + " at index " + juce::String (removedIndex));
            return true;
        }

        logInsertEdit ("RemovePluginCommand::undo: FAILED to re-insert slot " + slotId + " at index " + juce::String (removedIndex)
                       + " - model left unchanged");
        return false;
    }

    int RemovePluginCommand::getSizeInUnits()
    {
        // Worked out from the stored copy, which is an invalid tree until perform has succeeded
        // once.
        return removedSlotSizeInUnits (removedSlot);
    }
} // namespace Okari
