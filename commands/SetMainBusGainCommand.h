#pragma once

#include "commands/MainBusValueCommand.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    /** Sets a mixer's main-bus gain in dB. */
    class SetMainBusGainCommand : public MainBusValueCommand<float>
    {
    public:
        SetMainBusGainCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                               size_t mixer, float value)
            : MainBusValueCommand (tree, engineSession, manager, mixer, value, IDs::mainBusGainDb)
        {
        }
    };
} // namespace Okari
