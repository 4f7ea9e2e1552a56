#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Switches a send on or off. */
    class SetAuxSendEnabledCommand : public UICommand
    {
    public:
        SetAuxSendEnabledCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                  size_t mixer, size_t channel, const juce::String& auxId);

        bool perform() override;
        bool undo() override;

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::String targetAuxId;
        bool previousEnabled = true;
    };
} // namespace Okari
