#include "commands/SetAuxSendEnabledCommand.h"

#include "commands/PropertyEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    SetAuxSendEnabledCommand::SetAuxSendEnabledCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                        size_t mixer, size_t channel, const juce::String& auxId)
        : AuxSendCommand (tree, engineSession, manager, mixer, channel, auxId)
    {
    }

    bool SetAuxSendEnabledCommand::perform()
    {
        auto send = findSend();

        if (! send.isValid())
            return false;

        previousEnabled = readProperty (send, IDs::sendEnabled, true);
        writeProperty (send, IDs::sendEnabled, ! previousEnabled);
        return true;
    }

    bool SetAuxSendEnabledCommand::undo()
    {
        auto send = findSend();

        if (! send.isValid())
            return false;

        writeProperty (send, IDs::sendEnabled, previousEnabled);
        return true;
    }
} // namespace Okari
