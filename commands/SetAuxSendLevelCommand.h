#pragma once

#include "commands/AuxSendCommand.h"

namespace Okari
{
    /** Sets the level in dB of a channel's send to one aux channel. */
    class SetAuxSendLevelCommand : public AuxSendCommand
    {
    public:
        SetAuxSendLevelCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                size_t mixer, size_t channel, const juce::String& auxId, float level);

        bool perform() override;
        bool undo() override;

        float newLevel;
        float previousLevel = -100.0f;
    };
} // namespace Okari
