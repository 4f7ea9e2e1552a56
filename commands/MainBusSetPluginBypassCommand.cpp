#include "commands/MainBusSetPluginBypassCommand.h"

#include "commands/InsertTreeEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    MainBusSetPluginBypassCommand::MainBusSetPluginBypassCommand (SessionTree& tree, SessionConfig& engineSession,
                                                                  juce::UndoManager& manager, size_t mixer,
                                                                  const juce::String& slot, bool isPreFader, bool bypassed)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , slotId (slot)
        , preFader (isPreFader)
        , newBypassed (bypassed)
    {
    }

    bool MainBusSetPluginBypassCommand::writeBypass (bool fromPerform)
    {
        auto slot = findMainBusSlotTree (sessionTree, (size_t)mixerIndex, preFader, slotId);

        if (! slot.isValid())
            return false;

        if (fromPerform)
            previousBypassed = (bool)slot.getProperty (IDs::bypassed, false);

        const bool value = fromPerform ? newBypassed : previousBypassed;
        slot.setProperty (IDs::bypassed, value, nullptr);

        if (const auto record = findMainBusSlotRecord (session, (size_t)mixerIndex, preFader, slotId))
            record->setBypassed (value);

        return true;
    }

    bool MainBusSetPluginBypassCommand::perform()
    {
        return writeBypass (true);
    }

    bool MainBusSetPluginBypassCommand::undo()
    {
        return writeBypass (false);
    }
} // namespace Okari
