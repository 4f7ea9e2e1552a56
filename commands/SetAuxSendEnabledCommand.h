#pragma once

#include "commands/AuxSendCommand.h"

namespace Okari
{
    /** Switches a send on or off. */
    class SetAuxSendEnabledCommand : public AuxSendCommand
    {
    public:
        SetAuxSendEnabledCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                  size_t mixer, size_t channel, const juce::String& auxId);

        bool perform() override;
        bool undo() override;

        bool previousEnabled = true;
    };
} // namespace Okari
