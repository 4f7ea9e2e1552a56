#pragma once

#include "commands/AuxSendCommand.h"

namespace Okari
{
    /** Switches a send between the pre-fader and the post-fader tap. */
    class SetAuxSendTapPointCommand : public AuxSendCommand
    {
    public:
        SetAuxSendTapPointCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                   size_t mixer, size_t channel, const juce::String& auxId);

        bool perform() override;
        bool undo() override;

        juce::String previousTapPoint{ "post" };
    };
} // namespace Okari
