/*
 * Exercises ParameterRamp, which moves a value to its target in equal steps, one per getNextValue
 * call. setTarget turns a sample rate and a time in milliseconds into a step count, and the tests
 * read current, target, step and remaining directly to see when a ramp starts, carries on or
 * stands.
 */
#include "engine/ParameterRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (ParameterRamp, ReachesTheTargetExactlyOnTheLastStepAtEachRate)
{
    struct Case
    {
        float sampleRate;
        int steps;
    };

    // Steps are rate * 20 ms: 48000 * 0.020 = 960.
    for (auto const c : { Case{ 48000.0f, 960 }, Case{ 44100.0f, 882 }, Case{ 96000.0f, 1920 } })
    {
        ParameterRamp ramp;
        ramp.setTarget (0.7f, c.sampleRate, 20.0f);
        EXPECT_EQ (ramp.remaining, c.steps);

        float value = 0.0f;

        for (int i = 1; i < c.steps; ++i)
        {
            value = ramp.getNextValue();
            ASSERT_LT (value, 0.7f) << "reached early at step " << i;
        }

        // Adding a rounded step hundreds of times need not land on 0.7, so the last step has to
        // deliver the target itself.
        EXPECT_EQ (ramp.getNextValue(), 0.7f);
        EXPECT_EQ (ramp.remaining, 0);
        EXPECT_EQ (ramp.getNextValue(), 0.7f);
    }
}

TEST (ParameterRamp, ZeroFilledRampStandsAtZero)
{
    ParameterRamp ramp{};
    EXPECT_EQ (ramp.getNextValue(), 0.0f);

    ramp.setTarget (0.0f, 48000.0f, 20.0f);
    EXPECT_EQ (ramp.remaining, 0);
    EXPECT_EQ (ramp.getNextValue(), 0.0f);
}

// A caller may set the same target again and again: if each call restarted the full 960 steps, the
// ramp would keep being put off.
TEST (ParameterRamp, SameTargetDoesNotRestartARunningRamp)
{
    ParameterRamp ramp;
    ramp.setTarget (1.0f, 48000.0f, 20.0f);

    for (int i = 0; i < 100; ++i)
        ramp.getNextValue();

    auto const before = ramp;
    ramp.setTarget (1.0f, 48000.0f, 20.0f);
    EXPECT_EQ (ramp.remaining, before.remaining);
    EXPECT_EQ (ramp.step, before.step);
    EXPECT_EQ (ramp.current, before.current);
}

// A NaN or infinity let into the step would spread to current and stay there, so the whole call is
// ignored and the running ramp goes on.
TEST (ParameterRamp, NonFiniteTargetsLeaveTheRampWhereItWas)
{
    ParameterRamp ramp;
    ramp.setTarget (0.5f, 48000.0f, 20.0f);
    ramp.getNextValue();
    auto const before = ramp;

    for (auto const bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        ramp.setTarget (bad, 48000.0f, 20.0f);
        EXPECT_EQ (ramp.target, before.target);
        EXPECT_EQ (ramp.remaining, before.remaining);
        EXPECT_EQ (ramp.current, before.current);
    }
}

TEST (ParameterRamp, RetargetingMidwayStartsFromWhereItStands)
{
    ParameterRamp ramp;
    ramp.setTarget (1.0f, 48000.0f, 20.0f);

    for (int i = 0; i < 480; ++i)
        ramp.getNextValue();

    EXPECT_NEAR (ramp.current, 0.5f, 1.0e-4f);

    ramp.setTarget (0.0f, 48000.0f, 20.0f);
    // A new target gets the full 20 ms, not the 480 steps that were left.
    EXPECT_EQ (ramp.remaining, 960);

    for (int i = 0; i < 960; ++i)
        ramp.getNextValue();

    EXPECT_EQ (ramp.current, 0.0f);
}

TEST (ParameterRamp, TargetEqualToCurrentStandsAtOnce)
{
    ParameterRamp ramp;
    ramp.setTarget (1.0f, 48000.0f, 20.0f);

    for (int i = 0; i < 960; ++i)
        ramp.getNextValue();

    ramp.setTarget (0.25f, 48000.0f, 20.0f);
    ramp.getNextValue();
    // The ramp still has 959 steps to go here, so this has to stop a moving ramp, not just leave a
    // standing one alone.
    ramp.setTarget (ramp.current, 48000.0f, 20.0f);
    EXPECT_EQ (ramp.remaining, 0);
    EXPECT_EQ (ramp.step, 0.0f);
}

TEST (ParameterRamp, DegenerateRatesStillTakeAtLeastOneStep)
{
    // At 20 ms these rates work out as 0, 0.2, -960 and NaN steps. With a minimum of one, the
    // division by the step count stays defined and the target is reached on the next call.
    for (auto const rate : { 0.0f, 10.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        ParameterRamp ramp;
        ramp.setTarget (0.5f, rate, 20.0f);
        EXPECT_EQ (ramp.remaining, 1) << rate;
        EXPECT_EQ (ramp.getNextValue(), 0.5f) << rate;
    }
}
