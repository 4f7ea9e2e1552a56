#pragma once

#include "commands/ChannelValueCommand.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    /** Sets a channel's gain in dB; no range check, the callers clamp. */
    class SetChannelGainCommand : public ChannelValueCommand<float>
    {
    public:
        SetChannelGainCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                               size_t mixer, size_t channel, float value)
            : ChannelValueCommand (tree, engineSession, manager, mixer, channel, value, IDs::gainDb)
        {
        }
    };
} // namespace Okari
