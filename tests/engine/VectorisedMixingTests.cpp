/*
 * Holds the vectorised mixing and metering loops to the results of plainer code. The tests build
 * repeatable signals, run the routine and a reference on separate copies, and compare the floats
 * bit for bit; the reference is a loop written out here or a simpler routine. Only the meter sums
 * checked against sample-by-sample accumulation get a rounding tolerance. Where a routine reports
 * whether it took the work, a refusal must leave the destination as it was. The last test mixes
 * one session in two rigs, one finding its buffers by id and one through pointers noted
 * beforehand, and expects the same output.
 */
#include "EngineTestRig.h"

#include "engine/MeterAccumulation.h"
#include "model/MeterState.h"
#include "engine/MixerRuntime.h"
#include "engine/RuntimeState.h"
#include "engine/SampleLoops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    /** Lengths around the four- and eight-float steps of the vector loops. */
    const int lengths[] = { 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 64, 97 };

    // A scaled sine with -0.9 added wherever i + seed is a multiple of 7, so the largest magnitude
    // is often a negative sample. The -0.9 is not scaled: signal (1) is just { -0.9 }, whatever
    // the scale. The seed shifts the position in the sequence, so a caller can carry a signal on
    // from one block to the next.
    std::vector<float> signal (int count, float scale = 0.37f, int seed = 0)
    {
        std::vector<float> values;

        for (int i = 0; i < count; ++i)
            values.push_back (scale * std::sin (0.3f * (float)(i + seed)) + ((i + seed) % 7 == 0 ? -0.9f : 0.0f));

        return values;
    }

    using EngineTest::sameBits;

    // Goes by sameBits because == takes -0 for +0 and finds a NaN unequal to itself. The sizes are
    // asserted first, as the loop indexes both vectors; a failed ASSERT leaves this helper but not
    // the test that called it.
    void expectSameBits (const std::vector<float>& actual, const std::vector<float>& expected)
    {
        ASSERT_EQ (actual.size(), expected.size());

        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_TRUE (sameBits (actual[i], expected[i])) << "at " << i << ": " << actual[i] << " " << expected[i];
    }

    // Starts a meter with non-zero accumulators, so a loop that overwrites them instead of adding
    // to them is caught. With 0 frames the three values must come out as they are set here.
    void prime (MeterState& meter)
    {
        meter.blockPeak = 0.25f; // carried over from earlier in the block
        meter.sumOfSquares = 1.5f;
        meter.sampleCount = 3;
    }

    // The vector sum adds in another order than the sample-by-sample one, so
    // the sums may differ by float rounding only: a relative 1e-5. Peak and
    // count are exact.
    void expectSameMeter (const MeterState& actual, const MeterState& expected)
    {
        auto const peak = actual.blockPeak.load(), expectedPeak = expected.blockPeak.load();
        EXPECT_TRUE (peak == expectedPeak || (std::isnan (peak) && std::isnan (expectedPeak))) << peak << " " << expectedPeak;

        auto const sum = actual.sumOfSquares.load(), expectedSum = expected.sumOfSquares.load();

        // EXPECT_NEAR fails on a NaN, so a NaN sum is matched on its own.
        if (std::isnan (expectedSum))
            EXPECT_TRUE (std::isnan (sum));
        else
            EXPECT_NEAR (sum, expectedSum, 1.0e-5f * std::abs (expectedSum)) << sum << " " << expectedSum;

        EXPECT_EQ (actual.sampleCount.load(), expected.sampleCount.load());
    }
} // namespace

TEST (VectorisedMixing, MetersMatchSampleBySampleAccumulation)
{
    for (int frames : lengths)
    {
        // 7 is passed besides the three named types, to hold the block routines to whatever
        // accumulate does with such a value.
        for (int meterType : { MeteringSettings::peakOnly, MeteringSettings::rmsOnly, MeteringSettings::peakAndRms, 7 })
        {
            for (bool withNaN : { false, true })
            {
                SCOPED_TRACE (::testing::Message() << frames << " frames, type " << meterType << (withNaN ? ", NaN" : ""));
                // Left and right samples in turn. The NaN put at index 5 is the right sample of
                // frame 2, so it needs more than 2 frames, and it reaches the right and mono
                // meters but not the left one.
                auto stereo = signal (2 * frames);

                // A NaN sample is ignored by the peak and poisons the sum.
                if (withNaN && frames > 2)
                    stereo[5] = notANumber;

                MeterState oneLeft, oneRight, oneMono, left, right, mono;

                for (auto* meter : { &oneLeft, &oneRight, &oneMono, &left, &right, &mono })
                    prime (*meter);

                for (int i = 0; i < frames; ++i)
                {
                    oneLeft.accumulate (stereo[(std::size_t)(2 * i)], meterType);
                    oneRight.accumulate (stereo[(std::size_t)(2 * i + 1)], meterType);
                }

                // The mono meter takes both sides as one run, so its count grows by 2 × frames
                // where the left and right counts grow by frames.
                for (int i = 0; i < 2 * frames; ++i)
                    oneMono.accumulate (stereo[(std::size_t)i], meterType);

                MeterAccumulation::addInterleaved (left, right, stereo.data(), frames, meterType);
                MeterAccumulation::addBlock (mono, stereo.data(), 2 * frames, meterType);

                expectSameMeter (left, oneLeft);
                expectSameMeter (right, oneRight);
                expectSameMeter (mono, oneMono);

                float peak = 0.0f;

                // std::max returns its first argument when the comparison is false, as it is with
                // a NaN, so this reference passes over NaN samples too.
                for (auto value : stereo)
                    peak = std::max (peak, std::abs (value));

                EXPECT_EQ (MeterAccumulation::blockPeak (stereo.data(), 2 * frames), peak);
            }
        }
    }
}

TEST (VectorisedMixing, SampleLoopsGiveThePlainLoopsResultsBitForBit)
{
    for (int frames : lengths)
    {
        SCOPED_TRACE (frames);
        auto const mono = signal (frames, 0.8f, 3);
        auto const stereo = signal (2 * frames, 0.6f, 11);
        // start is what the destination holds before a call, so a loop that stores where it should
        // add gives other floats.
        auto const start = signal (2 * frames, 0.5f, 5);
        constexpr float level = 0.3981072f, gain = 0.7079458f, left = 0.9238795f, right = 0.3826834f;

        {
            auto actual = start, expected = start;
            SampleLoops::addScaled (actual.data(), stereo.data(), level, 2 * frames);

            // The product is rounded before it is added. A loop that fused the two steps would
            // round once and could differ in the last bit.
            for (std::size_t i = 0; i < expected.size(); ++i)
                expected[i] += level * stereo[i];

            expectSameBits (actual, expected);
        }

        {
            auto actual = start, expected = start;
            SampleLoops::addMonoToStereo (actual.data(), mono.data(), level, frames);

            for (std::size_t i = 0; i < mono.size(); ++i)
            {
                // One product serves both sides, so left and right get exactly the same value
                // added.
                auto const value = mono[i] * level;
                expected[2 * i] += value;
                expected[2 * i + 1] += value;
            }

            expectSameBits (actual, expected);
        }

        {
            std::vector<float> actual (2 * (std::size_t)frames, 0.0f), expected = actual;
            SampleLoops::gainAndPan (actual.data(), mono.data(), gain, left, right, frames);

            // Gain first, then pan. Float multiplication is not associative, so left * gain worked
            // out ahead of the loop and applied to the sample could round differently.
            for (std::size_t i = 0; i < mono.size(); ++i)
            {
                expected[2 * i] = left * (mono[i] * gain);
                expected[2 * i + 1] = right * (mono[i] * gain);
            }

            expectSameBits (actual, expected);

            // Runs over the buffer that gainAndPan has just filled, so it has to overwrite those
            // floats and not add to them.
            SampleLoops::gainAndBalance (actual.data(), stereo.data(), gain, left, right, frames);

            for (std::size_t i = 0; i < mono.size(); ++i)
            {
                expected[2 * i] = (stereo[2 * i] * gain) * left;
                expected[2 * i + 1] = (stereo[2 * i + 1] * gain) * right;
            }

            expectSameBits (actual, expected);
        }

        {
            // Two groups of sends in one pass: each bus ends as its own
            // plain loop leaves it; blocks that are
            // not whole fours of frames and counts past four are refused
            // untouched.
            constexpr int maxCount = 5;
            std::vector<std::vector<float>> buses;

            // The scale of the sine grows eightfold from one bus to the next, from 0.5 × 2^-12 for
            // the first to 0.5 × 2^15 for the tenth, so floats written to the wrong bus do not
            // pass for the right ones.
            for (int k = 0; k < 2 * maxCount; ++k)
                buses.push_back (signal (2 * frames, std::ldexp (0.5f, 3 * k - 12), 20 + k));

            auto const output = signal (2 * frames, 0.9f, 7);

            for (bool firstIsMono : { true, false })
            {
                for (int count = 1; count <= maxCount; ++count)
                {
                    SCOPED_TRACE (::testing::Message() << (firstIsMono ? "mono" : "stereo") << ", " << count);
                    auto actual = buses, expected = buses;
                    std::vector<float*> first, second;

                    // Bus k of the first group is entry k and bus k of the second is entry 5 + k,
                    // whatever the count. With a count of 2 the call gets entries 0, 1, 5 and 6,
                    // and the other six must stay as they were.
                    for (int k = 0; k < count; ++k)
                    {
                        first.push_back (actual[(std::size_t)k].data());
                        second.push_back (actual[(std::size_t) (maxCount + k)].data());

                        auto& pre = expected[(std::size_t)k];
                        auto& post = expected[(std::size_t) (maxCount + k)];

                        for (std::size_t i = 0; i < pre.size(); ++i)
                        {
                            // A mono sample feeds both floats of its frame: floats 6 and 7 both
                            // read mono[3].
                            pre[i] += firstIsMono ? mono[i / 2] * level : level * stereo[i];
                            post[i] += gain * output[i];
                        }
                    }

                    auto const taken = SampleLoops::addToEachOfTwo (first.data(), firstIsMono ? mono.data() : stereo.data(),
                                                                    level, firstIsMono, second.data(), output.data(),
                                                                    gain, count, frames);
                    // Of the lengths tried, 4, 8, 16 and 64 are accepted, for counts 1 to 4. A
                    // count of 5 is there to be refused.
                    EXPECT_EQ (taken, count <= 4 && frames > 0 && frames % 4 == 0);

                    for (std::size_t k = 0; k < actual.size(); ++k)
                        expectSameBits (actual[k], taken ? expected[k] : buses[k]);
                }
            }
        }

        {
            // Two channels' groups into the same buses in one pass: each bus
            // ends as the first channel's call and then the second's leave it,
            // whichever of them reads a mono source; refused untouched where
            // a single call is refused.
            constexpr int maxCount = 5;
            std::vector<std::vector<float>> buses;

            for (int k = 0; k < 2 * maxCount; ++k)
                buses.push_back (signal (2 * frames, std::ldexp (0.5f, 3 * k - 12), 40 + k));

            // The second channel's sources and levels differ widely in size from the first's, so
            // adding the two channels to a bus in the other order can round differently and show.
            auto const monoB = signal (frames, 3.1f, 17);
            auto const stereoB = signal (2 * frames, 0.011f, 19);
            auto const outputA = signal (2 * frames, 0.9f, 7);
            auto const outputB = signal (2 * frames, 13.0f, 23);
            constexpr float levelB = 0.0501187f, gainB = 1.4125376f;

            for (auto [aIsMono, bIsMono] : { std::pair (true, true), std::pair (true, false), std::pair (false, true),
                                             std::pair (false, false) })
            for (bool ontoZero : { false, true })
            {
                for (int count = 1; count <= maxCount; ++count)
                {
                    SCOPED_TRACE (::testing::Message() << aIsMono << bIsMono << ", " << count << (ontoZero ? ", onto zero" : ""));
                    auto actual = buses, expected = buses;

                    // Onto zero the buses are not read: what clearing them first gives.
                    if (ontoZero)
                        for (int k = 0; k < count; ++k)
                            for (auto index : { k, maxCount + k })
                                std::fill (expected[(std::size_t)index].begin(), expected[(std::size_t)index].end(), 0.0f);
                    std::vector<float*> first, second, expectedFirst, expectedSecond;

                    // These point into the copies made above. When the pass is refused, expected
                    // may be assigned afresh further down, and the pointers into it are not used
                    // in that case.
                    for (int k = 0; k < count; ++k)
                    {
                        first.push_back (actual[(std::size_t)k].data());
                        second.push_back (actual[(std::size_t) (maxCount + k)].data());
                        expectedFirst.push_back (expected[(std::size_t)k].data());
                        expectedSecond.push_back (expected[(std::size_t) (maxCount + k)].data());
                    }

                    // Each pair holds one channel's two sources: the first with its level and
                    // whether it is mono, then the stereo second with its own level.
                    SampleLoops::SendPair const a{ aIsMono ? mono.data() : stereo.data(), level, aIsMono, outputA.data(), gain };
                    SampleLoops::SendPair const b{ bIsMono ? monoB.data() : stereoB.data(), levelB, bIsMono, outputB.data(), gainB };
                    auto const taken = SampleLoops::addTwoToEachOfTwo (first.data(), second.data(), count, a, b, frames, ontoZero);
                    // An ASSERT, because the result chooses what is expected below: a wrong answer
                    // would make the comparisons after it meaningless.
                    ASSERT_EQ (taken, count <= 4 && frames > 0 && frames % 4 == 0);

                    // Refused, nothing is touched.
                    if (! taken && ontoZero)
                        expected = buses;

                    if (taken)
                    {
                        // a before b, since the order of the adds settles the rounding. The
                        // single-channel routine is checked against plain loops in the block
                        // above, and it has to accept whatever the two-channel pass accepts.
                        for (auto const& channel : { a, b })
                            ASSERT_TRUE (SampleLoops::addToEachOfTwo (expectedFirst.data(), channel.first, channel.firstLevel,
                                                                      channel.firstIsMono, expectedSecond.data(), channel.second,
                                                                      channel.secondLevel, count, frames));
                    }

                    for (std::size_t k = 0; k < actual.size(); ++k)
                        expectSameBits (actual[k], expected[k]);
                }
            }
        }

        {
            // Up to nineteen inputs of very different sizes, so a sum taken
            // in another order rounds differently: passes of eight, of four
            // and inputs left over, with a null in the first or second eight
            // (the passes of eight stop there and fours take the rest).
            std::vector<std::vector<float>> signals;

            // The exponents jump about instead of rising: -11, -4, 3, 10 and -6 for the first five
            // inputs. Large and small values thus meet throughout the sum, and a change in the
            // order of adds shows in the low bits.
            for (int k = 0; k < 19; ++k)
                signals.push_back (signal (2 * frames, std::ldexp (0.3f + 0.1f * (float)k, (k * 7) % 23 - 11), k + 1));

            // Summed onto a cleared destination instead, with -0 inputs whose
            // sum must come out +0 as 0 + (-0) does.
            auto const negativeZeros = std::vector<float> (2 * (std::size_t)frames, -0.0f);
            std::vector<const float*> zeros (signals.size(), negativeZeros.data());

            // -1 matches no index, so the first round has no null at all. The null at 12 lies
            // inside the list only for the counts 16, 17 and 19; for the smaller counts that round
            // is the same as the first.
            for (int nullAt : { -1, 1, 12 })
            {
                SCOPED_TRACE (nullAt);
                std::vector<const float*> inputs;

                for (int k = 0; k < (int)signals.size(); ++k)
                    inputs.push_back (k == nullAt ? nullptr : signals[(std::size_t)k].data());

                // The counts fall on and around the steps of four and eight: 5 is a four and one
                // left over, 19 is two eights and three left over.
                for (int count : { 3, 4, 5, 8, 9, 16, 17, 19 })
                {
                    SCOPED_TRACE (count);
                    auto actual = start, expected = start;
                    SampleLoops::addInputs (actual.data(), inputs.data(), count, 2 * frames);

                    // A null input is skipped and does not end the list, so the inputs after it
                    // still have to be added.
                    for (int k = 0; k < count; ++k)
                        if (auto const* input = inputs[(std::size_t)k])
                            for (std::size_t i = 0; i < expected.size(); ++i)
                                expected[i] += input[i];

                    expectSameBits (actual, expected);

                    // summed begins with stale floats, so sumInputs may not let them into the
                    // result. With the zeros set, a sum begun from the first input instead of from
                    // zero would leave -0, because -0 + -0 is -0.
                    for (auto const* set : { &inputs, &zeros })
                    {
                        auto summed = start, cleared = std::vector<float> (start.size(), 0.0f);
                        SampleLoops::sumInputs (summed.data(), set->data(), count, 2 * frames);
                        SampleLoops::addInputs (cleared.data(), set->data(), count, 2 * frames);
                        expectSameBits (summed, cleared);
                    }
                }
            }
        }
    }
}

// A bus's last eight inputs summed, its gain applied and its meters fed in
// one pass must leave every float and meter accumulator bit for bit as the
// sums, the gain loop and the meter pass do one after another.
TEST (VectorisedMixing, BusSumGainAndMetersInOnePassMatchTheirSeparatePasses)
{
    constexpr float gain = 0.8912509f;

    for (int frames : lengths)
    {
        std::vector<std::vector<float>> signals;

        for (int k = 0; k < 8; ++k)
            signals.push_back (signal (2 * frames, std::ldexp (0.3f + 0.1f * (float)k, (k * 5) % 17 - 8), k + 2));

        // -0 sums, which stay +0 onto a zero, and a NaN the peak ignores.
        for (auto& values : signals)
            for (std::size_t i = 0; i < values.size() && i < 6; ++i)
                values[i] = -0.0f;

        // Index 9 is the right sample of frame 4, so it exists from 5 frames up. The shortest
        // length the pass takes with the NaN present is 8.
        if (frames > 4)
            signals[3][9] = notANumber;

        // The same floats from 16-byte aligned addresses, which the pass reads
        // with its adds, and from addresses one float past such an address.
        std::vector<std::vector<float>> storage;
        std::vector<const float*> inputs, shiftedInputs;

        for (auto const& values : signals)
        {
            for (std::size_t offset : { 0, 1 })
            {
                // Eight spare floats leave room for the shift, which is at most three floats to
                // the next 16-byte boundary and one more for the offset. storage may grow while
                // pointers are being noted: moving a std::vector hands over its heap block, so the
                // floats stay where they are.
                storage.emplace_back (values.size() + 8, 0.0f);
                auto* base = storage.back().data();
                // The distance to the boundary in bytes, turned into floats. An address 8 past a
                // boundary gives 16 - 8 = 8 bytes, or 2 floats; one already on it gives 16, which
                // the outer % 16 makes 0.
                base += (16 - reinterpret_cast<std::uintptr_t> (base) % 16) % 16 / sizeof (float) + offset;
                std::copy (values.begin(), values.end(), base);
                (offset == 0 ? inputs : shiftedInputs).push_back (base);
            }
        }

        auto const start = signal (2 * frames, 0.5f, 5);

        for (auto const* const read : { &inputs, &shiftedInputs })
        {
            for (bool ontoZero : { true, false })
            {
                for (int meterType : { MeteringSettings::peakOnly, MeteringSettings::rmsOnly, MeteringSettings::peakAndRms })
                {
                    SCOPED_TRACE (::testing::Message() << frames << " frames, type " << meterType << (ontoZero ? ", onto zero" : "")
                                                       << (read == &inputs ? ", aligned" : ", shifted"));
                    // The reference takes three passes in a fixed order: the eight inputs are
                    // summed, the gain is applied, and the meters read the floats after the gain.
                    auto expected = start;

                    if (ontoZero)
                        SampleLoops::sumInputs (expected.data(), read->data(), 8, 2 * frames);
                    else
                        SampleLoops::addInputs (expected.data(), read->data(), 8, 2 * frames);

                    for (auto& value : expected)
                        value *= gain;

                    MeterState expectedLeft, expectedRight, left, right;

                    for (auto* meter : { &expectedLeft, &expectedRight, &left, &right })
                        prime (*meter);

                    MeterAccumulation::addInterleaved (expectedLeft, expectedRight, expected.data(), frames, meterType);

                    auto actual = start;
                    auto const taken = MeterAccumulation::sumGainAndMeter (left, right, actual.data(), read->data(), 8,
                                                                           ontoZero, gain, frames, meterType);
                    ASSERT_EQ (taken, frames > 0 && frames % 4 == 0);

                    if (! taken)
                    {
                        // Refused, the sum must not even have begun: the destination still holds
                        // start.
                        expectSameBits (actual, start);
                        continue;
                    }

                    expectSameBits (actual, expected);

                    // The sum of squares must match bit for bit here, without the tolerance of
                    // expectSameMeter. The reference is addInterleaved and not a sample-by-sample
                    // loop, so the combined pass has to add the squares in that routine's order.
                    for (auto const& [a, b] : { std::pair<const MeterState*, const MeterState*>{ &left, &expectedLeft },
                                                { &right, &expectedRight } })
                    {
                        EXPECT_TRUE (sameBits (a->blockPeak.load(), b->blockPeak.load()));
                        EXPECT_TRUE (sameBits (a->sumOfSquares.load(), b->sumOfSquares.load()));
                        EXPECT_EQ (a->sampleCount.load(), b->sampleCount.load());
                    }
                }
            }
        }

        // Seven inputs, or eight with a null among them, are not its to take.
        if (frames > 0 && frames % 4 == 0)
        {
            // Tried only for lengths the pass does take, so a refusal here must come from the
            // inputs and not from the frame count.
            auto untouched = start;
            MeterState left, right;
            auto const type = MeteringSettings::peakAndRms;
            EXPECT_FALSE (MeterAccumulation::sumGainAndMeter (left, right, untouched.data(), inputs.data(), 7, true, gain, frames, type));
            // inputs is built anew for each length, and the comparisons above are done with it, so
            // the null stays within this check.
            inputs[5] = nullptr;
            EXPECT_FALSE (MeterAccumulation::sumGainAndMeter (left, right, untouched.data(), inputs.data(), 8, true, gain, frames, type));
            expectSameBits (untouched, start);
            // These meters are new and not primed, so a count of 0 shows that neither refused call
            // fed the left one.
            EXPECT_EQ (left.sampleCount.load(), 0);
        }
    }
}

TEST (VectorisedMixing, AddingToOneSideLeavesTheOtherSideBitForBit)
{
    // 13 does not divide into whole steps of two, four or eight frames, so the frames left over at
    // the end are covered as well.
    constexpr int frames = 13;
    auto const mono = signal (frames, 0.8f);

    for (int side : { 0, 1 })
    {
        SCOPED_TRACE (side);
        auto start = signal (2 * frames, 0.5f, 7);
        // 1 - side, 3 - side and 5 - side are the other side's floats in frames 0, 1 and 2:
        // indices 1, 3 and 5 for side 0, and 0, 2 and 4 for side 1. The -0 is the telling one,
        // since a loop that adds +0 to the side it should skip turns it into +0.
        start[(std::size_t)(1 - side)] = -0.0f;
        start[(std::size_t)(3 - side)] = notANumber;
        start[(std::size_t)(5 - side)] = -std::numeric_limits<float>::infinity();

        auto actual = start, expected = start;
        SampleLoops::addScaledToSide (actual.data(), side, mono.data(), 0.5f, frames);

        for (int j = 0; j < frames; ++j)
            expected[(std::size_t)(2 * j + side)] += 0.5f * mono[(std::size_t)j];

        expectSameBits (actual, expected);
        EXPECT_TRUE (std::signbit (actual[(std::size_t)(1 - side)])) << "-0 stays -0";
    }
}

// The first route into a channel input, an output or a DAW Send stores
// instead of adding into a cleared buffer; every float must be what the add
// would have left, -0 and NaN products included, and a stereo input's other
// side must read +0.
TEST (VectorisedMixing, StoringARouteGivesWhatAddingItIntoAClearedBufferGives)
{
    // A factor of -0 makes -0 of each positive sample. Adding that to a cleared buffer leaves +0,
    // so a store that wrote the bare product would fail.
    for (float factor : { 0.5f, -0.0f, 1.0f, -3.0f })
    {
        for (int frames : lengths)
        {
            SCOPED_TRACE (std::to_string (factor) + ", " + std::to_string (frames) + " frames");
            auto mono = signal (frames, 0.8f, 3);

            // Indices 1, 11, 21 and so on become -0, and 6, 16, 26 and so on become NaN.
            for (std::size_t i = 0; i < mono.size(); ++i)
                if (i % 5 == 1)
                    mono[i] = i % 10 == 1 ? -0.0f : notANumber;

            // Stale floats where the store writes, as a buffer left from the last block.
            std::vector<float> stored ((std::size_t)frames, 7.0f), added ((std::size_t)frames, 0.0f);
            SampleLoops::storeScaled (stored.data(), mono.data(), factor, frames);
            SampleLoops::addScaled (added.data(), mono.data(), factor, frames);
            expectSameBits (stored, added);

            for (int side : { 0, 1 })
            {
                SCOPED_TRACE (side);
                // Both sides begin stale, and the reference leaves the other side at zero, so
                // storeScaledToSide has to clear that side as well as write its own.
                std::vector<float> storedStereo (2 * (std::size_t)frames, -7.0f), addedStereo (2 * (std::size_t)frames, 0.0f);
                SampleLoops::storeScaledToSide (storedStereo.data(), side, mono.data(), factor, frames);
                SampleLoops::addScaledToSide (addedStereo.data(), side, mono.data(), factor, frames);
                expectSameBits (storedStereo, addedStereo);

                // A bus side into an output or a DAW Send.
                std::vector<float> storedFromSide ((std::size_t)frames, 7.0f), addedFromSide ((std::size_t)frames, 0.0f);
                // addedStereo stands in for the bus. It has samples on this side and zeros on the
                // other, so reading the wrong side gives nothing but zeros.
                SampleLoops::storeScaledFromSide (storedFromSide.data(), addedStereo.data(), side, factor, frames);
                SampleLoops::addScaledFromSide (addedFromSide.data(), addedStereo.data(), side, factor, frames);
                expectSameBits (storedFromSide, addedFromSide);
            }

            // Both sides in one pass: the first side stored, the other added.
            auto const other = signal (frames, 0.6f, 11);
            std::vector<float> both (2 * (std::size_t)frames, 7.0f), oneThenOther (2 * (std::size_t)frames, -7.0f);
            SampleLoops::storeScaledToBothSides (both.data(), mono.data(), factor, other.data(), 0.25f, frames);
            // The store has to come first. storeScaledToSide clears the side it does not write, so
            // called second it would wipe out what had been added to the right.
            SampleLoops::storeScaledToSide (oneThenOther.data(), 0, mono.data(), factor, frames);
            SampleLoops::addScaledToSide (oneThenOther.data(), 1, other.data(), 0.25f, frames);
            expectSameBits (both, oneThenOther);
        }
    }
}

// A bus side written straight into the outputs it alone feeds: each output
// must hold what storing the route gives, and its peak be blockPeak's of
// those floats, however many outputs each side has, -0 and NaN included.
TEST (VectorisedMixing, SideStoresGiveTheRoutesStoreAndItsBlockPeak)
{
    for (int frames : lengths)
    {
        auto stereo = signal (2 * frames, 0.9f, 4);

        // Indices 2, 20, 38 and so on become -0 and are even, so they fall on the left side.
        // Indices 11, 29, 47 and so on become NaN and are odd, so they fall on the right.
        for (std::size_t i = 0; i < stereo.size(); ++i)
            if (i % 9 == 2)
                stereo[i] = i % 18 == 2 ? -0.0f : notANumber;

        // 0 to 3 outputs on each side make sixteen pairings, among them a side with no output and
        // no outputs at all.
        for (int numLeft = 0; numLeft <= 3; ++numLeft)
        {
            for (int numRight = 0; numRight <= 3; ++numRight)
            {
                SCOPED_TRACE (std::to_string (frames) + " frames, " + std::to_string (numLeft) + " left, "
                              + std::to_string (numRight) + " right");
                auto const count = (std::size_t)(numLeft + numRight);
                // Six factors are enough for the largest case, three outputs on each side.
                const float factors[] = { 0.5f, -0.0f, 1.0f, -3.0f, 0.25f, 2.0f };
                // Stale floats where the stores write, exactly frames of them.
                std::vector<std::vector<float>> outputs (count, std::vector<float> ((std::size_t)frames, 7.0f));
                // A peak of magnitudes cannot be negative, so a -1 left here means that the store
                // never wrote its peak.
                std::vector<float> peaks (count, -1.0f);
                std::vector<MeterAccumulation::SideStore> stores (count);

                // Each store points at its output's floats and at its own slot in peaks, so
                // neither vector may be resized between here and the call.
                for (std::size_t t = 0; t < count; ++t)
                    stores[t] = { outputs[t].data(), factors[t], &peaks[t] };

                // Both sides share one array with the left stores first. With 2 left and 1 right,
                // stores 0 and 1 read the left side and store 2, at stores.data() + 2, reads the
                // right.
                MeterAccumulation::storeSidesWithPeaks (stereo.data(), stores.data(), numLeft, stores.data() + numLeft,
                                                        numRight, frames);

                for (std::size_t t = 0; t < count; ++t)
                {
                    auto const side = t < (std::size_t)numLeft ? 0 : 1;
                    std::vector<float> expected ((std::size_t)frames, -7.0f);
                    SampleLoops::storeScaledFromSide (expected.data(), stereo.data(), side, factors[t], frames);
                    expectSameBits (outputs[t], expected);
                    EXPECT_TRUE (sameBits (peaks[t], MeterAccumulation::blockPeak (expected.data(), frames))) << "store " << t;
                }
            }
        }
    }
}

TEST (VectorisedMixing, AddingOneSideOfAStereoBufferGivesThePlainLoopsResult)
{
    for (int frames : lengths)
    {
        for (int side : { 0, 1 })
        {
            SCOPED_TRACE (std::to_string (frames) + " frames, side " + std::to_string (side));
            auto stereo = signal (2 * frames, 0.9f, 5);

            // Here the odd indices 3, 17, 31 and so on become -0, on the right side, and the even
            // ones 10, 24, 38 and so on become NaN, on the left.
            for (std::size_t i = 0; i < stereo.size(); ++i)
                if (i % 7 == 3)
                    stereo[i] = i % 14 == 3 ? -0.0f : notANumber;

            auto const start = signal (frames, 0.2f, 9);
            auto vectorised = start, plain = start;

            // Exactly 2 × frames floats, so a read past the end is caught.
            std::vector<float> exact (stereo.begin(), stereo.end());
            SampleLoops::addScaledFromSide (vectorised.data(), exact.data(), side, -0.75f, frames);

            // A frame's two floats lie side by side, so for side 1 frame 3 reads float 7.
            for (int j = 0; j < frames; ++j)
                plain[(std::size_t)j] += -0.75f * stereo[2 * (std::size_t)j + (std::size_t)side];

            expectSameBits (vectorised, plain);
        }
    }
}

TEST (VectorisedMixing, MeterLevelsFollowEveryBlockPeakAndTheRmsWindow)
{
    MeteringSettings settings;
    settings.meterType = MeteringSettings::peakAndRms;

    // The converted peak is kept between blocks; it must still follow every change.
    MeterState meter;

    // The repeats of 0.5 and 0 try the kept value. The steps between them, down as well as up,
    // must show at once, without a hold or a slow fall.
    for (float peak : { 0.5f, 0.5f, 0.25f, 0.0f, 0.0f, 0.5f, 1.0f })
    {
        // One sample makes up the whole block, so its value is the block's peak, which update then
        // turns into peakDb.
        meter.accumulate (peak, settings.meterType);
        meter.update (settings, 48000.0f, 1000);
        EXPECT_EQ (meter.peakDb.load(), MeterState::toDb (peak)) << peak;
    }

    // The RMS level is taken once the window's whole samples are in.
    const struct
    {
        float windowMs;
        int samplesBefore;
    } windows[] = { { 0.25f, 12 }, { 0.2604167f, 12 }, { 0.2395833f, 11 }, { 0.01f, 0 } };

    for (auto const& window : windows)
    {
        SCOPED_TRACE (window.windowMs);
        settings.rmsWindowMs = window.windowMs; // 12, 12.5 and 11.5 samples, and under one
        MeterState rms;
        // Rounded down, so 12.5 samples fall due at 12, 11.5 at 11, and the 0.48 of a 0.01 ms
        // window at 0.
        auto const due = (int)std::floor (48000.0f * window.windowMs / 1000.0f);

        // Goes one sample past the due one, where the level must still stand. With due at 0 the
        // loop runs once, and that first sample already gives a level.
        for (int i = 1; i <= due + 1; ++i)
        {
            // The RMS of a constant 0.5 is 0.5 over a window of any length, so the expected level
            // does not depend on how many samples went in.
            rms.accumulate (0.5f, settings.meterType);
            rms.update (settings, 48000.0f, 1000);

            if (i < due)
                EXPECT_EQ (rms.rmsDb.load(), MeterState::silentDb) << i;
            else
                EXPECT_EQ (rms.rmsDb.load(), MeterState::toDb (0.5f)) << i;
        }

        // The loop takes due as it comes, so the table pins it: a rounding slip in the formula
        // would otherwise move the expected sample unnoticed.
        EXPECT_EQ (due, window.samplesBefore);
    }
}

// The callback mixes with buffers found once per snapshot; the result must be
// the one the lookups by id give, bit for bit, ramps, sends, aux channels,
// mute and solo included.
TEST (VectorisedMixing, ResolvedBuffersMixExactlyAsLookupsByIdDo)
{
    using namespace EngineTest;
    Okari::SessionConfig session;
    // The code below picks channels by index: 2 is mono, 3 stereo, 4 muted and 5 quiet, after the
    // two aux channels.
    auto mixer = makeMixer ("m", { makeChannel ("auxA", 1, 1), makeChannel ("auxB", 0, 1), makeChannel ("mono", 0),
                                   makeChannel ("stereo", 1), makeChannel ("muted", 0), makeChannel ("quiet", 1) });
    session.mixers.push_back (mixer);

    // Each rig has its own runtime state and its own session to edit, so every change of settings
    // below has to be made to both, or the outputs drift apart for that reason alone.
    MixerRig byId (session, 256), resolved (session, 256);
    auto& state = *resolved.manager.getRuntimeState();
    auto const& snapshotMixer = resolved.snapshot().mixers[0];
    ResolvedMixerBuffers buffers;

    for (auto const& channel : snapshotMixer.channels)
    {
        // The entries carry no id, so both lists must get one entry for each channel, in channel
        // order. at throws if an input buffer is missing instead of noting a null.
        buffers.channelInputs.push_back (state.channelInputBuffersById.at (channel.id));
        auto const bus = snapshotMixer.runtime->auxBuses.find (channel.id);
        // A channel that is not an aux gets a null, which keeps the later entries at their
        // channels' positions. The iterator is read only for role 1, as find may have returned the
        // end for the others.
        buffers.auxBuses.push_back (channel.role == 1 ? bus->second : nullptr);

        // The send states noted with their buses, as the callback notes them.
        for (std::size_t k = 0; k < channel.runtime->auxSendStates.size(); ++k)
        {
            auto& send = channel.runtime->auxSendStates[k];
            // The bus and the send's config address are set as a pair: notedFor records which send
            // object the bus was looked up for. The test later edits fields of its sends and
            // replaces none of them.
            send.auxBus = snapshotMixer.runtime->auxBuses.at (send.auxChannelId);
            send.notedFor = channel.config->auxSends[k].get();
        }
    }

    for (auto* rig : { &byId, &resolved })
    {
        auto& config = *rig->session().mixers[0];
        config.channels[4]->mute = true;
        config.channels[2]->pan = -0.4f;
        config.channels[3]->pan = 0.6f;
        config.channels[3]->auxSends[1]->tapPoint = Okari::AuxSend::PostFader;
        config.channels[2]->auxSends[0]->sendLevel = -6.0f;
    }

    auto const frames = 200; // not a multiple of four or of the ramp length
    // 512 floats are more than the 400 that 200 stereo frames fill. The ones beyond serve to show
    // that nothing is written past the block.
    std::vector<float> busById (512, 0.0f), busResolved (512, 0.0f);

    // Twelve blocks in three runs of four: the opening settings, the changes made in block 4, and
    // the solo that joins them in block 8.
    for (int block = 0; block < 12; ++block)
    {
        SCOPED_TRACE (block);

        for (auto* rig : { &byId, &resolved })
        {
            auto& ids = rig->manager.getRuntimeState()->channelInputBuffersById;
            // The seed moves on by 200 with each block, so the mono input runs on without a break,
            // and both rigs are given the same floats.
            auto mono = signal (frames, 0.7f, block * frames);
            auto stereo = signal (2 * frames, 0.5f, block * frames);

            for (auto const* id : { "mono", "muted" })
                std::copy (mono.begin(), mono.end(), ids.at (id));

            for (auto const* id : { "stereo", "quiet" })
                std::copy (stereo.begin(), stereo.end(), ids.at (id));

            // Changes mid-way start ramps on both.
            if (block == 4)
            {
                rig->session().mixers[0]->channels[2]->gainDb = -9.0f;
                rig->session().mixers[0]->channels[3]->pan = -1.0f;
                rig->session().mixers[0]->mainBusGainDb = -4.0f;
            }

            // quiet is soloed while muted is still muted, so the last four blocks mix with both in
            // force.
            if (block == 8)
                rig->session().mixers[0]->channels[5]->solo = true;
        }

        std::fill (busById.begin(), busById.end(), 0.0f);
        std::fill (busResolved.begin(), busResolved.end(), 0.0f);
        // The same metering settings go to both calls, so a difference in the meters cannot come
        // from them.
        auto const& metering = byId.snapshot().metering;
        // This overload is handed the map from id to input buffer. The one below gets the buffers
        // noted before the first block, which have to stay good for all twelve.
        processMixer (byId.snapshot().mixers[0], byId.manager.getRuntimeState()->channelInputBuffersById, busById.data(), frames,
                      sampleRate, metering);
        processMixer (snapshotMixer, buffers, busResolved.data(), frames, sampleRate, metering);

        expectSameBits (busResolved, busById);

        for (auto const* id : { "auxA", "auxB", "mono", "stereo", "muted", "quiet" })
        {
            // Copies of the 2 × frames floats just mixed, since expectSameBits takes vectors. The
            // channels are compared as well as the bus, where opposite differences in two of them
            // might cancel out.
            std::vector<float> a (resolved.channelOutput (id), resolved.channelOutput (id) + 2 * frames);
            std::vector<float> b (byId.channelOutput (id), byId.channelOutput (id) + 2 * frames);
            expectSameBits (a, b);
            EXPECT_EQ (resolved.channelRuntime (id).outputMeterLeft.peakDb.load(),
                       byId.channelRuntime (id).outputMeterLeft.peakDb.load())
                << id;
        }
    }

    // Fewer entries than channels: nothing is mixed, the stale bus silenced.
    ResolvedMixerBuffers tooShort;
    // Stale floats through the whole vector, so silence has to be written, and any write past the
    // block shows.
    std::fill (busResolved.begin(), busResolved.end(), 7.0f);
    processMixer (snapshotMixer, tooShort, busResolved.data(), frames, sampleRate, byId.snapshot().metering);
    EXPECT_EQ (std::vector<float> (busResolved.begin(), busResolved.begin() + 2 * frames), std::vector<float> (2 * frames, 0.0f));
    // Float 400 is the first one past the block, and it must keep its 7.
    EXPECT_EQ (busResolved[2 * frames], 7.0f);
}
