#include "EngineTestRig.h"
#include "FakePluginSlots.h"

#include "engine/AuxSendState.h"
#include "engine/ChannelRuntime.h"
#include "engine/MeterAccumulation.h"
#include "engine/MixerProcessing.h"
#include "engine/MixingLaws.h"
#include "engine/SampleLoops.h"
#include "model/ChannelConfig.h"
#include "model/InsertChain.h"
#include "model/MeterState.h"
#include "plugins/InsertChainProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
    /** Equal, or both NaN (a NaN sample poisons the sum either way). */
    bool same (float a, float b)
    {
        return a == b || (std::isnan (a) && std::isnan (b));
    }

    using EngineTest::sameBits;

    void expectSameAccumulatorBits (const MeterState& a, const MeterState& b)
    {
        EXPECT_TRUE (sameBits (a.blockPeak.load(), b.blockPeak.load())) << a.blockPeak.load() << " " << b.blockPeak.load();
        EXPECT_TRUE (sameBits (a.sumOfSquares.load(), b.sumOfSquares.load()))
            << a.sumOfSquares.load() << " " << b.sumOfSquares.load();
        EXPECT_EQ (a.sampleCount.load(), b.sampleCount.load());
    }

    void expectSameAccumulators (const MeterState& a, const MeterState& b)
    {
        EXPECT_TRUE (same (a.blockPeak.load(), b.blockPeak.load())) << a.blockPeak.load() << " " << b.blockPeak.load();
        EXPECT_TRUE (same (a.sumOfSquares.load(), b.sumOfSquares.load())) << a.sumOfSquares.load() << " " << b.sumOfSquares.load();
        EXPECT_EQ (a.sampleCount.load(), b.sampleCount.load());
    }
} // namespace

// Block accumulation must give bit for bit what sample-by-sample accumulation
// gives: same peak, same sum in the same order, same count, NaN ignored by the peak.
TEST (MixingFastPaths, BlockMeterAccumulationMatchesSampleBySample)
{
    std::vector<float> stereo;

    for (int i = 0; i < 2 * 97; ++i)
        stereo.push_back (0.37f * std::sin (0.3f * (float)i) + (i % 7 == 0 ? -0.9f : 0.0f));

    stereo[40] = std::numeric_limits<float>::quiet_NaN();
    auto const frames = (int)stereo.size() / 2;

    for (int meterType : { MeteringSettings::peakOnly, MeteringSettings::rmsOnly, MeteringSettings::peakAndRms, 7 })
    {
        SCOPED_TRACE (meterType);
        MeterState oneByOneLeft, oneByOneRight, blockLeft, blockRight, strided;

        for (auto* meter : { &oneByOneLeft, &oneByOneRight, &blockLeft, &blockRight, &strided })
        {
            meter->blockPeak = 0.25f; // carried over from earlier in the block
            meter->sumOfSquares = 1.5f;
            meter->sampleCount = 3;
        }

        for (int i = 0; i < frames; ++i)
        {
            oneByOneLeft.accumulate (stereo[(std::size_t) (2 * i)], meterType);
            oneByOneRight.accumulate (stereo[(std::size_t) (2 * i + 1)], meterType);
        }

        MeterState::accumulateInterleaved (blockLeft, blockRight, stereo.data(), frames, meterType);
        strided.accumulateBlock (stereo.data() + 1, 2, frames, meterType);

        expectSameAccumulators (blockLeft, oneByOneLeft);
        expectSameAccumulators (blockRight, oneByOneRight);
        expectSameAccumulators (strided, oneByOneRight);
    }
}

// A send level is converted once and kept; a changed level must still be
// heard, and a NaN level must leave the ramp where it stands.
TEST (MixingFastPaths, SendLevelChangesReachTheRampAfterCaching)
{
    Okari::ChannelConfig channel ("ch", "ch", Okari::ChannelConfig::Mono, Okari::ChannelConfig::Regular);
    auto send = channel.addAuxSend ("aux");
    ASSERT_NE (send, nullptr);
    send->tapPoint = Okari::AuxSend::PreFader;

    ChannelRuntime runtime;
    syncAuxSendStates (channel, runtime.auxSendStates);

    constexpr int frames = 1024; // past one 20 ms ramp at 48 kHz
    std::vector<float> tap (frames, 1.0f), output (2 * frames, 0.0f), bus (2 * frames, 0.0f);
    BufferPointerMap auxBuses{ { "aux", bus.data() } };

    auto runBlock = [&]
    {
        std::fill (bus.begin(), bus.end(), 0.0f);
        processAuxSends (channel, runtime, tap.data(), output.data(), 1, frames, 48000.0f, auxBuses);
        return bus.back();
    };

    const struct
    {
        float levelDb;
        float expected;
    } steps[] = {
        { -6.0f, MixingLaws::decibelsToGain (-6.0f) },
        { -6.0f, MixingLaws::decibelsToGain (-6.0f) },
        { 0.0f, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f },
        { -100.0f, 0.0f },
        { -12.0f, MixingLaws::decibelsToGain (-12.0f) },
    };

    for (auto const& step : steps)
    {
        SCOPED_TRACE (step.levelDb);
        send->sendLevel = step.levelDb;
        EXPECT_EQ (runBlock(), step.expected);
    }
}

// Settled sends at one level share their products and may be added out of
// order; every aux bus must still hold bit for bit what adding the sends one
// by one gives, whether sends settle, ramp, differ in level or miss a noted
// bus, and when every send has settled at one level (the grouping is then
// kept from block to block) and one is switched, moved or faded afterwards.
TEST (MixingFastPaths, GroupedSendsMatchSendsAddedOneByOne)
{
    // Seven sends make unequal groups before and after the fader; eight make
    // two groups of four, added in one pass while they stand.
    for (int numSends : { 7, 8 })
    {
        for (bool allSettle : { false, true })
        {
            for (int sourceChannels : { 1, 2 })
            {
                for (int frames : { 64, 61, 3 })
                {
                    SCOPED_TRACE (std::to_string (numSends) + " sends, " + std::to_string (sourceChannels) + " channels, "
                                  + std::to_string (frames) + " frames" + (allSettle ? ", all settle" : ""));
                    Okari::ChannelConfig channel ("ch", "ch", sourceChannels == 1 ? Okari::ChannelConfig::Mono : Okari::ChannelConfig::Stereo,
                                                  Okari::ChannelConfig::Regular);

                    for (int s = 0; s < numSends; ++s)
                    {
                        auto send = channel.addAuxSend ("aux" + std::to_string (s));
                        ASSERT_NE (send, nullptr);
                        send->tapPoint = s % 2 == 0 ? Okari::AuxSend::PreFader : Okari::AuxSend::PostFader;
                        send->sendLevel = s == 3 && ! allSettle ? -6.0f : -12.0f;
                    }

                    std::vector<float> tap ((std::size_t) (sourceChannels * frames)), output (2 * (std::size_t)frames);

                    for (std::size_t i = 0; i < tap.size(); ++i)
                        tap[i] = 0.61f * std::sin (0.7f * (float)i) - 0.013f * (float)(i % 5);

                    for (std::size_t i = 0; i < output.size(); ++i)
                        output[i] = 0.43f * std::cos (0.29f * (float)i) + 0.007f * (float)(i % 3);

                    struct Side
                    {
                        ChannelRuntime runtime;
                        std::vector<std::vector<float>> buses;
                        BufferPointerMap byId;
                    };

                    Side grouped, oneByOne;

                    for (auto* side : { &grouped, &oneByOne })
                    {
                        syncAuxSendStates (channel, side->runtime.auxSendStates);
                        side->buses.assign ((std::size_t)numSends, std::vector<float> (2 * (std::size_t)frames, 0.0f));
                        side->runtime.auxBusesBegin = std::numeric_limits<std::uintptr_t>::max();

                        for (int s = 0; s < numSends; ++s)
                        {
                            auto* bus = side->buses[(std::size_t)s].data();
                            side->byId["aux" + std::to_string (s)] = bus;
                            auto& state = side->runtime.auxSendStates[(std::size_t)s];

                            // The fifth send's bus is looked up by id, as after its send was replaced.
                            auto const lookedUp = s == 4 && ! allSettle;
                            state.auxBus = lookedUp ? nullptr : bus;
                            state.notedFor = lookedUp ? nullptr : channel.auxSends[(std::size_t)s].get();
                            auto const at = reinterpret_cast<std::uintptr_t> (bus);
                            side->runtime.auxBusesBegin = std::min (side->runtime.auxBusesBegin, at);
                            side->runtime.auxBusesEnd = std::max (side->runtime.auxBusesEnd, at + 2 * (std::size_t)frames * sizeof (float));
                        }
                    }

                    grouped.runtime.auxBusesDistinct = true;
                    oneByOne.runtime.auxBusesDistinct = false;

                    // The sends fade in over the first blocks and then stand (not
                    // within these blocks of 3 frames); the change on block 40 starts
                    // one ramp while the others stay settled, and each later edit
                    // comes after every ramp has stood for a while.
                    for (int block = 0; block < 200; ++block)
                    {
                        if (block == 40)
                            channel.auxSends[1]->sendLevel = -3.0f;

                        if (block == 70)
                            channel.auxSends[1]->sendLevel = -12.0f;

                        if (block == 100)
                            channel.auxSends[2]->tapPoint = Okari::AuxSend::PostFader;

                        if (block == 130)
                            channel.auxSends[5]->sendEnabled = false;

                        if (block == 160)
                            channel.auxSends[5]->sendEnabled = true;

                        for (auto* side : { &grouped, &oneByOne })
                        {
                            for (auto& bus : side->buses)
                                std::fill (bus.begin(), bus.end(), 0.01f);

                            processAuxSends (channel, side->runtime, tap.data(), output.data(), sourceChannels, frames, 48000.0f,
                                             side->byId);
                        }

                        for (int s = 0; s < numSends; ++s)
                            for (std::size_t i = 0; i < 2 * (std::size_t)frames; ++i)
                                ASSERT_EQ (grouped.buses[(std::size_t)s][i], oneByOne.buses[(std::size_t)s][i])
                                    << "block " << block << ", send " << s << ", float " << i;
                    }

                    // Every send was heard, the looked-up one included.
                    for (int s = 0; s < numSends; ++s)
                        EXPECT_NE (grouped.buses[(std::size_t)s].back(), 0.01f) << "send " << s;
                }
            }
        }
    }
}

// Aux buses come from separate allocations, so whatever the allocator put
// between them (a channel's output, its pre-fader tap) lies within the span
// from the lowest to the highest: sends are grouped, and note their groups,
// unless a source overlaps a bus itself. A source that does overlap one is
// added send by send, as before.
TEST (MixingFastPaths, SendsAreGroupedWhateverLiesBetweenTheirBuses)
{
    constexpr int frames = 64;
    constexpr std::size_t busFloats = 2 * frames;

    // Offsets in one block of memory laid out as [bus 0][gap][bus 1]; the
    // sources are placed in the gap, or over a bus.
    const struct
    {
        const char* name;
        std::size_t tapAt;
        std::size_t outputAt;
        bool grouped;
    } cases[] = {
        { "tap and output between the buses", busFloats, 2 * busFloats, true },
        { "tap over the first bus", 0, 2 * busFloats, false },
        { "output over the second bus's end", busFloats, 3 * busFloats + busFloats / 2, false },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        Okari::ChannelConfig channel ("ch", "ch", Okari::ChannelConfig::Stereo, Okari::ChannelConfig::Regular);

        for (auto const* id : { "aux0", "aux1" })
        {
            auto send = channel.addAuxSend (id);
            ASSERT_NE (send, nullptr);
            send->tapPoint = std::string (id) == "aux0" ? Okari::AuxSend::PreFader : Okari::AuxSend::PostFader;
            send->sendLevel = -12.0f;
        }

        std::vector<float> memory (5 * busFloats, 0.25f);
        float* const buses[] = { memory.data(), memory.data() + 3 * busFloats };
        auto const* const tap = memory.data() + c.tapAt;
        auto const* const output = memory.data() + c.outputAt;

        ChannelRuntime runtime;
        BufferPointerMap byId { { "aux0", buses[0] }, { "aux1", buses[1] } };
        syncAuxSendStates (channel, runtime.auxSendStates);
        runtime.auxBusesBegin = reinterpret_cast<std::uintptr_t> (buses[0]);
        runtime.auxBusesEnd = reinterpret_cast<std::uintptr_t> (buses[1] + busFloats);
        runtime.auxBusesDistinct = true;

        for (std::size_t s = 0; s < 2; ++s)
        {
            runtime.auxSendStates[s].auxBus = buses[s];
            runtime.auxSendStates[s].notedFor = channel.auxSends[s].get();
        }

        // Well past the sends' fade-in: every ramp stands.
        for (int block = 0; block < 100; ++block)
            processAuxSends (channel, runtime, tap, output, 2, frames, 48000.0f, byId);

        EXPECT_EQ (runtime.settledSends.valid, c.grouped);
    }
}

// The one-pass gain with its meters must leave the output and every meter
// accumulator bit for bit as the gain loop and the two meter calls do, for
// every meter type, with NaN, -0 and tiny samples and with accumulators
// carried over from earlier in the block.
TEST (MixingFastPaths, MeteredGainMatchesGainThenMeters)
{
    EXPECT_FALSE (MeterAccumulation::takesMeteredGain (0));
    EXPECT_FALSE (MeterAccumulation::takesMeteredGain (61));
    EXPECT_FALSE (MeterAccumulation::takesMeteredGain (4));

    auto sample = [] (int i)
    {
        if (i == 21)
            return std::numeric_limits<float>::quiet_NaN();

        if (i == 6)
            return -0.0f;

        if (i == 13)
            return 1.0e-39f;

        return 0.61f * std::sin (0.7f * (float)i) - 0.013f * (float)(i % 5) + (i % 11 == 0 ? 1.3f : 0.0f);
    };

    const struct
    {
        float gain, left, right;
    } levels[] = { { 0.707f, 0.9f, 0.31f }, { 1.0f, 1.0f, 1.0f }, { 0.0f, 0.5f, -0.0f }, { 3.5f, 0.0f, 0.77f } };

    for (int frames : { 8, 64, 512 })
    {
        for (int meterType : { MeteringSettings::peakOnly, MeteringSettings::rmsOnly, MeteringSettings::peakAndRms, 7 })
        {
            for (auto const& level : levels)
            {
                SCOPED_TRACE (std::to_string (frames) + " frames, meter type " + std::to_string (meterType) + ", gain "
                              + std::to_string (level.gain));
                ASSERT_TRUE (MeterAccumulation::takesMeteredGain (frames));

                for (int channels : { 1, 2 })
                {
                    SCOPED_TRACE (channels);
                    std::vector<float> input ((std::size_t)(channels * frames));

                    for (std::size_t i = 0; i < input.size(); ++i)
                        input[i] = sample ((int)i);

                    std::vector<float> separateOut (2 * (std::size_t)frames, 9.0f), onePassOut = separateOut;
                    MeterState separate[4], onePass[4];

                    for (int m = 0; m < 4; ++m)
                    {
                        for (auto* meter : { &separate[m], &onePass[m] })
                        {
                            meter->blockPeak = 0.125f * (float)(m + 1);
                            meter->sumOfSquares = 1.5f + (float)m;
                            meter->sampleCount = 3 + m;
                        }
                    }

                    if (channels == 1)
                    {
                        MeterAccumulation::addBlock (separate[0], input.data(), frames, meterType);
                        SampleLoops::gainAndPan (separateOut.data(), input.data(), level.gain, level.left, level.right, frames);
                        MeterAccumulation::addInterleaved (separate[2], separate[3], separateOut.data(), frames, meterType);
                        MeterAccumulation::gainAndPanMetered (onePass[0], onePass[2], onePass[3], onePassOut.data(),
                                                              input.data(), level.gain, level.left, level.right, frames,
                                                              meterType);
                    }
                    else
                    {
                        MeterAccumulation::addInterleaved (separate[0], separate[1], input.data(), frames, meterType);
                        SampleLoops::gainAndBalance (separateOut.data(), input.data(), level.gain, level.left, level.right, frames);
                        MeterAccumulation::addInterleaved (separate[2], separate[3], separateOut.data(), frames, meterType);
                        MeterAccumulation::gainAndBalanceMetered (onePass[0], onePass[1], onePass[2], onePass[3],
                                                                  onePassOut.data(), input.data(), level.gain, level.left,
                                                                  level.right, frames, meterType);
                    }

                    for (std::size_t i = 0; i < separateOut.size(); ++i)
                        ASSERT_TRUE (sameBits (onePassOut[i], separateOut[i]))
                            << "float " << i << ": " << onePassOut[i] << " " << separateOut[i];

                    for (int m = 0; m < 4; ++m)
                    {
                        SCOPED_TRACE ("meter " + std::to_string (m));
                        expectSameAccumulatorBits (onePass[m], separate[m]);
                    }
                }
            }
        }
    }
}

// A channel whose last block took the metered pass takes it again while
// nothing it depends on changed (fader, pan, mute and solo are edited on
// settled channels in the callback's bit-for-bit test). A plug-in put on it,
// before or after the fader, must be heard from then on exactly as in a
// channel that works out its road in every block.
TEST (MixingFastPaths, SettledChannelHearsAPlugInPutOnIt)
{
    constexpr int frames = 64;
    constexpr float sampleRate = 48000.0f;
    MeteringSettings const metering;

    for (auto type : { Okari::ChannelConfig::Mono, Okari::ChannelConfig::Stereo })
    {
        for (bool postFader : { false, true })
        {
            SCOPED_TRACE (std::string (type == Okari::ChannelConfig::Mono ? "mono" : "stereo") + (postFader ? ", post" : ", pre"));
            Okari::ChannelConfig channel ("ch", "ch", type, Okari::ChannelConfig::Regular);
            channel.gainDb = -3.0f;
            channel.pan = 0.25f;
            auto const channels = type == Okari::ChannelConfig::Mono ? 1 : 2;
            std::vector<float> input ((std::size_t) (channels * frames));

            for (std::size_t i = 0; i < input.size(); ++i)
                input[i] = 0.61f * std::sin (0.7f * (float)i) - 0.013f * (float) (i % 5);

            struct Side
            {
                ChannelRuntime runtime;
                std::shared_ptr<Okari::InsertChain> chain;
                std::vector<float> output = std::vector<float> (2 * frames, 0.0f);
            };

            Side noted, plain;
            EngineTest::FakePluginSlots plugins;

            for (auto* side : { &noted, &plain })
            {
                side->chain = std::make_shared<Okari::InsertChain> ("chain", postFader ? Okari::InsertChain::PostFader
                                                                                        : Okari::InsertChain::PreFader);
                auto& runtime = side->runtime;
                runtime.preInserts = std::make_unique<InsertChainProcessor>();
                runtime.postInserts = std::make_unique<InsertChainProcessor>();
                runtime.preInserts->prepare (sampleRate, frames, channels);
                runtime.postInserts->prepare (sampleRate, frames, 2);
                runtime.preInsertBuffer.setSize (channels, frames);
                runtime.postInsertBuffer.setSize (2, frames);
            }

            std::vector<float> settledOutput;

            for (int block = 0; block < 40; ++block)
            {
                SCOPED_TRACE ("block " + std::to_string (block));

                if (block == 20)
                {
                    // The ramps have stood for blocks: the noted road is the one taken.
                    ASSERT_TRUE (noted.runtime.settledRoad.valid);
                    settledOutput = noted.output;

                    for (auto* side : { &noted, &plain })
                        plugins.insert (postFader ? *side->runtime.postInserts : *side->runtime.preInserts, side->chain, 0.5f);
                }

                plain.runtime.settledRoad.valid = false;

                for (auto* side : { &noted, &plain })
                {
                    if (type == Okari::ChannelConfig::Mono)
                        processMonoChannel (channel, side->runtime, input.data(), side->output.data(), frames, sampleRate,
                                            false, metering, -3.0f, nullptr);
                    else
                        processStereoChannel (channel, side->runtime, input.data(), side->output.data(), frames, sampleRate,
                                              false, metering, nullptr);
                }

                for (std::size_t i = 0; i < noted.output.size(); ++i)
                    ASSERT_TRUE (sameBits (noted.output[i], plain.output[i])) << "float " << i;

                expectSameAccumulatorBits (noted.runtime.outputMeterLeft, plain.runtime.outputMeterLeft);
                expectSameAccumulatorBits (noted.runtime.outputMeterRight, plain.runtime.outputMeterRight);
            }

            EXPECT_NE (noted.output, settledOutput) << "the plug-in was heard";
        }
    }
}

// A settled channel skips comparing its settings while none changed; whether
// another channel is soloed is given by its caller and must still be heard.
TEST (MixingFastPaths, SettledChannelFollowsTheSoloOfOtherChannels)
{
    constexpr int frames = 64;
    constexpr float sampleRate = 48000.0f;
    MeteringSettings const metering;

    for (auto type : { Okari::ChannelConfig::Mono, Okari::ChannelConfig::Stereo })
    {
        SCOPED_TRACE (type == Okari::ChannelConfig::Mono ? "mono" : "stereo");
        Okari::ChannelConfig channel ("ch", "ch", type, Okari::ChannelConfig::Regular);
        channel.gainDb = -3.0f;
        channel.pan = 0.25f;
        std::vector<float> input ((std::size_t) ((type == Okari::ChannelConfig::Mono ? 1 : 2) * frames), 0.5f);
        std::vector<float> output (2 * frames, 0.0f);
        ChannelRuntime runtime;

        auto run = [&] (bool anySolo)
        {
            if (type == Okari::ChannelConfig::Mono)
                processMonoChannel (channel, runtime, input.data(), output.data(), frames, sampleRate, anySolo, metering,
                                    -3.0f, nullptr);
            else
                processStereoChannel (channel, runtime, input.data(), output.data(), frames, sampleRate, anySolo,
                                      metering, nullptr);
        };

        for (int block = 0; block < 20; ++block)
            run (false);

        ASSERT_TRUE (runtime.settledRoad.valid);
        auto const heard = output;
        ASSERT_NE (heard[0], 0.0f);

        // Along the mute ramp: 20 ms, 15 blocks of 64 frames at 48 kHz.
        for (int block = 0; block < 16; ++block)
            run (true);

        EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float v)
                                  { return v == 0.0f; }))
            << "another channel's solo silences this one";

        for (int block = 0; block < 20; ++block)
            run (false);

        EXPECT_EQ (output, heard);
    }
}
