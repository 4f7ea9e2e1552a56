#include "commands/SetAuxSendLevelCommand.h"

#include "commands/PropertyEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    SetAuxSendLevelCommand::SetAuxSendLevelCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                    size_t mixer, size_t channel, const juce::String& auxId, float level)
        : AuxSendCommand (tree, engineSession, manager, mixer, channel, auxId)
        , newLevel (level)
    {
    }

    bool SetAuxSendLevelCommand::perform()
    {
        auto send = findSend();

        if (! send.isValid())
            return false;

        previousLevel = readProperty (send, IDs::sendLevel, -100.0f);
        writeProperty (send, IDs::sendLevel, newLevel);
        return true;
    }

    bool SetAuxSendLevelCommand::undo()
    {
        auto send = findSend();

        if (! send.isValid())
            return false;

        writeProperty (send, IDs::sendLevel, previousLevel);
        return true;
    }
} // namespace Okari
