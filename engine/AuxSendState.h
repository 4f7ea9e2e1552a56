#pragma once

#include "engine/ParameterRamp.h"

#include <limits>
#include <string>
#include <vector>

namespace Okari
{
    struct AuxSend;
    struct ChannelConfig;
}

/** The ramp state of one aux send of a channel, kept from block to block. */
struct AuxSendState
{
    std::string auxChannelId;
    ParameterRamp gainRamp;

    /** The aux bus of auxChannelId, noted when the buffers are sized so the
        audio thread need not look it up per send and block; null (after every
        sync) means look it up. */
    float* auxBus = nullptr;

    /** The send auxBus was noted for: a send's target is given when it is
        made, so a block checks this pointer instead of comparing ids. */
    const Okari::AuxSend* notedFor = nullptr;

    /** The send level last turned into a factor, so the conversion runs only
        when the level changes. */
    float levelDb = std::numeric_limits<float>::quiet_NaN();
    float levelFactor = 0.0f;
};

/**
    Makes a channel's send states match its aux sends by position: surplus
    states at the end are dropped, missing ones appended with a ramp standing
    at 0, and every state takes its send's target id. A surviving state keeps
    its ramp. Changes the vector the audio thread walks, so it runs only while
    audio processing is stopped or paused.
*/
void syncAuxSendStates (Okari::ChannelConfig& config, std::vector<AuxSendState>& states);
