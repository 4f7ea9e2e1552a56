#include "commands/SetAuxSendEnabledCommand.h"

#include "commands/PropertyEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    SetAuxSendEnabledCommand::SetAuxSendEnabledCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                        size_t mixer, size_t channel, const juce::String& auxId)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , channelIndex (channel)
        , targetAuxId (auxId)
    {
    }

    bool SetAuxSendEnabledCommand::perform()
    {
        auto send = sessionTree.findAuxSendTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex), targetAuxId);

        if (! send.isValid())
            return false;

        previousEnabled = readProperty (send, IDs::sendEnabled, true);
        writeProperty (send, IDs::sendEnabled, ! previousEnabled);
        return true;
    }

    bool SetAuxSendEnabledCommand::undo()
    {
        auto send = sessionTree.findAuxSendTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex), targetAuxId);

        if (! send.isValid())
            return false;

        writeProperty (send, IDs::sendEnabled, previousEnabled);
        return true;
    }
} // namespace Okari
