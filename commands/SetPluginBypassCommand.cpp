#include "commands/SetPluginBypassCommand.h"

#include "commands/InsertTreeEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    SetPluginBypassCommand::SetPluginBypassCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                    size_t mixer, size_t channel, const juce::String& slot, bool isPreFader,
                                                    bool bypassed)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , channelIndex (channel)
        , slotId (slot)
        , preFader (isPreFader)
        , newBypassed (bypassed)
    {
    }

    InsertChainLocation SetPluginBypassCommand::chainLocation() const
    {
        return { (size_t)mixerIndex, (size_t)channelIndex, preFader };
    }

    juce::ValueTree SetPluginBypassCommand::findSlotTree() const
    {
        return findSlotChild (chainLocation().findChainTree (sessionTree), slotId);
    }

    void SetPluginBypassCommand::logEdit (const juce::String& text) const
    {
        if (logsEdits())
            logInsertEdit ("SetPluginBypassCommand" + text);
    }

    void SetPluginBypassCommand::writeBypass (juce::ValueTree slot, bool bypassed)
    {
        slot.setProperty (IDs::bypassed, bypassed, nullptr);

        // Heard from the next block on, without waiting for the model rebuild.
        if (const auto record = chainLocation().findSlotRecord (session, slotId))
            record->setBypassed (bypassed);
    }

    bool SetPluginBypassCommand::perform()
    {
        auto slot = findSlotTree();

        if (! slot.isValid())
        {
            logEdit (": Slot not found: " + slotId);
            return false;
        }

        previousBypassed = (bool)slot.getProperty (IDs::bypassed, false);
        writeBypass (slot, newBypassed);
        logEdit (": Set bypass=" + juce::String (newBypassed ? 1 : 0) + " for slot " + slotId);
        return true;
    }

    bool SetPluginBypassCommand::undo()
    {
        auto slot = findSlotTree();

        if (! slot.isValid())
        {
            logEdit ("::undo: Slot not found: " + slotId);
            return false;
        }

        writeBypass (slot, previousBypassed);
        logEdit ("::undo: Restored bypass=" + juce::String (previousBypassed ? 1 : 0) + " for slot "
                 + slotId);
        return true;
    }
} // namespace Okari
