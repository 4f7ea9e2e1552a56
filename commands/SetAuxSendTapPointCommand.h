#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Switches a send between the pre-fader and the post-fader tap. */
    class SetAuxSendTapPointCommand : public UICommand
    {
    public:
        SetAuxSendTapPointCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                   size_t mixer, size_t channel, const juce::String& auxId);

        bool perform() override;
        bool undo() override;

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::String targetAuxId;
        juce::String previousTapPoint{ "post" };
    };
} // namespace Okari
