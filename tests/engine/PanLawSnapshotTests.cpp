/*
 * Follows the pan law from the session's settings into the mixed signal. Each test builds a
 * MixerRig, writes panLaw into the rig's session, rebuilds, feeds constant inputs and reads the
 * output once the ramps have passed. The order matters: the law takes effect through the rebuild,
 * and the frames must run after it.
 */
#include "EngineTestRig.h"

#include "engine/MixingLaws.h"

#include <cmath>

using namespace EngineTest;

namespace
{
    Okari::SessionConfig oneMonoChannel()
    {
        Okari::SessionConfig session;
        session.mixers.push_back (makeMixer ("m", { makeChannel ("mono", 0) }));
        return session;
    }
} // namespace

TEST (PanLawSnapshot, MonoChannelsMixWithTheSessionsPanLawFromTheLastRebuild)
{
    MixerRig rig (oneMonoChannel());
    rig.setInput ("mono", 1.0f);
    // Twice the ramp length, so the sample read below carries the settled gain. With an input of 1
    // the output is the gain itself.
    rig.runFrames (2 * rampFrames);
    auto const minusThree = MixingLaws::monoPanGains (0.0f, -3.0f);
    EXPECT_NEAR (leftAt (rig.channelOutput ("mono"), 511), minusThree.left, 1.0e-6f);

    // The audio thread reads the law from the snapshot, so it changes at the rebuild.
    for (auto const law : { -4.5f, -6.0f, -3.0f })
    {
        rig.session().panLaw = law;
        rig.rebuild();
        EXPECT_EQ (rig.snapshot().mixers[0].panLawDb, law);
        rig.setInput ("mono", 1.0f);
        rig.runFrames (2 * rampFrames);

        auto const expected = MixingLaws::monoPanGains (0.0f, law);
        EXPECT_NEAR (leftAt (rig.channelOutput ("mono"), 511), expected.left, 1.0e-6f) << law;
        EXPECT_NEAR (rightAt (rig.channelOutput ("mono"), 511), expected.right, 1.0e-6f) << law;
    }
}

TEST (PanLawSnapshot, ACentredMonoChannelSitsTheLawsDecibelsBelowAHardPannedOne)
{
    // One channel per mixer keeps the two signals apart, so their levels can be compared bus
    // against bus.
    Okari::SessionConfig session;
    session.mixers.push_back (makeMixer ("centred", { makeChannel ("centre", 0) }));
    session.mixers.push_back (makeMixer ("hard", { makeChannel ("left", 0) }));
    session.mixers[1]->channels[0]->pan = -1.0f;
    MixerRig rig (session);

    // What -3 mixes is pinned; every law keeps the hard-panned level.
    auto const hardLevel = 0.5f * 1.1885022f;
    float centreAtMinusThree = 0.0f;

    for (auto const law : { -3.0f, -4.5f, -6.0f })
    {
        rig.session().panLaw = law;
        rig.rebuild();
        rig.setInput ("centre", 0.5f);
        rig.setInput ("left", 0.5f);
        rig.runFrames (2 * rampFrames);

        auto const centre = leftAt (rig.bus (0).data(), 511);
        auto const hardLeft = leftAt (rig.bus (1).data(), 511);
        EXPECT_NEAR (hardLeft, hardLevel, 1.0e-6f) << law;
        EXPECT_EQ (rightAt (rig.bus (1).data(), 511), 0.0f) << law;
        EXPECT_EQ (rightAt (rig.bus (0).data(), 511), centre) << law;
        // Under -3 this is 0.4201990 against 0.5942511, or -3.01 dB.
        EXPECT_NEAR (20.0f * std::log10 (centre / hardLeft), law, 0.05f) << law;

        // The exact comparison holds because law is a copy of the same literal.
        if (law == -3.0f)
            centreAtMinusThree = centre;
    }

    EXPECT_NEAR (centreAtMinusThree, 0.5f * 0.8403980f, 1.0e-6f);
}
