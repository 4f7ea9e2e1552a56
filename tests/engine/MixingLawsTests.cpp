/*
 * Pins the gains that MixingLaws returns for decibel conversion, mono panning under a chosen pan
 * law, and stereo balance. Tables fix chosen points, a fine sweep holds the -3 dB law to its
 * formula bit for bit, and level ratios show that a law's decibels really appear at the centre.
 * The functions take plain numbers and need no set-up, so the tests do not depend on each other.
 */
#include "engine/MixingLaws.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

TEST (MixingLaws, DecibelsToGainHasASilenceFloor)
{
    struct Case
    {
        float db;
        float gain;
    };

    // -99.9 dB is about 1.01e-5, ten times the tolerance, so a floor that cut in too early would
    // fail here.
    for (auto const c : { Case{ 0.0f, 1.0f }, Case{ -6.0206f, 0.5f }, Case{ 6.0206f, 2.0f }, Case{ -20.0f, 0.1f },
                          Case{ -99.9f, std::pow (10.0f, -99.9f / 20.0f) }, Case{ -100.0f, 0.0f }, Case{ -120.0f, 0.0f },
                          Case{ -std::numeric_limits<float>::infinity(), 0.0f } })
        EXPECT_NEAR (MixingLaws::decibelsToGain (c.db), c.gain, 1.0e-6f) << c.db;

    // Exact, because the tolerance above would let a tiny leftover gain pass for silence.
    EXPECT_EQ (MixingLaws::decibelsToGain (-100.0f), 0.0f);
    // NaN comes back as NaN instead of being taken for a level below the floor.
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

    // The hard-panned gain, +1.5 dB: 10^(1.5 / 20). Centred, each side gets it times cos(45
    // degrees): 1.1885022 * 0.7071068 = 0.8403980.
    auto const k = 1.1885022f;

    for (auto const c : { Case{ 0.0f, 0.8403980f, 0.8403980f }, Case{ -1.0f, k, 0.0f }, Case{ 1.0f, 0.0f, k },
                          Case{ 1.7f, 0.0f, k }, Case{ -3.0f, k, 0.0f } })
    {
        auto const g = MixingLaws::monoPanGains (c.pan, MixingLaws::monoPanLawDb);
        EXPECT_NEAR (g.left, c.left, 1.0e-6f) << c.pan;
        EXPECT_NEAR (g.right, c.right, 1.0e-6f) << c.pan;
    }

    auto const centre = MixingLaws::monoPanGains (0.0f, -3.0f);
    // The 1.5 dB boost less the 3.01 dB of equal power leaves -1.51 dB at the centre.
    EXPECT_NEAR (20.0f * std::log10 (centre.left), -1.51f, 0.005f);

    // Pan 1.7 is clamped: exactly the same factors as +1.
    auto const over = MixingLaws::monoPanGains (1.7f, -3.0f);
    auto const full = MixingLaws::monoPanGains (1.0f, -3.0f);
    EXPECT_EQ (over.left, full.left);
    EXPECT_EQ (over.right, full.right);
}

TEST (MixingLaws, MonoPanGainsForEveryLawAndPosition)
{
    struct Case
    {
        float law;
        float pan;
        float left;
        float right;
    };

    // Hard-panned: the same level under every law; centred: the law's dB
    // below it (-3 is equal power, -6 equal amplitude).
    auto const k = 1.1885022f;

    // The numbers fit k * cos(theta)^(-law / 3) on the left and the same with sin on the right. At
    // -4.5 and pan -0.5, theta is 22.5 degrees: 0.92388^1.5 * 1.1885022 = 1.0554144.
    for (auto const c : { Case{ -3.0f, -1.0f, k, 0.0f }, Case{ -3.0f, -0.5f, 1.0980329f, 0.4548201f },
                          Case{ -3.0f, 0.0f, 0.8403980f, 0.8403980f }, Case{ -3.0f, 0.5f, 0.4548201f, 1.0980329f },
                          Case{ -3.0f, 1.0f, 0.0f, k }, Case{ -4.5f, -1.0f, k, 0.0f }, Case{ -4.5f, -0.5f, 1.0554144f, 0.2813581f },
                          Case{ -4.5f, 0.0f, 0.7066877f, 0.7066877f }, Case{ -4.5f, 0.5f, 0.2813581f, 1.0554144f },
                          Case{ -4.5f, 1.0f, 0.0f, k }, Case{ -6.0f, -1.0f, k, 0.0f }, Case{ -6.0f, -0.5f, 1.0144501f, 0.1740521f },
                          Case{ -6.0f, 0.0f, 0.5942511f, 0.5942511f }, Case{ -6.0f, 0.5f, 0.1740521f, 1.0144501f },
                          Case{ -6.0f, 1.0f, 0.0f, k } })
    {
        auto const g = MixingLaws::monoPanGains (c.pan, c.law);
        EXPECT_NEAR (g.left, c.left, 1.0e-6f) << c.law << " " << c.pan;
        EXPECT_NEAR (g.right, c.right, 1.0e-6f) << c.law << " " << c.pan;
    }

    for (auto const law : { -3.0f, -4.5f, -6.0f })
    {
        auto const centre = MixingLaws::monoPanGains (0.0f, law);
        auto const hardLeft = MixingLaws::monoPanGains (-1.0f, law);
        // The tolerance covers the laws' round names: half amplitude is -6.02 dB and equal power
        // -3.01 dB.
        EXPECT_NEAR (20.0f * std::log10 (centre.left / hardLeft.left), law, 0.05f) << law;
    }
}

TEST (MixingLaws, TheMinusThreeLawKeepsItsGainsAndNoLawIsLouder)
{
    // The gains every stored session was mixed with until the law acted.
    auto const compensation = std::pow (10.0f, 1.5f / 20.0f);

    // Pan runs from -1.5 to 1.5 in steps of 0.005, so the clamp at both ends is swept too.
    for (int step = -300; step <= 300; ++step)
    {
        auto const pan = static_cast<float> (step) / 200.0f;
        auto const theta = (std::clamp (pan, -1.0f, 1.0f) + 1.0f) * 0.25f * MixingLaws::pi;
        auto const minusThree = MixingLaws::monoPanGains (pan, -3.0f);
        // Compared without a tolerance, so even a reordering of the float operations in
        // monoPanGains may fail here.
        EXPECT_EQ (minusThree.left, std::cos (theta) * compensation) << pan;
        EXPECT_EQ (minusThree.right, std::sin (theta) * compensation) << pan;

        for (auto const law : { -4.5f, -6.0f })
        {
            auto const g = MixingLaws::monoPanGains (pan, law);
            // At hard right the cosine can round to a hair below zero, hence the max with 0. The
            // other laws must still give no negative gain there, as that would flip the polarity.
            EXPECT_TRUE (g.left >= 0.0f && g.left <= std::max (minusThree.left, 0.0f)) << law << " " << pan << " " << g.left;
            EXPECT_TRUE (g.right >= 0.0f && g.right <= minusThree.right) << law << " " << pan << " " << g.right;
        }

        // Equal amplitude: the two sides always add up to the hard-panned level.
        auto const minusSix = MixingLaws::monoPanGains (pan, -6.0f);
        // Squared cosine and sine add up to 1, which leaves just the 1.5 dB boost.
        EXPECT_NEAR (minusSix.left + minusSix.right, compensation, 1.0e-6f) << pan;
    }
}

TEST (MixingLaws, APanLawOutsideThePreferencesRangeActsAsItsNearestEnd)
{
    struct Case
    {
        float law;
        float actsAs;
    };

    // A session file may hold any finite law; 0 or above would take panning away.
    for (auto const c : { Case{ -2.9f, -3.0f }, Case{ 0.0f, -3.0f }, Case{ 3.0f, -3.0f }, Case{ 200.0f, -3.0f },
                          Case{ -6.1f, -6.0f }, Case{ -10.0f, -6.0f }, Case{ -1000.0f, -6.0f } })
    {
        // Off-centre pans are needed: hard-panned gains are the same under every law and could not
        // show which one acted.
        for (auto const pan : { -1.0f, -0.3f, 0.0f, 0.7f, 1.0f })
        {
            auto const g = MixingLaws::monoPanGains (pan, c.law);
            auto const expected = MixingLaws::monoPanGains (pan, c.actsAs);
            EXPECT_EQ (g.left, expected.left) << c.law << " " << pan;
            EXPECT_EQ (g.right, expected.right) << c.law << " " << pan;
        }
    }

    // Within the range the centre follows the law.
    EXPECT_NEAR (20.0f * std::log10 (MixingLaws::monoPanGains (0.0f, -5.0f).left / 1.1885022f), -5.0f, 0.05f);
}

TEST (MixingLaws, StereoBalanceAttenuatesOnlyTheFarSide)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };

    // The far side falls linearly as 1 - |pan| while the near side stays at 1: pan 0.5 gives left
    // 0.5, right 1. Pan 2 must clamp, as 1 - 2 would give a negative gain.
    for (auto const c : { Case{ 0.0f, 1.0f, 1.0f }, Case{ -0.5f, 1.0f, 0.5f }, Case{ 0.5f, 0.5f, 1.0f }, Case{ 1.0f, 0.0f, 1.0f },
                          Case{ -1.0f, 1.0f, 0.0f }, Case{ 2.0f, 0.0f, 1.0f }, Case{ -2.0f, 1.0f, 0.0f } })
    {
        auto const g = MixingLaws::stereoBalanceGains (c.pan);
        EXPECT_EQ (g.left, c.left) << c.pan;
        EXPECT_EQ (g.right, c.right) << c.pan;
    }
}
