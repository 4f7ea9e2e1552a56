#pragma once

#include "engine/ChannelRuntime.h"
#include "engine/ParameterRamp.h"
#include "engine/SampleLoops.h"
#include "model/MeterState.h"
#include "plugins/InsertChainProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Okari
{
    struct ChannelConfig;
} // namespace Okari

struct RoutedInput;

/**
    What the audio thread keeps of one mixer from block to block: the main
    bus's ramp, meters and insert processors, the channel records and the
    per-block buffers the mixing works in. Matched to its mixer by position
    in the session's mixer list.
*/
struct alignas (64) MixerRuntime
{
    MixerRuntime() = default;

    /** The pool buffer holding this mixer's bus output in the current block. */
    float* busBuffer = nullptr;

    ParameterRamp busGainRamp;

    /** The bus gain's last setting in dB and its factor, so the law runs
        only when the setting changed. */
    float busGainDb = std::numeric_limits<float>::quiet_NaN();
    float busGain = 0.0f;

    /** The bus mute as a level after the post inserts (1 heard, 0 muted),
        moving like the gain; NaN until the first block sets it. */
    ParameterRamp busAudibleRamp{ std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    MeterState busMeterLeft;
    MeterState busMeterRight;

    std::unique_ptr<InsertChainProcessor> busPreInserts;
    std::unique_ptr<InsertChainProcessor> busPostInserts;
    juce::AudioBuffer<float> busInsertBuffer;

    std::vector<std::unique_ptr<ChannelRuntime>> channels;

    /** One interleaved stereo buffer per channel, indexed like the snapshot's
        channel list of this mixer. */
    std::vector<std::vector<float>> channelOutputs;
    std::unordered_map<std::string, std::vector<float>> auxBusStorage;
    std::vector<float*> busInputs;
    std::unordered_map<std::string, float*> auxBuses;

    std::uint64_t maxBlockSize = 0;
    std::uint64_t channelCapacity = 0;

    /** The last block that found every channel output long enough and read
        the channels' solo switches: while no live setting changed and the
        channel list and block size stand, "any solo" is what it was then.
        Only the road with resolved buffers uses it; preallocation and the
        road by id clear it. */
    struct SoloNote
    {
        bool valid = false;
        std::uint64_t atChange = 0;
        const void* channels = nullptr;
        std::size_t count = 0;
        std::size_t floats = 0;
        bool anySolo = false;
    };

    SoloNote soloNote;

    /** The last block in which every channel took its noted road, with its
        sends (if any) in their noted groups, and no channel was silenced:
        while no live setting changed and the channel list, the resolved
        buffers and the block size stand, the next block takes every noted
        road again without checking it (an insert processor that could
        start running wakes with a live change). Preallocation, which
        clears the roads and resolves the buffers anew, and the road by id
        clear it. */
    struct SettledMixer
    {
        bool valid = false;
        std::uint64_t atChange = 0;
        const void* channels = nullptr;
        std::size_t count = 0;
        const void* buffers = nullptr;
        int numSamples = 0;
    };

    SettledMixer settledMixer;

    /** A regular channel of a settled mixer as the block that noted it found
        it, in channel order, so the blocks after it look nothing up: its
        records and buffers, and how its sends go (their sources and levels;
        in one pass of both groups; with the previous channel's, which feeds
        the same buses).
        Valid with settledMixer; reserved for channelCapacity. */
    struct NotedChannel
    {
        ChannelRuntime* runtime = nullptr;
        const Okari::ChannelConfig* config = nullptr;
        const float* input = nullptr;
        float* output = nullptr;
        const RoutedInput* routed = nullptr;
        bool stereo = false;
        bool sends = false;
        bool onePass = false;
        bool pairsWithPrevious = false;
        SampleLoops::SendPair sources; // its sends' tap (null: none), output and levels
    };

    std::vector<NotedChannel> notedChannels;

    /** The meters' closing values, worked out again only when the metering
        settings or the rate they came from change; the time is each block's. */
    MeterState::Closing closing{ MeteringSettings{}, 0.0f, 0 };
    float closingHoldMs = std::numeric_limits<float>::quiet_NaN();
    float closingWindowMs = std::numeric_limits<float>::quiet_NaN();
    float closingRate = std::numeric_limits<float>::quiet_NaN();
    /** Set by a block that took every channel's noted road: each closed its
        input meters on what its pass read. Cleared as each block starts
        mixing the mixer. */
    bool notedRoadsTaken = false;
    std::vector<std::size_t> notedAux; // the aux channels' positions, noted with them
    /** The noted channels' meters, closed together after their passes;
        reserved for four a channel. */
    std::vector<MeterState*> notedMeters;
    /** Noted with them: the first two channels with sends write every aux
        bus first in one pass, which stores, so the buses are not cleared. */
    bool firstPairStores = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerRuntime)
};
