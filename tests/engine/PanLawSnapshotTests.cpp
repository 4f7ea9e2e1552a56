#include "EngineTestRig.h"

#include "engine/MixingLaws.h"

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
