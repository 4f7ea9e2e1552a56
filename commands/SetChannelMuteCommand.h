#pragma once

#include "commands/ChannelValueCommand.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    /** Mutes or unmutes a channel. */
    class SetChannelMuteCommand : public ChannelValueCommand<bool>
    {
    public:
        SetChannelMuteCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                               size_t mixer, size_t channel, bool value)
            : ChannelValueCommand (tree, engineSession, manager, mixer, channel, value, IDs::mute)
        {
        }
    };
} // namespace Okari
