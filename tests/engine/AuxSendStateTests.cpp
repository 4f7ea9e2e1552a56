/*
 * Checks that syncAuxSendStates keeps a list of per-send runtime states in line with a channel's
 * auxSends. Each test syncs an empty list first, then reads ids and gain ramps by index; the first
 * also removes and adds sends between syncs, to see that surviving entries keep their ramps.
 */
#include "engine/AuxSendState.h"
#include "model/ChannelConfig.h"

#include <gtest/gtest.h>

TEST (AuxSendState, FollowsTheChannelsSendsByPositionAndKeepsSurvivingRamps)
{
    Okari::ChannelConfig channel ("ch", "Channel", 0, 0);

    for (auto const* target : { "aux_a", "aux_b", "aux_c" })
        channel.addAuxSend (target);

    std::vector<AuxSendState> states;
    syncAuxSendStates (channel, states);
    ASSERT_EQ (states.size(), 3u);
    EXPECT_EQ (states[0].auxChannelId, "aux_a");
    EXPECT_EQ (states[2].auxChannelId, "aux_c");

    // 20 ms at 48000 Hz is 960 samples, the count still expected after the next sync; rebuilding
    // the states would lose it.
    states[0].gainRamp.setTarget (1.0f, 48000.0f, 20.0f);
    states[1].gainRamp.current = 0.25f;

    channel.auxSends.pop_back();
    syncAuxSendStates (channel, states);
    ASSERT_EQ (states.size(), 2u);
    EXPECT_EQ (states[0].gainRamp.remaining, 960);
    EXPECT_EQ (states[1].gainRamp.current, 0.25f);

    channel.addAuxSend ("aux_d");
    syncAuxSendStates (channel, states);
    ASSERT_EQ (states.size(), 3u);
    EXPECT_EQ (states[2].auxChannelId, "aux_d");
    EXPECT_EQ (states[2].gainRamp.current, 0.0f);
    EXPECT_EQ (states[2].gainRamp.target, 0.0f);
    EXPECT_EQ (states[2].gainRamp.remaining, 0);
}

TEST (AuxSendState, EmptySendEntriesKeepTheirPositionAndAnEmptyId)
{
    Okari::ChannelConfig channel ("ch", "Channel", 1, 0);
    channel.addAuxSend ("aux_a");
    // The null entry pushes aux_a to index 1, so a sync that skipped nulls would misplace it.
    channel.auxSends.insert (channel.auxSends.begin(), nullptr);

    std::vector<AuxSendState> states;
    syncAuxSendStates (channel, states);
    ASSERT_EQ (states.size(), 2u);
    EXPECT_EQ (states[0].auxChannelId, "");
    EXPECT_EQ (states[1].auxChannelId, "aux_a");
}
