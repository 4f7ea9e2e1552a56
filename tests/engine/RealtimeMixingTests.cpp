/*
 * Mixes a large session under a RealtimeGuard, which reports allocations and locks made while it
 * is in scope. The session, the plug-ins and the inputs are set up before the first guarded block,
 * so what they allocate does not count. Checks on buses, plug-in calls and meters follow, since a
 * mix that did nothing would also pass the guard.
 */
#include "EngineTestRig.h"
#include "FakePluginSlots.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

using namespace EngineTest;

namespace
{
    constexpr int mixerCount = 4;
    constexpr int channelsPerMixer = 32;
    constexpr int auxPerMixer = 4;

    /** Four mixers of 32 channels: 28 regular (mono and stereo alternating)
        sending to 4 aux channels at every tap, with a solo in one mixer and
        one mixer's bus feeding another's channel. */
    Okari::SessionConfig largeSession()
    {
        Okari::SessionConfig session;

        for (int m = 0; m < mixerCount; ++m)
        {
            auto const prefix = "m" + std::to_string (m) + "_";
            std::vector<std::shared_ptr<Okari::ChannelConfig>> channels;

            // The aux channels come first, so positions 0 to 3 are aux and regular channel c sits
            // at position 4 + c.
            for (int a = 0; a < auxPerMixer; ++a)
                channels.push_back (makeChannel (prefix + "aux" + std::to_string (a), a % 2, 1));

            for (int c = 0; c < channelsPerMixer - auxPerMixer; ++c)
                channels.push_back (makeChannel (prefix + "ch" + std::to_string (c), c % 2));

            auto mixer = makeMixer ("mixer" + std::to_string (m), channels);

            for (auto& channel : mixer->channels)
            {
                channel->gainDb = -3.0f;
                channel->pan = 0.3f;

                // Sends 0 and 2 use tap 0, sends 1 and 3 tap 1. Send 3 is off, so the mix meets a
                // disabled send as well.
                for (std::size_t s = 0; s < channel->auxSends.size(); ++s)
                {
                    channel->auxSends[s]->sendLevel = -6.0f;
                    channel->auxSends[s]->tapPoint = static_cast<int> (s % 2);
                    channel->auxSends[s]->sendEnabled = s != 3;
                }
            }

            mixer->mainBusGainDb = -1.0f;
            session.mixers.push_back (mixer);
        }

        // Position 7 is the regular channel m1_ch3.
        session.mixers[1]->channels[7]->solo = true;
        addRoute (session, 2, "mixer0", 0, 0, "m3_ch1", 1);
        return session;
    }
} // namespace

TEST (RealtimeMixing, MixingALargeSessionNeitherAllocatesNorLocks)
{
    MixerRig rig (largeSession(), 256);

    // Plug-ins in every kind of chain of one mixer.
    FakePluginSlots plugins;
    // Mixer 2 has no solo and is at neither end of the route between mixers. The chain processor
    // and the config chain given to each insert must belong to the same position.
    auto& mixer = *rig.session().mixers[2];
    plugins.insert (*rig.manager.getChannelPreFaderChain (2, 5), mixer.channels[5]->preFaderInserts, 0.9f);
    plugins.insert (*rig.manager.getChannelPostFaderChain (2, 6), mixer.channels[6]->postFaderInserts, 0.9f);
    plugins.insert (*rig.manager.getMainBusPreChain (2), mixer.mainBusPreChain, 0.9f);
    auto* busPost = plugins.insert (*rig.manager.getMainBusPostChain (2), mixer.mainBusPostChain, 0.9f);

    for (auto const& mixer : rig.snapshot().mixers)
        for (auto const& channel : mixer.channels)
            if (channel.role == 0)
                rig.setInput (channel.id, 0.25f, -0.125f);

    for (int block = 0; block < 6; ++block)
    {
        // A fresh guard per block names the block that failed. No block runs unguarded first, so
        // work put off until the first block is caught too.
        OkariTest::RealtimeGuard guard;
        rig.run (256);
        ASSERT_TRUE (guard.isClean()) << "block " << block << ": " << guard.describe();
    }

    // The mixing did run: buses carry signal, plug-ins ran and meters moved.
    EXPECT_EQ (busPost->processCalls.load(), 6);
    for (std::size_t m = 0; m < mixerCount; ++m)
        EXPECT_NE (rig.bus (m)[511], 0.0f) << m;

    EXPECT_GT (rig.channelRuntime ("m2_ch4").outputMeterLeft.peakDb.load(), -100.0f);
    // Movement on an aux channel's input meter shows that the sends were mixed.
    EXPECT_GT (rig.channelRuntime ("m0_aux1").inputMeterLeft.peakDb.load(), -100.0f);
}
