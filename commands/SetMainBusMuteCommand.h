#pragma once

#include "commands/MainBusValueCommand.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    /** Mutes or unmutes a mixer's main bus. */
    class SetMainBusMuteCommand : public MainBusValueCommand<bool>
    {
    public:
        SetMainBusMuteCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                               size_t mixer, bool value)
            : MainBusValueCommand (tree, engineSession, manager, mixer, value, IDs::mainBusMute)
        {
        }
    };
} // namespace Okari
