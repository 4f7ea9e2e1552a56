#include "engine/AuxSendState.h"
#include "engine/ChannelRuntime.h"
#include "engine/MixerProcessing.h"
#include "engine/MixingLaws.h"
#include "model/ChannelConfig.h"
#include "model/MeterState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    /** Equal, or both NaN (a NaN sample poisons the sum either way). */
    bool same (float a, float b)
    {
        return a == b || (std::isnan (a) && std::isnan (b));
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
