#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Sets the level in dB of a channel's send to one aux channel. */
    class SetAuxSendLevelCommand : public UICommand
    {
    public:
        SetAuxSendLevelCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                size_t mixer, size_t channel, const juce::String& auxId, float level);

        bool perform() override;
        bool undo() override;

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::String targetAuxId;
        float newLevel;
        float previousLevel = -100.0f;
    };
} // namespace Okari
