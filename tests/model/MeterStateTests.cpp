/*
 * Checks how MeterState turns samples into peak, hold and RMS levels in decibels, and how
 * makeIpcOutId forms its ids. Samples enter one by one through accumulate, which gathers a block
 * peak and a sum of squares as the meter type allows. The update call then closes the block: it
 * publishes the peak, moves the hold and clears the block peak, while the RMS sum runs on until
 * its window is full. Silence reads as -100 dB. Hold tests pass in their own clock or move
 * holdStartMs back, so none has to wait.
 */
#include "model/IpcChannelIds.h"
#include "model/MeterState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr float sampleRate = 48000.0f;

    // The sign alternates, so the peak must come from absolute values. Peak and RMS of such a
    // block are equal: 0.5 gives -6.0206 dB for both.
    void feedBlock (MeterState& meter, float value, int numSamples, const MeteringSettings& settings)
    {
        for (int i = 0; i < numSamples; ++i)
            meter.accumulate ((i & 1) != 0 ? value : -value, settings.meterType);

        meter.update (settings, sampleRate);
    }

    /** The same block closed at a time the test gives: a pause a loaded
        machine makes between two blocks is no time on this clock. */
    void feedBlockAt (MeterState& meter, float value, int numSamples, const MeteringSettings& settings, std::uint64_t nowMs)
    {
        for (int i = 0; i < numSamples; ++i)
            meter.accumulate ((i & 1) != 0 ? value : -value, settings.meterType);

        meter.update (settings, sampleRate, nowMs);
    }

    void expectSilentAndEmpty (const MeterState& meter)
    {
        EXPECT_EQ (meter.peakDb.load(), -100.0f);
        EXPECT_EQ (meter.holdDb.load(), -100.0f);
        EXPECT_EQ (meter.rmsDb.load(), -100.0f);
        EXPECT_EQ (meter.holdStartMs.load(), 0u);
        EXPECT_EQ (meter.blockPeak.load(), 0.0f);
        EXPECT_EQ (meter.sumOfSquares.load(), 0.0f);
        EXPECT_EQ (meter.sampleCount.load(), 0);
    }
} // namespace

TEST (MeterState, StartsResetAndBeginsWithTheLevelRecord)
{
    MeterState meter;
    expectSilentAndEmpty (meter);

    meter.peakDb = -1.0f;
    meter.holdDb = -2.0f;
    meter.rmsDb = -3.0f;
    // Copying the raw bytes pins the layout: peak, hold and RMS must be the first three fields, in
    // this order and each as large as a plain float.
    float levels[3];
    std::memcpy (levels, &meter, sizeof (levels));
    EXPECT_EQ (levels[0], -1.0f);
    EXPECT_EQ (levels[1], -2.0f);
    EXPECT_EQ (levels[2], -3.0f);

    auto heap = std::make_unique<MeterState>();
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (heap.get()) % 64, 0u);
}

TEST (MeterState, PeakOfABlockInDecibels)
{
    MeteringSettings settings;
    MeterState meter;

    feedBlock (meter, 0.5f, 64, settings);
    EXPECT_NEAR (meter.peakDb.load(), -6.0206f, 1e-4f);
    EXPECT_NEAR (meter.holdDb.load(), -6.0206f, 1e-4f);
    EXPECT_EQ (meter.blockPeak.load(), 0.0f);

    // The peak has no decay of its own, so a single silent block takes it straight to -100 dB.
    feedBlock (meter, 0.0f, 64, settings);
    EXPECT_EQ (meter.peakDb.load(), -100.0f);

    meter.update (settings, sampleRate); // a block without samples
    EXPECT_EQ (meter.peakDb.load(), -100.0f);
}

TEST (MeterState, MeterTypeDecidesWhatIsAccumulated)
{
    MeteringSettings settings;
    settings.rmsWindowMs = 1.0f; // 48 samples

    {
        settings.meterType = MeteringSettings::rmsOnly;
        MeterState meter;
        meter.holdDb = -3.0f;
        // Five seconds at 20 dB per second would take the hold from -3 to -103 dB, so it stops at
        // the silent peak of -100.
        meter.holdStartMs = MeterState::nowMs() - 5000;
        feedBlock (meter, 0.5f, 64, settings);
        EXPECT_EQ (meter.peakDb.load(), -100.0f);
        EXPECT_NEAR (meter.rmsDb.load(), -6.0206f, 1e-4f);
        EXPECT_EQ (meter.holdDb.load(), -100.0f) << "the hold falls with the silent peak";
    }
    {
        settings.meterType = MeteringSettings::peakOnly;
        MeterState meter;
        feedBlock (meter, 0.5f, 64, settings);
        EXPECT_NEAR (meter.peakDb.load(), -6.0206f, 1e-4f);
        EXPECT_EQ (meter.rmsDb.load(), -100.0f);
        EXPECT_EQ (meter.sampleCount.load(), 0);
    }
    // A type outside the known ones gathers nothing and does not fall back to one of them.
    for (int type : { -1, 3, 42 })
    {
        MeterState meter;
        meter.accumulate (0.9f, type);
        EXPECT_EQ (meter.blockPeak.load(), 0.0f);
        EXPECT_EQ (meter.sampleCount.load(), 0);
    }
}

TEST (MeterState, HoldStaysThenFallsInStepsDownToThePeak)
{
    MeteringSettings settings;
    MeterState meter;
    // Turns -3 dB back into a linear sample value, the inverse of 20 * log10.
    auto const peak = std::pow (10.0f, -3.0f / 20.0f);

    std::uint64_t now = 1000000;
    auto const blockAt = [&] (float value)
    { feedBlockAt (meter, value, 64, settings, now); };

    blockAt (peak);
    EXPECT_NEAR (meter.holdDb.load(), -3.0f, 1e-4f);
    EXPECT_EQ (meter.holdStartMs.load(), now);

    // Within the hold time the silent blocks leave the hold alone.
    now += 1000;
    blockAt (0.0f);
    EXPECT_NEAR (meter.holdDb.load(), -3.0f, 1e-4f);

    // One full hold period and a bit later: down by the elapsed seconds x 20 dB,
    // and the hold starts again.
    now += 600;
    // The fall is measured from the start of the hold, 1600 ms ago, and not from the end of the
    // hold time. It is 32 dB, from -3 to -35.
    blockAt (0.0f);
    EXPECT_NEAR (meter.holdDb.load(), -3.0f - 1.6f * 20.0f, 1e-3f);
    EXPECT_EQ (meter.holdStartMs.load(), now);

    // Never below the current peak.
    for (int step = 0; step < 4; ++step)
    {
        // Each step falls another 32 dB: -67, then -99, then -100 where -131 would be too low. The
        // fourth step has nothing left to fall.
        now += 1600;
        blockAt (0.0f);
    }

    EXPECT_EQ (meter.holdDb.load(), -100.0f);
}

// An equal peak is no new maximum, so the start time stays that of the first block.
TEST (MeterState, EqualPeakDoesNotRestartTheHold)
{
    MeteringSettings settings;
    MeterState meter;

    std::uint64_t const started = 1000000;
    feedBlockAt (meter, 0.5f, 64, settings, started);
    feedBlockAt (meter, 0.5f, 64, settings, started + 1000);
    EXPECT_EQ (meter.holdStartMs.load(), started);
    EXPECT_NEAR (meter.holdDb.load(), -6.0206f, 1e-4f);
}

TEST (MeterState, RmsWindowIsBlockAlignedAndCoversEverySample)
{
    MeteringSettings settings; // 300 ms: 14,400 samples at 48 kHz
    MeterState meter;

    // 28 blocks hold 14,336 samples, just short of the window, so no RMS may be published yet.
    for (int block = 1; block <= 28; ++block)
    {
        feedBlock (meter, 0.5f, 512, settings);
        ASSERT_EQ (meter.rmsDb.load(), -100.0f) << "block " << block;
    }

    // The 29th block completes the window (14,848 samples) and is counted in full.
    feedBlock (meter, 0.0f, 512, settings);
    // 28 of the 29 blocks have a mean square of 0.25 and the last adds only zeros, which gives
    // about -6.17 dB.
    auto const expected = 20.0f * std::log10 (0.5f * std::sqrt (28.0f / 29.0f));
    EXPECT_NEAR (meter.rmsDb.load(), expected, 1e-3f);
    EXPECT_EQ (meter.sampleCount.load(), 0);
    EXPECT_EQ (meter.sumOfSquares.load(), 0.0f);

    // A completed window of silence.
    for (int block = 0; block < 29; ++block)
        feedBlock (meter, 0.0f, 512, settings);

    EXPECT_EQ (meter.rmsDb.load(), -100.0f);
}

// The closing values work out once from which count the window is full; a
// meter must close its window exactly when its count plus one exceeds the
// window, whatever the window (fractional, below one, NaN, infinite, near 2^24).
TEST (MeterState, TheWindowIsFullExactlyWhenTheCountPlusOneExceedsIt)
{
    auto const nan = std::nanf ("");
    auto const infinity = std::numeric_limits<float>::infinity();

    for (auto const windowMs : { nan, -infinity, -5.0f, 0.0f, 0.5f, 1.0f, 1.5f, 3.0f, 3.7f, 14400.0f, 14400.5f,
                                 16777215.0f, 16777216.0f, 3.0e7f, infinity })
    {
        MeteringSettings settings;
        settings.rmsWindowMs = windowMs;
        // At 1000 Hz one millisecond is one sample, so the listed window times read directly as
        // sample counts.
        MeterState::Closing const closing (settings, 1000.0f, 0);
        auto const window = closing.window;
        // The counts end at 16777215 because count plus one is then 2^24, beyond which a float no
        // longer holds every whole number.
        std::vector<int> counts{ 1, 2, 3, 4, 5, 14399, 14400, 14401, 16777214, 16777215 };

        if (window >= 1.0f && window < 16777216.0f)
            for (auto const around : { -1.0f, 0.0f, 1.0f })
                counts.push_back (std::clamp (static_cast<int> (std::floor (window) + around), 1, 16777215));

        for (auto const count : counts)
        {
            MeterState meter;
            // The count is planted directly instead of feeding millions of samples. None of the
            // counts is 0, so a 0 after the update can only mean that the window closed.
            meter.sampleCount.store (count);
            meter.sumOfSquares.store (1.0f);
            meter.update (closing);

            // With a window of 3, count 2 compares 3 < 3 and stays open, while count 3 compares 3
            // < 4 and closes. A NaN window compares false for every count.
            auto const full = window < static_cast<float> (count) + 1.0f;
            EXPECT_EQ (meter.sampleCount.load() == 0, full) << "window " << window << ", count " << count;
        }
    }
}

TEST (MeterState, ResetReturnsEverythingToSilence)
{
    MeteringSettings settings;
    settings.rmsWindowMs = 1.0f;
    MeterState meter;
    feedBlock (meter, 0.8f, 100, settings);
    // Leaves a block half gathered, so the reset has to clear the running values as well as the
    // published levels.
    meter.accumulate (0.3f, settings.meterType);
    ASSERT_GT (meter.peakDb.load(), -100.0f);

    meter.reset();
    expectSilentAndEmpty (meter);
}

TEST (MeterState, ToleratesNonsenseSettings)
{
    MeteringSettings settings;
    settings.rmsWindowMs = std::nanf ("");

    struct Case
    {
        float holdTimeMs;
        bool holds;
    };

    // A negative or NaN hold time counts as no hold; a huge one holds.
    for (auto const& c : { Case{ -5.0f, false }, Case{ std::nanf (""), false }, Case{ 1.0e30f, true } })
    {
        settings.peakHoldTimeMs = c.holdTimeMs;
        MeterState meter;
        feedBlock (meter, 0.5f, 64, settings);
        // Ten seconds at 20 dB each exceed the whole range, so a hold that is free to fall reaches
        // -100 dB in one block.
        meter.holdStartMs = MeterState::nowMs() - 10000;
        feedBlock (meter, 0.0f, 64, settings);
        EXPECT_EQ (meter.peakDb.load(), -100.0f);

        if (c.holds)
            EXPECT_NEAR (meter.holdDb.load(), -6.0206f, 1e-4f) << c.holdTimeMs;
        else
            EXPECT_EQ (meter.holdDb.load(), -100.0f) << c.holdTimeMs;

        EXPECT_EQ (meter.rmsDb.load(), -100.0f) << "a NaN window never completes";
    }
}

TEST (MeterState, ViewsReadAndResetWhileTheAudioThreadMeters)
{
    MeteringSettings settings;
    settings.rmsWindowMs = 5.0f;
    MeterState meter;
    std::atomic<bool> done{ false };

    // Only this thread feeds samples; the test's own thread reads the levels and resets the meter
    // meanwhile.
    std::thread audio ([&]
                       {
        for (int block = 0; block < 2000; ++block)
            feedBlock (meter, 0.25f, 64, settings);

        done = true; });

    int resets = 0;

    while (! done.load())
    {
        auto const peak = meter.peakDb.load (std::memory_order_relaxed);
        auto const hold = meter.holdDb.load (std::memory_order_relaxed);
        auto const rms = meter.rmsDb.load (std::memory_order_relaxed);
        ASSERT_TRUE (std::isfinite (peak) && std::isfinite (hold) && std::isfinite (rms));

        // Resetting on every 64th pass only leaves the meter room to publish levels between two
        // resets.
        if ((++resets % 64) == 0)
            meter.reset();
    }

    audio.join();
}

// The number is appended in plain decimal, without padding to a fixed width.
TEST (MeterState, DawReturnIds)
{
    EXPECT_EQ (makeIpcOutId (0), "ipc_out_0");
    EXPECT_EQ (makeIpcOutId (7), "ipc_out_7");
    EXPECT_EQ (makeIpcOutId (255), "ipc_out_255");
}
