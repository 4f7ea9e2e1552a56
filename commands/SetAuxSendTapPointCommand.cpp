#include "commands/SetAuxSendTapPointCommand.h"

#include "commands/PropertyEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    SetAuxSendTapPointCommand::SetAuxSendTapPointCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                          size_t mixer, size_t channel, const juce::String& auxId)
        : AuxSendCommand (tree, engineSession, manager, mixer, channel, auxId)
    {
    }

    bool SetAuxSendTapPointCommand::perform()
    {
        auto send = findSend();

        if (! send.isValid())
            return false;

        // Anything but exactly "pre" counts as post-fader, as the rebuild reads it.
        previousTapPoint = readProperty (send, IDs::tapPoint, juce::String ("post"));
        writeProperty (send, IDs::tapPoint, juce::String (previousTapPoint == "pre" ? "post" : "pre"));
        return true;
    }

    bool SetAuxSendTapPointCommand::undo()
    {
        auto send = findSend();

        if (! send.isValid())
            return false;

        writeProperty (send, IDs::tapPoint, previousTapPoint);
        return true;
    }
} // namespace Okari
