#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/AuxSendState.h"
#include "engine/ParameterRamp.h"
#include "model/MeterState.h"
#include "plugins/InsertChainProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

/**
    What the audio thread keeps of one channel strip from block to block: its
    ramps, meters, insert processors, send states and per-block buffers. A
    record survives a rebuild for as long as its channel keeps its id and its
    mixer's position, so nothing of it restarts audibly.

    A blank record has every ramp at 0, every meter reset, no processors and
    empty buffers. Each meter sits on its own cache line, so the audio
    thread's writes do not share one with the levels the views read.
*/
struct alignas (64) ChannelRuntime
{
    ChannelRuntime() = default;

    std::string channelId;

    ParameterRamp gainRamp;
    ParameterRamp panLeftRamp;
    ParameterRamp panRightRamp;
    ParameterRamp balanceLeftRamp;
    ParameterRamp balanceRightRamp;

    /** Mute and solo as a level after the post-fader inserts: 1 while the
        channel is heard, 0 while it is silenced, moving between the two like
        the fader. NaN until the record's first block sets it where the
        channel stands, so a new channel fades in by its fader alone. */
    ParameterRamp audibleRamp{ std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };

    MeterState inputMeter;
    MeterState inputMeterLeft;
    MeterState inputMeterRight;
    MeterState outputMeterLeft;
    MeterState outputMeterRight;

    std::unique_ptr<InsertChainProcessor> preInserts;
    std::unique_ptr<InsertChainProcessor> postInserts;

    std::vector<AuxSendState> auxSendStates;

    /** Every send state has its bus noted and no two share one, so the sends
        may be added in any order without changing a sample. */
    bool auxBusesDistinct = false;

    /** The lowest and highest address any noted aux bus covers, so a block
        checks its sources against one range. */
    std::uintptr_t auxBusesBegin = 0;
    std::uintptr_t auxBusesEnd = 0;

    /** The grouping of the last block whose sends all stood and joined a
        group: while every send keeps its switch, tap point and level, a block
        adds these groups without checking each ramp again. Preallocation
        clears it, as it notes the buses anew. */
    struct SettledSends
    {
        static constexpr std::size_t capacity = 16;

        bool valid = false;
        std::size_t count = 0;
        std::size_t sendsSize = 0;
        int numSamples = 0;
        const Okari::AuxSend* sends[capacity] = {};
        std::uint32_t levelBits[capacity] = {};
        bool postFader[capacity] = {};
        const float* preFaderTap = nullptr;
        const float* output = nullptr;
        float* preFaderBuses[capacity] = {};
        float* postFaderBuses[capacity] = {};
        int preFaderCount = 0;
        int postFaderCount = 0;
        float preFaderLevel = 0.0f;
        float postFaderLevel = 0.0f;
        /** The count of live setting changes when the sends were last found
            as noted; while it stands, they need no comparing. */
        bool compared = false;
        std::uint64_t comparedAtChange = 0;
    };

    SettledSends settledSends;

    /** What the last block that took the metered pass depended on: while the
        fader and pan settings, the block size and the buffers are the same,
        the channel is audible and runs no insert, no ramp can move and the
        next block takes that pass again without working out its road anew.
        Any other block clears it; a block mixed by id (a snapshot newer than
        the buffers) never takes it and notes it anew from its own full road;
        preallocation clears it, as it sizes the pre-fader tap. */
    struct SettledRoad
    {
        bool valid = false;
        int kind = -1; // mono pan or stereo balance
        int numSamples = 0;
        std::uint32_t gainDbBits = 0;
        std::uint32_t panBits = 0;
        std::uint32_t panLawDbBits = 0;
        const void* config = nullptr;
        const void* auxBuses = nullptr;
        bool sends = false;
        bool tapFits = false;
        /** The count of live setting changes read before the fader, pan,
            mute and solo were last found as noted, with the block's "any
            solo": while both stand, they need no comparing. */
        std::uint64_t comparedAtChange = 0;
        bool comparedWithSolo = false;
    };

    SettledRoad settledRoad;

    std::vector<float> preFaderTapStorage;
    float* preFaderTap = nullptr;

    juce::AudioBuffer<float> preInsertBuffer;
    juce::AudioBuffer<float> postInsertBuffer;

    /** The fader and pan settings last turned into factors, so the gain and
        pan laws run only when a setting changes. */
    struct Laws
    {
        float gainDb = std::numeric_limits<float>::quiet_NaN();
        float gain = 0.0f;
        float pan = std::numeric_limits<float>::quiet_NaN();
        int kind = -1; // mono pan or stereo balance
        float panLawDb = std::numeric_limits<float>::quiet_NaN();
        float left = 0.0f;
        float right = 0.0f;
    };

    Laws laws;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelRuntime)
};
