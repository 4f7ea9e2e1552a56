/*
 * Pins down how mixers and channel strips are built, joined and copied. Channels come from a small
 * factory and enter a mixer through addChannel or addNewChannels. The tests then read the public
 * fields to see the side effects, such as the parent id set on entry and the sends that appear
 * between regular and aux channels. Cloning is checked field by field, because part of the state
 * is carried over and part starts afresh. The last test feeds equal input to both ways of adding
 * and compares the results.
 */
#include "model/MixerConfig.h"

#include <gtest/gtest.h>

#include <regex>

using Okari::AuxSend;
using Okari::ChannelConfig;
using Okari::InsertChain;
using Okari::MixerConfig;

namespace
{
    // Two calls with the same id give distinct objects that clash by id alone, which the duplicate
    // tests rely on. No parent mixer is passed, so a parent seen later was set by the mixer.
    std::shared_ptr<ChannelConfig> makeChannel (const std::string& id, std::int32_t kind = ChannelConfig::Regular)
    {
        return std::make_shared<ChannelConfig> (id, "Name " + id, ChannelConfig::Mono, kind);
    }
} // namespace

TEST (MixerConfig, ConstructorsBuildTheMainBusChains)
{
    MixerConfig mixer ("mx_a", "Front");
    EXPECT_EQ (mixer.name, "Front");
    // Chain ids are the owner's id plus a suffix, and the bus suffix differs from the channel one:
    // "mx_a" gives "mx_a_bus_pre", while "ch_9" below gives "ch_9_pre".
    EXPECT_EQ (mixer.mainBusPreChain->id, "mx_a_bus_pre");
    EXPECT_EQ (mixer.mainBusPreChain->chainType, InsertChain::PreFader);
    EXPECT_EQ (mixer.mainBusPostChain->id, "mx_a_bus_post");
    EXPECT_EQ (mixer.mainBusPostChain->chainType, InsertChain::PostFader);
    // A bus chain belongs to no channel, so its parent stays empty even though the mixer has an
    // id.
    EXPECT_TRUE (mixer.mainBusPreChain->parentChannelId.empty());
    EXPECT_EQ (mixer.mainBusGainDb.load(), 0.0f);
    EXPECT_FALSE (mixer.mainBusMute.load());

    // Default construction still creates both chains, but with an empty id rather than a bare
    // suffix such as "_bus_pre".
    MixerConfig unnamed;
    EXPECT_TRUE (unnamed.id.empty());
    EXPECT_EQ (unnamed.name, "Mixer");
    ASSERT_NE (unnamed.mainBusPreChain, nullptr);
    EXPECT_TRUE (unnamed.mainBusPreChain->id.empty());
    EXPECT_EQ (unnamed.mainBusPostChain->chainType, InsertChain::PostFader);

    ChannelConfig channel ("ch_9", "Vox", ChannelConfig::Stereo, ChannelConfig::Regular);
    EXPECT_EQ (channel.preFaderInserts->id, "ch_9_pre");
    EXPECT_EQ (channel.preFaderInserts->parentChannelId, "ch_9");
    EXPECT_EQ (channel.postFaderInserts->id, "ch_9_post");
    EXPECT_EQ (channel.postFaderInserts->chainType, InsertChain::PostFader);
    // -100 dB is the resting value of a new meter. The clone test uses the same number to tell a
    // fresh meter from a copied one.
    EXPECT_EQ (channel.meter.peakDb.load(), -100.0f);

    ChannelConfig blank;
    EXPECT_EQ (blank.name, "Channel");
    EXPECT_EQ (blank.channelType, 0);
    EXPECT_EQ (blank.channelKind, 0);
    EXPECT_TRUE (blank.preFaderInserts->id.empty());
    EXPECT_TRUE (blank.postFaderInserts->parentChannelId.empty());
}

TEST (MixerConfig, AddChannelRefusesDuplicatesAndNull)
{
    MixerConfig mixer ("mx_a", "A");
    EXPECT_FALSE (mixer.addChannel (nullptr));
    ASSERT_TRUE (mixer.addChannel (makeChannel ("ch_1")));
    EXPECT_EQ (mixer.channels.front()->parentMixerId, "mx_a");

    // The duplicate gets a foreign parent first, so an add that stamped the mixer id on it before
    // refusing would show. A refusal must leave both the list and the rejected object as they
    // were.
    auto duplicate = makeChannel ("ch_1");
    duplicate->parentMixerId = "elsewhere";
    EXPECT_FALSE (mixer.addChannel (duplicate));
    EXPECT_EQ (mixer.channels.size(), 1u);
    EXPECT_EQ (duplicate->parentMixerId, "elsewhere");

    // Lookups compare exactly.
    EXPECT_EQ (mixer.findChannel ("CH_1"), nullptr);
    EXPECT_EQ (mixer.findChannel ("ch_1"), mixer.channels.front());
    // With one channel, index 1 is just past the end and gives null instead of reading outside the
    // list.
    EXPECT_EQ (mixer.getChannel (1), nullptr);
    EXPECT_EQ (mixer.getChannel (0), mixer.channels.front());
}

// Sends are made from both directions: a new aux gives the regular channels already present a send
// to it, and a new regular channel gets one for each aux already present.
TEST (MixerConfig, AuxSendsFollowTheAuxChannels)
{
    MixerConfig mixer ("mx", "M");

    for (auto const* id : { "r1", "r2", "r3" })
        mixer.addChannel (makeChannel (id));

    ASSERT_TRUE (mixer.addChannel (makeChannel ("aux1", ChannelConfig::Aux)));

    for (int i = 0; i < 3; ++i)
    {
        auto const& channel = mixer.channels[static_cast<size_t> (i)];
        ASSERT_EQ (channel->auxSends.size(), 1u) << channel->id;
        auto const& send = channel->auxSends.front();
        EXPECT_EQ (send->targetAuxId, "aux1");
        // A new send is enabled but sits at the silent level, so the path exists before anyone
        // raises it.
        EXPECT_EQ (send->sendLevel.load(), -100.0f);
        EXPECT_TRUE (send->sendEnabled.load());
        EXPECT_EQ (send->tapPoint.load(), AuxSend::PreFader);
        EXPECT_TRUE (std::regex_match (send->sendId, std::regex ("^send_[0-9a-f]{32}$"))) << send->sendId;
    }

    // Both sends target aux1, so an id derived from the target would collide here.
    EXPECT_NE (mixer.channels[0]->auxSends.front()->sendId, mixer.channels[1]->auxSends.front()->sendId);

    mixer.addChannel (makeChannel ("aux2", ChannelConfig::Aux));
    ASSERT_TRUE (mixer.addChannel (makeChannel ("r4")));

    // r4 arrives after both auxes and gets its sends in the order they were added. r1 reaches the
    // same count the other way, one send for each aux that came after it.
    auto const r4 = mixer.findChannel ("r4");
    ASSERT_EQ (r4->auxSends.size(), 2u);
    EXPECT_EQ (r4->auxSends[0]->targetAuxId, "aux1");
    EXPECT_EQ (r4->auxSends[1]->targetAuxId, "aux2");
    EXPECT_EQ (mixer.findChannel ("r1")->auxSends.size(), 2u);
    EXPECT_TRUE (mixer.findChannel ("aux1")->auxSends.empty());
    EXPECT_TRUE (mixer.findChannel ("aux2")->auxSends.empty());

    auto const auxes = mixer.getAuxChannels();
    ASSERT_EQ (auxes.size(), 2u);
    EXPECT_EQ (auxes[0]->id, "aux1");
    EXPECT_EQ (auxes[1]->id, "aux2");
}

TEST (ChannelConfig, AddAuxSendOncePerTarget)
{
    ChannelConfig channel ("c", "C", ChannelConfig::Mono, ChannelConfig::Regular);
    // The result is the stored send itself, as the findAuxSend comparison shows. Null means that
    // the target already has one, and the list is left alone.
    auto const first = channel.addAuxSend ("aux");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (channel.addAuxSend ("aux"), nullptr);
    EXPECT_EQ (channel.auxSends.size(), 1u);
    EXPECT_EQ (channel.findAuxSend ("aux"), first);
    EXPECT_EQ (channel.findAuxSend ("AUX"), nullptr);
    channel.clearAuxSends();
    EXPECT_TRUE (channel.auxSends.empty());
}

TEST (ChannelConfig, CloneCopiesTheStripButNotItsSendsOrMeter)
{
    ChannelConfig source ("ch_src", "Guitar", ChannelConfig::Stereo, ChannelConfig::Aux);
    source.channelColour = "ff2ecc71";
    source.gainDb = -7.5f;
    source.pan = 0.25f;
    source.mute = true;
    source.solo = true;
    source.inputSourceId = "hw_in_3";
    source.inputChannelIndex = 1;
    source.parentMixerId = "mx_old";
    // The send and the meter reading are planted here so that their absence in the copy proves
    // something. With an untouched source those checks would pass even if clone copied both.
    source.addAuxSend ("aux");
    source.meter.peakDb = -3.0f;
    auto slot = std::make_shared<Okari::PluginSlot> ("s", 0);
    slot->description.name = "EQ";
    source.preFaderInserts->addSlot (slot);

    auto const copy = source.clone ("ch_new", "mx_new");
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->id, "ch_new");
    EXPECT_EQ (copy->name, "Guitar");
    EXPECT_EQ (copy->channelColour, "ff2ecc71");
    EXPECT_EQ (copy->channelType, ChannelConfig::Stereo);
    EXPECT_EQ (copy->channelKind, ChannelConfig::Aux);
    EXPECT_EQ (copy->gainDb.load(), -7.5f);
    EXPECT_EQ (copy->pan.load(), 0.25f);
    EXPECT_TRUE (copy->mute.load());
    EXPECT_TRUE (copy->solo.load());
    EXPECT_EQ (copy->inputSourceId, "hw_in_3");
    EXPECT_EQ (copy->inputChannelIndex, 1);
    EXPECT_EQ (copy->parentMixerId, "mx_new");
    EXPECT_TRUE (copy->auxSends.empty());
    EXPECT_EQ (copy->meter.peakDb.load(), -100.0f);

    // Copied chains get new ids starting with "chain_", not the "ch_new_pre" form the constructor
    // gives. Searching back from position 0 can match at the start alone, so this is a prefix
    // test.
    for (auto const& chain : { copy->preFaderInserts, copy->postFaderInserts })
    {
        EXPECT_EQ (chain->id.rfind ("chain_", 0), 0u) << chain->id;
        EXPECT_EQ (chain->parentChannelId, "ch_new");
    }

    EXPECT_EQ (copy->postFaderInserts->chainType, InsertChain::PostFader);
    ASSERT_EQ (copy->preFaderInserts->getNumSlots(), 1u);
    // The slot object is new while its description is carried over, so the two channels do not
    // share one slot.
    EXPECT_NE (copy->preFaderInserts->getSlot (0), slot);
    EXPECT_EQ (copy->preFaderInserts->getSlot (0)->description.name, "EQ");
    // The slots keep the source channel as their parent.
    EXPECT_EQ (copy->preFaderInserts->getSlot (0)->parentChannelId, "ch_src");

    // A channel without chains hands the clone the unnamed default chains.
    source.postFaderInserts.reset();
    // Unlike a copied chain, the default one has neither a "chain_" id nor the new channel as its
    // parent, but it is not null.
    auto const partial = source.clone ("ch_p", "mx");
    ASSERT_NE (partial->postFaderInserts, nullptr);
    EXPECT_TRUE (partial->postFaderInserts->id.empty());
    EXPECT_TRUE (partial->postFaderInserts->parentChannelId.empty());
}

TEST (ChannelConfig, SharedInstancesAreAlignedForTheirMeter)
{
    static_assert (alignof (ChannelConfig) == 64);

    // alignof describes the type alone. make_shared puts the object inside a larger block, so the
    // real addresses are checked too, and the meter needs an offset that is a multiple of 64 as
    // well.
    for (int i = 0; i < 16; ++i)
    {
        auto const channel = std::make_shared<ChannelConfig>();
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (channel.get()) % 64, 0u);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (&channel->meter) % 64, 0u);
    }
}

// Adding many channels at once gives exactly what adding them one by one
// gives: the same channels, parents and sends, the first of a repeated id.
TEST (MixerConfig, AddingChannelsTogetherMatchesAddingThemOneByOne)
{
    // Regular channels stand both before and after auxes, so one batch needs sends in both
    // directions. c1 is an aux here and is repeated as a regular channel, which shows later which
    // of the two was kept.
    auto const kinds = std::vector<std::int32_t>{ ChannelConfig::Regular, ChannelConfig::Aux, ChannelConfig::Regular, ChannelConfig::Aux,
                                                  ChannelConfig::Aux, ChannelConfig::Regular };
    // Builds new objects for each mixer, because adding a channel writes its parent and its sends.
    auto makeAll = [&kinds]
    {
        std::vector<std::shared_ptr<ChannelConfig>> channels;
        for (size_t i = 0; i < kinds.size(); ++i)
            channels.push_back (makeChannel ("c" + std::to_string (i), kinds[i]));
        channels.push_back (makeChannel ("c1", ChannelConfig::Regular)); // repeated id
        channels.push_back (nullptr);
        return channels;
    };

    MixerConfig single ("m", "M");
    // An aux from before the batch checks that channels in the batch are also joined to what was
    // already there.
    single.addChannel (makeChannel ("early_aux", ChannelConfig::Aux));
    for (auto const& channel : makeAll())
        single.addChannel (channel);

    MixerConfig together ("m", "M");
    together.addChannel (makeChannel ("early_aux", ChannelConfig::Aux));
    together.addNewChannels (makeAll());

    ASSERT_EQ (together.channels.size(), single.channels.size());
    // The fixed number catches both mixers going wrong in the same way: early_aux plus c0 to c5
    // make 7, as the repeat and the null fall away.
    ASSERT_EQ (together.channels.size(), 7u);

    for (size_t i = 0; i < single.channels.size(); ++i)
    {
        auto const& a = *single.channels[i];
        auto const& b = *together.channels[i];
        EXPECT_EQ (b.id, a.id);
        EXPECT_EQ (b.channelKind, a.channelKind);
        EXPECT_EQ (b.parentMixerId, "m");
        ASSERT_EQ (b.auxSends.size(), a.auxSends.size()) << a.id;

        // Compared by position, so the order counts too. The auxes are early_aux, c1, c3 and c4,
        // which gives c0, c2 and c5 four sends each. Send ids are left out because they are
        // generated anew for each mixer.
        for (size_t s = 0; s < a.auxSends.size(); ++s)
        {
            EXPECT_EQ (b.auxSends[s]->targetAuxId, a.auxSends[s]->targetAuxId);
            EXPECT_EQ (b.auxSends[s]->sendLevel.load(), AuxSend::silentLevelDb);
            EXPECT_EQ (b.auxSends[s]->tapPoint.load(), AuxSend::PreFader);
        }
    }

    EXPECT_EQ (together.findChannel ("c1")->channelKind, ChannelConfig::Aux);
}
