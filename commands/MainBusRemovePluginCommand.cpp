/*
 * Removes one slot from a main-bus chain by its id and puts it back on undo. Perform keeps a copy
 * of the node and its child position, and undo depends on both, so it does nothing until a perform
 * has succeeded.
 */
#include "commands/MainBusRemovePluginCommand.h"

#include "commands/InsertTreeEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    MainBusRemovePluginCommand::MainBusRemovePluginCommand (SessionTree& tree, SessionConfig& engineSession,
                                                            juce::UndoManager& manager, size_t mixer, const juce::String& slot,
                                                            bool isPreFader)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , slotId (slot)
        , preFader (isPreFader)
    {
    }

    bool MainBusRemovePluginCommand::perform()
    {
        auto chain = findMainBusChainTree (sessionTree, (size_t)mixerIndex, preFader);

        if (! chain.isValid())
            return false;

        // Loops by index because the child position is needed for undo. Returning right after the
        // removal matters too, since later children have then moved down by one.
        for (int i = 0; i < chain.getNumChildren(); ++i)
        {
            const auto child = chain.getChild (i);

            if (child.hasType (IDs::PluginSlot) && child.getProperty (IDs::slotId).toString() == slotId)
            {
                removedSlot = child.createCopy();
                removedIndex = i;
                chain.removeChild (i, nullptr);
                logInsertEdit ("MainBusRemovePluginCommand: removed slot " + slotId);
                return true;
            }
        }

        return false;
    }

    bool MainBusRemovePluginCommand::undo()
    {
        if (! removedSlot.isValid())
            return false;

        auto chain = findMainBusChainTree (sessionTree, (size_t)mixerIndex, preFader);

        if (! chain.isValid())
            return false;

        // A copy goes in, so the kept node stays detached and still counts in the size. The clamp
        // turns a position past the end into an append.
        chain.addChild (removedSlot.createCopy(), juce::jlimit (0, chain.getNumChildren(), removedIndex), nullptr);
        return true;
    }

    int MainBusRemovePluginCommand::getSizeInUnits()
    {
        return removedSlotSizeInUnits (removedSlot);
    }
} // namespace Okari
