#pragma once

#include "commands/ChannelValueCommand.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    /** Sets a channel's pan, -1 left to +1 right; no range check, the callers clamp. */
    class SetChannelPanCommand : public ChannelValueCommand<float>
    {
    public:
        SetChannelPanCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                              size_t mixer, size_t channel, float value)
            : ChannelValueCommand (tree, engineSession, manager, mixer, channel, value, IDs::pan)
        {
        }
    };
} // namespace Okari
