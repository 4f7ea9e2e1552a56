/*
 * Checks how an edited session tree is read back into a session whose records already exist. Each
 * test starts with a tree built from the session, edits nodes, calls rebuildSessionFromTree and
 * then looks at the records. Addresses are compared as well as values: a record whose id still
 * matches is expected to be updated in place, and otherwise a new object takes its place. Pointers
 * and counters to compare against are therefore taken before the rebuild.
 */
#include "model/SessionTreeTestSupport.h"

#include <gtest/gtest.h>

using namespace SessionTreeTestSupport;

namespace
{
    // Everything a rebuild is meant to keep when the tree still names it.
    struct RecordAddresses
    {
        // Walks the session in a fixed order, mixer by mixer and channel by channel, so two
        // snapshots can be compared element by element. For a list it notes the address of the
        // vector's buffer, which stays the same when values are written through the elements but
        // normally changes when a newly built vector is assigned.
        explicit RecordAddresses (const Okari::SessionConfig& session)
        {
            lists.push_back (session.mixers.data());

            for (const auto& mixer : session.mixers)
            {
                records.push_back (mixer.get());
                records.push_back (mixer->mainBusPreChain.get());
                records.push_back (mixer->mainBusPostChain.get());
                lists.push_back (mixer->channels.data());
                addChain (*mixer->mainBusPreChain);

                for (const auto& channel : mixer->channels)
                {
                    records.push_back (channel.get());
                    records.push_back (channel->preFaderInserts.get());
                    records.push_back (channel->postFaderInserts.get());
                    lists.push_back (channel->auxSends.data());
                    addChain (*channel->preFaderInserts);
                    addChain (*channel->postFaderInserts);

                    for (const auto& send : channel->auxSends)
                        records.push_back (send.get());
                }
            }
        }

        // The counter is stored as a value, so a chain that keeps its address but was marked as
        // changed still shows up as a difference.
        void addChain (const Okari::InsertChain& chain)
        {
            lists.push_back (chain.slots.data());
            counters.push_back (chain.getChangeCounter());

            for (const auto& slot : chain.slots)
                records.push_back (slot.get());
        }

        std::vector<const void*> records, lists;
        std::vector<std::int64_t> counters;
    };

    struct Fixture : ::testing::Test
    {
        Fixture()
        {
            tree.buildTreeFromSession (session);
        }

        Okari::SessionConfig session = makeRichSession();
        SessionTree tree{ nullptr };
    };

    using SessionTreeRebuild = Fixture;

    // With no edits in between, a rebuild must change nothing: same records, same list buffers,
    // same counters and not one tree notification. The listener is attached after the build, so it
    // hears the rebuild alone.
    TEST_F (SessionTreeRebuild, BuildThenRebuildKeepsEveryRecordListAndCounterAndTouchesNoTree)
    {
        auto defaultSession = Okari::createDefaultSession();

        for (auto* subject : { &defaultSession, &session })
        {
            SessionTree own (nullptr);
            own.buildTreeFromSession (*subject);
            RecordAddresses before (*subject);
            auto const routes = &subject->routing.connections.front();
            auto const name = subject->sessionName;

            TreeChangeCounter listener (own.root);
            own.rebuildSessionFromTree (*subject);
            RecordAddresses after (*subject);

            EXPECT_TRUE (listener.events.empty());
            EXPECT_EQ (before.records, after.records);
            EXPECT_EQ (before.lists, after.lists);
            EXPECT_EQ (before.counters, after.counters);
            EXPECT_EQ (&subject->routing.connections.front(), routes);
            EXPECT_EQ (subject->sessionName, name);
        }
    }

    // The new values differ from those the session starts with, so a skipped write would fail: the
    // vocal's gain goes from -6 to 4.5, its pan from 0.25 to -1 and its mute from on to off.
    TEST_F (SessionTreeRebuild, LiveValuesReachTheRecordsAtomics)
    {
        RecordAddresses before (session);
        auto vocal = tree.getChannelTree (0, 0);
        vocal.setProperty (IDs::gainDb, 4.5, nullptr);
        vocal.setProperty (IDs::pan, -1.0, nullptr);
        vocal.setProperty (IDs::mute, false, nullptr);
        vocal.setProperty (IDs::solo, true, nullptr);
        tree.getMainBusTree (0).setProperty (IDs::mainBusGainDb, -9.0, nullptr);
        tree.findAuxSendTree (0, 0, "ch_reverb").setProperty (IDs::sendLevel, -3.0, nullptr);
        // The send starts with tap point 2, so the expected 1 shows that this text was read and,
        // because of its case, not taken for "pre".
        tree.findAuxSendTree (0, 0, "ch_reverb").setProperty (IDs::tapPoint, "PRE", nullptr);
        tree.findAuxSendTree (0, 1, "ch_reverb").setProperty (IDs::sendEnabled, false, nullptr);
        tree.getRoutingTree().getChild (0).setProperty (IDs::gainDb, -20.0, nullptr);
        tree.getRoutingTree().getChild (1).setProperty (IDs::enabled, true, nullptr);
        auto const firstRoute = &session.routing.connections.front();

        tree.rebuildSessionFromTree (session);

        auto const& mixer = *session.mixers[0];
        auto const& channel = *mixer.channels[0];
        EXPECT_EQ (channel.gainDb.load(), 4.5f);
        EXPECT_EQ (channel.pan.load(), -1.0f);
        EXPECT_FALSE (channel.mute.load());
        EXPECT_TRUE (channel.solo.load());
        EXPECT_EQ (mixer.channels[1]->gainDb.load(), 0.0f);
        EXPECT_EQ (mixer.mainBusGainDb.load(), -9.0f);
        EXPECT_EQ (channel.findAuxSend ("ch_reverb")->sendLevel.load(), -3.0f);
        EXPECT_EQ (channel.findAuxSend ("ch_reverb")->tapPoint.load(), 1); // only exactly "pre" is pre-fader
        EXPECT_FALSE (mixer.channels[1]->findAuxSend ("ch_reverb")->sendEnabled.load());

        // Routes whose endpoints did not change keep their objects.
        EXPECT_EQ (&session.routing.connections.front(), firstRoute);
        EXPECT_EQ (session.routing.connections[0].gainDb.load(), -20.0f);
        EXPECT_TRUE (session.routing.connections[1].enabled.load());

        RecordAddresses after (session);
        EXPECT_EQ (before.records, after.records);
        EXPECT_EQ (before.lists, after.lists);
    }

    // When a property is gone, the rebuild writes a default and does not leave the old value
    // standing. The guitar starts with its own name and with solo on, and ends as "Channel" with
    // solo off.
    TEST_F (SessionTreeRebuild, PlainFieldsAndTheirDefaultsAreRead)
    {
        session.activeMixerIndex = 1;
        tree.root.removeProperty (IDs::name, nullptr);
        auto mixerNode = tree.getMixerTree (0);
        mixerNode.setProperty (IDs::name, "Renamed", nullptr);
        mixerNode.setProperty (IDs::mixerColour, "ff999999", nullptr);
        auto guitar = tree.getChannelTree (0, 1);

        for (auto const* id : { "name", "gainDb", "pan", "mute", "solo", "inputSourceId", "channelType", "channelKind", "channelColour" })
            guitar.removeProperty (id, nullptr);

        // The vocal starts as type 1; ending at 0 shows that the capitalised text was not
        // recognised and the fallback was used.
        tree.getChannelTree (0, 0).setProperty (IDs::channelType, "Stereo", nullptr);
        tree.rebuildSessionFromTree (session);

        EXPECT_EQ (session.sessionName, "Untitled Session");
        EXPECT_EQ (session.activeMixerIndex, 1u);
        EXPECT_EQ (session.mixers[0]->name, "Renamed");
        EXPECT_EQ (session.mixers[0]->mixerColour, "ff999999");

        auto const& g = *session.mixers[0]->channels[1];
        EXPECT_EQ (g.name, "Channel");
        EXPECT_FALSE (g.solo.load());
        EXPECT_EQ (g.channelType, 0);
        EXPECT_EQ (g.channelKind, 0);
        EXPECT_EQ (session.mixers[0]->channels[0]->channelType, 0); // letter case matters
    }

    // Records follow their ids, not their positions, when nodes are moved. The local shared
    // pointers keep the original objects alive, so a newly created record could not land at the
    // same address and pass by chance.
    TEST_F (SessionTreeRebuild, ReorderedChannelsReuseTheirRecordsInTheNewOrder)
    {
        auto const vocal = session.mixers[0]->channels[0];
        auto const guitar = session.mixers[0]->channels[1];
        auto const reverb = session.mixers[0]->channels[2];
        auto const mixers = session.mixers.data();

        tree.getMixerTree (0).moveChild (0, 2, nullptr);
        tree.rebuildSessionFromTree (session);

        EXPECT_EQ (session.mixers[0]->channels, (std::vector<std::shared_ptr<Okari::ChannelConfig>>{ guitar, reverb, vocal }));
        EXPECT_EQ (session.mixers.data(), mixers);

        // Mixers are matched by id too.
        auto const front = session.mixers[0];
        auto const monitor = session.mixers[1];
        tree.root.moveChild (0, 1, nullptr);
        tree.rebuildSessionFromTree (session);
        EXPECT_EQ (session.mixers, (std::vector<std::shared_ptr<Okari::MixerConfig>>{ monitor, front }));
    }

    // Channel records are matched within their own mixer. A node that moves to another mixer
    // yields a new record there, filled from the node, with new chains and the new parent id,
    // while the old record leaves its former mixer.
    TEST_F (SessionTreeRebuild, ChannelMovedToAnotherMixerBecomesANewRecordThere)
    {
        auto const oldVocal = session.mixers[0]->channels[0];
        auto node = tree.getChannelTree (0, 0);
        // The local handle keeps the node alive while it has no parent. JUCE expects a child to
        // leave one parent before it is added to another.
        tree.getMixerTree (0).removeChild (node, nullptr);
        tree.getMixerTree (1).addChild (node, 0, nullptr);

        tree.rebuildSessionFromTree (session);

        auto const& monitor = *session.mixers[1];
        ASSERT_EQ (monitor.channels.size(), 2u);
        auto const& moved = monitor.channels[0];
        EXPECT_NE (moved, oldVocal);
        EXPECT_EQ (moved->id, "ch_vocal");
        EXPECT_EQ (moved->parentMixerId, monitor.id);
        EXPECT_EQ (moved->channelType, 1);
        EXPECT_EQ (moved->gainDb.load(), -6.0f);
        EXPECT_NE (moved->postFaderInserts, oldVocal->postFaderInserts);
        EXPECT_EQ (moved->postFaderInserts->getNumSlots(), 2u);
        EXPECT_EQ (moved->postFaderInserts->parentChannelId, "ch_vocal");
        // Its mixer has no aux channel, so the send it brought is dropped.
        EXPECT_TRUE (moved->auxSends.empty());
        EXPECT_EQ (session.mixers[0]->channels.size(), 2u);
    }

    // The send list of a regular channel is settled by the aux channels of its mixer, not by the
    // send nodes alone. Here channels 0 to 2 are regular and channel 3 is the one aux, so each of
    // the three gets a single send to it. The vocal's node still names ch_reverb, but that send
    // goes because its target is no longer an aux.
    TEST_F (SessionTreeRebuild, RegularChannelsSendToExactlyTheAuxChannelsOfTheirMixer)
    {
        // The guitar's tree lists no send; the reverb stops being an aux and a new aux appears.
        auto guitar = tree.getChannelTree (0, 1);
        guitar.removeChild (guitar.getChildWithName (IDs::AuxSends), nullptr);
        tree.getChannelTree (0, 2).setProperty (IDs::channelKind, "regular", nullptr);
        auto extra = SessionTree::createChannelTree (Okari::ChannelConfig ("ch_delay", "Delay", 1, 1), 3);
        tree.getMixerTree (0).addChild (extra, 3, nullptr);

        tree.rebuildSessionFromTree (session);

        auto const& channels = session.mixers[0]->channels;
        ASSERT_EQ (channels.size(), 4u);

        for (size_t i : { 0u, 1u, 2u })
        {
            SCOPED_TRACE (i);
            ASSERT_EQ (channels[i]->auxSends.size(), 1u);
            auto const& send = *channels[i]->auxSends[0];
            EXPECT_EQ (send.targetAuxId, "ch_delay");
            // No node describes these sends, so they carry the defaults: level -100, enabled, tap
            // point 0.
            EXPECT_EQ (send.sendLevel.load(), -100.0f);
            EXPECT_TRUE (send.sendEnabled.load());
            EXPECT_EQ (send.tapPoint.load(), 0);
            EXPECT_EQ (send.sendId.rfind ("send_", 0), 0u);
        }

        EXPECT_TRUE (channels[3]->auxSends.empty());
    }

    // Two nodes aim at the same aux channel. The rebuild makes one send for the pair and the later
    // level of -8 wins over -7, so with the existing send to ch_reverb the vocal ends with two
    // sends, not three.
    TEST_F (SessionTreeRebuild, SendNodesUpdateOrAddSendsOnce)
    {
        auto sends = tree.getChannelTree (0, 0).getChildWithName (IDs::AuxSends);
        auto aux2 = SessionTree::createChannelTree (Okari::ChannelConfig ("ch_aux2", "Aux 2", 0, 1), 3);
        tree.getMixerTree (0).addChild (aux2, 3, nullptr);

        auto first = SessionTree::createAuxSendTree (std::make_shared<Okari::AuxSend> ("send_first", "ch_aux2"));
        first.setProperty (IDs::sendLevel, -7.0, nullptr);
        // A ValueTree is a handle to a shared node, so plain assignment would make the next line
        // change the first node as well.
        auto second = first.createCopy();
        second.setProperty (IDs::sendLevel, -8.0, nullptr);
        sends.appendChild (first, nullptr);
        sends.appendChild (second, nullptr);

        tree.rebuildSessionFromTree (session);

        auto const& vocal = *session.mixers[0]->channels[0];
        ASSERT_EQ (vocal.auxSends.size(), 2u);
        EXPECT_EQ (vocal.auxSends[1]->sendId, "send_first");
        EXPECT_EQ (vocal.auxSends[1]->sendLevel.load(), -8.0f);
    }

    // While the ids and order of a chain's slots are unchanged, the rebuild keeps the chain and
    // slot objects and writes the new values into them.
    TEST_F (SessionTreeRebuild, SlotsWithUnchangedIdsAreUpdatedInPlace)
    {
        auto const chain = session.mixers[0]->channels[0]->postFaderInserts;
        auto const slotA = chain->slots[0];
        auto const counter = chain->getChangeCounter();

        // In a freshly built channel node the pre-fader chain is child 0 and the post-fader chain
        // is child 1. A sync can change these positions, so the index holds only before one.
        auto chainNode = tree.getChannelTree (0, 0).getChild (1);
        chainNode.getChild (0).setProperty (IDs::bypassed, true, nullptr);
        juce::MemoryBlock newState ("fresh", 5);
        chainNode.getChild (0).setProperty (IDs::pluginState, newState.toBase64Encoding(), nullptr);
        chainNode.getChild (1).setProperty (IDs::pluginState, "", nullptr);

        tree.rebuildSessionFromTree (session);

        EXPECT_EQ (session.mixers[0]->channels[0]->postFaderInserts, chain);
        EXPECT_EQ (chain->slots[0], slotA);
        EXPECT_TRUE (slotA->isBypassed());
        EXPECT_EQ (slotA->pluginState, newState);
        EXPECT_EQ (chain->slots[1]->pluginState, juce::MemoryBlock ("state", 5)); // empty text never clears
        // The counter must stand still: the sync rewrites chains whose counter moved, so a bump
        // here would send values that came from the tree straight back into it.
        EXPECT_EQ (chain->getChangeCounter(), counter);
    }

    // Reordering counts as a change of slot ids too. The rebuild then puts a new chain in the
    // channel and leaves the old object alone, so whoever still holds it keeps seeing the slots it
    // had.
    TEST_F (SessionTreeRebuild, ChangedSlotIdsReplaceTheChainAndLeaveTheOldOneIntact)
    {
        auto const old = session.mixers[0]->channels[0]->postFaderInserts;
        auto const oldSlots = old->slots;
        auto const counter = old->getChangeCounter();
        // Set on the record after the tree was built and not written to the node, so finding it on
        // the new chain shows that the bypass was carried over from the old one.
        old->setBypassed (true);

        tree.getChannelTree (0, 0).getChild (1).moveChild (0, 1, nullptr);
        tree.rebuildSessionFromTree (session);

        auto const& fresh = session.mixers[0]->channels[0]->postFaderInserts;
        ASSERT_NE (fresh, old);
        EXPECT_EQ (old->slots, oldSlots);
        EXPECT_EQ (fresh->id, "ch_vocal_post");
        EXPECT_EQ (fresh->chainType, Okari::InsertChain::PostFader);
        EXPECT_EQ (fresh->parentChannelId, "ch_vocal");
        EXPECT_TRUE (fresh->isBypassed());
        ASSERT_EQ (fresh->getNumSlots(), 2u);
        EXPECT_EQ (fresh->slots[0]->slotId, "slot_b");
        EXPECT_EQ (fresh->slots[0]->slotIndex, 0);
        EXPECT_EQ (fresh->slots[1]->slotId, "slot_a");
        EXPECT_EQ (fresh->slots[1]->description.name, "Comp");
        // The new chain must count on from above the old one. If it started from a low number, it
        // could equal a value the sync remembers, and its node would not be rewritten.
        EXPECT_GT (fresh->getChangeCounter(), counter);
    }

    // Main-bus chains follow the same rules as channel chains. Code that keeps a chain or slot
    // pointer across the rebuild must see the new bypass without fetching the pointer again.
    TEST_F (SessionTreeRebuild, MainBusBypassReachesTheRecordAHolderOfTheOldPointerReads)
    {
        auto const heldChain = session.mixers[0]->mainBusPreChain;
        auto const heldSlot = heldChain->slots[0];

        tree.getMainBusTree (0).getChild (0).getChild (0).setProperty (IDs::bypassed, true, nullptr);
        tree.rebuildSessionFromTree (session);

        EXPECT_EQ (session.mixers[0]->mainBusPreChain, heldChain);
        EXPECT_EQ (heldChain->slots[0], heldSlot);
        EXPECT_TRUE (heldSlot->isBypassed());

        // A main-bus chain whose slots changed is replaced, like a channel chain.
        auto const heldPost = session.mixers[0]->mainBusPostChain;
        // The post chain starts empty, so going from no slots to one changes the id list and
        // forces a replacement. The held chain stays empty because the slot goes into the new one.
        tree.getMainBusTree (0).getChild (1).appendChild (makeSlot ("bus_new", "Gate")->toValueTree(), nullptr);
        tree.rebuildSessionFromTree (session);
        EXPECT_NE (session.mixers[0]->mainBusPostChain, heldPost);
        EXPECT_TRUE (heldPost->isEmpty());
        EXPECT_EQ (session.mixers[0]->mainBusPostChain->slots[0]->slotId, "bus_new");
    }

    // Ids for nodes that have none are made from positions: mixer-0 for the first mixer and ch-0-0
    // for its first channel. They go into the records and not into the tree.
    TEST_F (SessionTreeRebuild, NodesWithoutIdsGetFallbackIdsThatAreNeverWrittenBack)
    {
        juce::ValueTree mixerNode (IDs::Mixer);
        mixerNode.appendChild (juce::ValueTree (IDs::Channel), nullptr);
        mixerNode.appendChild (juce::ValueTree (IDs::MainBus), nullptr);
        tree.root.addChild (mixerNode, 0, nullptr);

        tree.rebuildSessionFromTree (session);

        ASSERT_EQ (session.mixers.size(), 3u);
        auto const first = session.mixers[0];
        EXPECT_EQ (first->id, "mixer-0");
        EXPECT_EQ (first->name, "Mix");
        ASSERT_EQ (first->channels.size(), 1u);
        EXPECT_EQ (first->channels[0]->id, "ch-0-0");
        EXPECT_FALSE (mixerNode.hasProperty (IDs::uniqueId));
        EXPECT_FALSE (mixerNode.getChild (0).hasProperty (IDs::uniqueId));

        tree.rebuildSessionFromTree (session);
        // The record from the earlier rebuild is not reused, even though the fallback id is equal.
        // A pointer to the record of a node without an id therefore does not last beyond the next
        // rebuild.
        EXPECT_NE (session.mixers[0], first);
        EXPECT_EQ (session.mixers[0]->id, "mixer-0");
    }

    // Inputs come before outputs in both nodes: with two of each, children 0 and 1 are inputs and
    // 2 and 3 are outputs. A node's index property picks the entry to write, and the lists keep
    // their size.
    TEST_F (SessionTreeRebuild, HardwareAndDawChannelsUpdateByIndexWithoutResizing)
    {
        auto hardware = tree.getHardwareTree();
        hardware.setProperty (IDs::sampleRate, 96000, nullptr);
        hardware.getChild (0).setProperty (IDs::name, "Kick", nullptr);
        hardware.getChild (1).setProperty (IDs::index, 7, nullptr); // outside: ignored
        hardware.getChild (3).removeProperty (IDs::index, nullptr); // second output by count
        hardware.getChild (3).setProperty (IDs::name, "Right", nullptr);
        auto ipc = tree.getIPCTree();
        ipc.getChild (2).setProperty (IDs::name, "From DAW", nullptr);
        ipc.getChild (2).setProperty (IDs::ipcChannelColour, "ff010203", nullptr);

        tree.rebuildSessionFromTree (session);

        auto const& hw = session.hwConfig;
        EXPECT_EQ (hw.sampleRate, 96000);
        EXPECT_EQ (hw.inputChannelNames, (std::vector<std::string>{ "Kick", "Mic" }));
        EXPECT_EQ (hw.outputChannelNames, (std::vector<std::string>{ "Output 1", "Right" }));
        EXPECT_EQ (session.ipcConfig.outputs[0].name, "From DAW");
        EXPECT_EQ (session.ipcConfig.outputs[0].ipcChannelColour, "ff010203");
        EXPECT_EQ (session.ipcConfig.outputs.size(), 2u);
    }

    // A missing colour property clears the stored colour, and an empty colour gives no property
    // when a tree is built, so both directions agree on what an unset colour looks like.
    TEST_F (SessionTreeRebuild, HardwareColourSurvivesTreeToSessionToTree)
    {
        tree.getHardwareTree().getChild (0).setProperty (IDs::hwChannelColour, "ffcafe00", nullptr);
        tree.getHardwareTree().getChild (1).removeProperty (IDs::hwChannelColour, nullptr);
        tree.rebuildSessionFromTree (session);

        EXPECT_EQ (session.hwConfig.inputChannelColours, (std::vector<std::string>{ "ffcafe00", "" }));

        SessionTree fresh (nullptr);
        fresh.buildTreeFromSession (session);
        EXPECT_EQ (fresh.getHardwareTree().getChild (0)[IDs::hwChannelColour].toString(), "ffcafe00");
        EXPECT_FALSE (fresh.getHardwareTree().getChild (1).hasProperty (IDs::hwChannelColour));

        // A colour list shorter than the names grows to hold a new colour.
        session.hwConfig.outputChannelColours.clear();
        // Child 3 is the second output. The emptied list grows to two entries, and entry 0 becomes
        // ff0000ff again because the first output's node still carries that colour.
        tree.getHardwareTree().getChild (3).setProperty (IDs::hwChannelColour, "ff00cafe", nullptr);
        tree.rebuildSessionFromTree (session);
        EXPECT_EQ (session.hwConfig.outputChannelColours, (std::vector<std::string>{ "ff0000ff", "ff00cafe" }));
    }

    // Four route nodes go in and two come out, in tree order: the one with a forbidden pair of
    // types and the one without a destination id are dropped. A route with just its two end ids is
    // valid and takes defaults for the rest.
    TEST_F (SessionTreeRebuild, RouteListIsReplacedOnlyWhenItsRoutesChange)
    {
        auto routing = tree.getRoutingTree();
        routing.removeChild (0, nullptr);

        // Only the tree has lost its first route so far; the session still has it at index 0, so
        // it can serve as the template here.
        auto invalid = SessionTree::createRouteTree (session.routing.connections[0]);
        invalid.setProperty (IDs::sourceType, 1, nullptr);
        invalid.setProperty (IDs::destinationType, 1, nullptr); // DAW return into DAW send
        routing.appendChild (invalid, nullptr);
        auto noId = SessionTree::createRouteTree (session.routing.connections[0]);
        noId.setProperty (IDs::destinationId, "", nullptr);
        routing.appendChild (noId, nullptr);
        juce::ValueTree defaults (IDs::Route);
        defaults.setProperty (IDs::sourceId, "hw_in_0", nullptr);
        defaults.setProperty (IDs::destinationId, "ch_guitar", nullptr);
        routing.appendChild (defaults, nullptr);

        tree.rebuildSessionFromTree (session);

        auto const& connections = session.routing.connections;
        ASSERT_EQ (connections.size(), 2u);
        EXPECT_EQ (connections[0].sourceId, "mx_a");
        EXPECT_FALSE (connections[0].enabled.load());
        EXPECT_EQ (connections[1].sourceType, 0);
        EXPECT_EQ (connections[1].destinationType, 0);
        EXPECT_EQ (connections[1].gainDb.load(), 0.0f);
        EXPECT_TRUE (connections[1].enabled.load());

        // Without a Routing node the routes stay as they are.
        tree.root.removeChild (tree.getRoutingTree(), nullptr);
        tree.rebuildSessionFromTree (session);
        EXPECT_EQ (session.routing.connections.size(), 2u);
    }

    // No mixer nodes means no mixers, unlike a missing Routing node, which leaves the routes
    // alone.
    TEST_F (SessionTreeRebuild, TreeWithoutMixersEmptiesTheMixerList)
    {
        tree.root.removeChild (tree.getMixerTree (0), nullptr);
        // The first removal moves the second mixer down to index 0, so the same call removes both
        // in turn.
        tree.root.removeChild (tree.getMixerTree (0), nullptr);
        tree.rebuildSessionFromTree (session);
        EXPECT_TRUE (session.mixers.empty());
    }
} // namespace
