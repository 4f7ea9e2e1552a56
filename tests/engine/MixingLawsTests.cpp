#include "engine/MixingLaws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (MixingLaws, DecibelsToGainHasASilenceFloor)
{
    struct Case
    {
        float db;
        float gain;
    };

    for (auto const c : { Case{ 0.0f, 1.0f }, Case{ -6.0206f, 0.5f }, Case{ 6.0206f, 2.0f }, Case{ -20.0f, 0.1f },
                          Case{ -99.9f, std::pow (10.0f, -99.9f / 20.0f) }, Case{ -100.0f, 0.0f }, Case{ -120.0f, 0.0f },
                          Case{ -std::numeric_limits<float>::infinity(), 0.0f } })
        EXPECT_NEAR (MixingLaws::decibelsToGain (c.db), c.gain, 1.0e-6f) << c.db;

    EXPECT_EQ (MixingLaws::decibelsToGain (-100.0f), 0.0f);
    EXPECT_TRUE (std::isnan (MixingLaws::decibelsToGain (std::numeric_limits<float>::quiet_NaN())));
}

TEST (MixingLaws, MonoPanUsesTheMinusThreeDecibelLaw)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };

    auto const k = 1.1885022f;

    for (auto const c : { Case{ 0.0f, 0.8403980f, 0.8403980f }, Case{ -1.0f, k, 0.0f }, Case{ 1.0f, 0.0f, k },
                          Case{ 1.7f, 0.0f, k }, Case{ -3.0f, k, 0.0f } })
    {
        auto const g = MixingLaws::monoPanGains (c.pan, MixingLaws::monoPanLawDb);
        EXPECT_NEAR (g.left, c.left, 1.0e-6f) << c.pan;
        EXPECT_NEAR (g.right, c.right, 1.0e-6f) << c.pan;
    }

    auto const centre = MixingLaws::monoPanGains (0.0f, -3.0f);
    EXPECT_NEAR (20.0f * std::log10 (centre.left), -1.51f, 0.005f);

    // Pan 1.7 is clamped: exactly the same factors as +1.
    auto const over = MixingLaws::monoPanGains (1.7f, -3.0f);
    auto const full = MixingLaws::monoPanGains (1.0f, -3.0f);
    EXPECT_EQ (over.left, full.left);
    EXPECT_EQ (over.right, full.right);
}

TEST (MixingLaws, MonoPanCompensationFollowsTheLawValue)
{
    EXPECT_NEAR (MixingLaws::monoPanGains (-1.0f, -6.0f).left, std::pow (10.0f, 3.0f / 20.0f), 1.0e-6f);
    EXPECT_NEAR (MixingLaws::monoPanGains (-1.0f, 0.0f).left, 1.0f, 1.0e-6f);
    EXPECT_EQ (MixingLaws::monoPanGains (-1.0f, 200.0f).left, 0.0f);
}

TEST (MixingLaws, StereoBalanceAttenuatesOnlyTheFarSide)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };

    for (auto const c : { Case{ 0.0f, 1.0f, 1.0f }, Case{ -0.5f, 1.0f, 0.5f }, Case{ 0.5f, 0.5f, 1.0f }, Case{ 1.0f, 0.0f, 1.0f },
                          Case{ -1.0f, 1.0f, 0.0f }, Case{ 2.0f, 0.0f, 1.0f }, Case{ -2.0f, 1.0f, 0.0f } })
    {
        auto const g = MixingLaws::stereoBalanceGains (c.pan);
        EXPECT_EQ (g.left, c.left) << c.pan;
        EXPECT_EQ (g.right, c.right) << c.pan;
    }
}
