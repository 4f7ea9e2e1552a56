#pragma once

#include "commands/ChannelValueCommand.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    /** Solos or unsolos a channel. */
    class SetChannelSoloCommand : public ChannelValueCommand<bool>
    {
    public:
        SetChannelSoloCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                               size_t mixer, size_t channel, bool value)
            : ChannelValueCommand (tree, engineSession, manager, mixer, channel, value, IDs::solo)
        {
        }
    };
} // namespace Okari
