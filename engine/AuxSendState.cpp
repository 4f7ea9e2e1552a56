/*
 * Sizes the states to the sends and forgets both noted pointers; a null send leaves its state's
 * target id as it was.
 */
#include "engine/AuxSendState.h"

#include "model/ChannelConfig.h"

void syncAuxSendStates (Okari::ChannelConfig& config, std::vector<AuxSendState>& states)
{
    auto const& sends = config.auxSends;
    states.resize (sends.size());

    for (std::size_t i = 0; i < sends.size(); ++i)
    {
        states[i].auxBus = nullptr;
        states[i].notedFor = nullptr;

        if (sends[i] != nullptr)
            states[i].auxChannelId = sends[i]->targetAuxId;
    }
}
