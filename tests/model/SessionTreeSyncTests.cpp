/*
 * Checks the direction from session to tree: values changed in a session are written into a tree
 * that was built from it earlier. Most tests edit records, call syncStructure and then look at the
 * nodes or at the notifications a listener collected. Insert chains are handled apart from plain
 * values: a chain's node is rewritten only when its change counter differs from the one remembered
 * in syncedChainCounters. The second argument of syncStructure decides whether routing is left
 * alone, and the last test covers the calls that replace whole hardware and DAW nodes.
 */
#include "model/SessionTreeTestSupport.h"

#include <gtest/gtest.h>

using namespace SessionTreeTestSupport;

namespace
{
    using Names = std::vector<juce::String>;

    struct SessionTreeSync : ::testing::Test
    {
        SessionTreeSync()
        {
            tree.buildTreeFromSession (session);
        }

        Okari::SessionConfig session = makeRichSession();
        SessionTree tree{ nullptr };
    };

    // The first sync has no remembered counters to go by, so it rewrites each chain once; the
    // second finds them equal and stays silent. The rich session has 2 + 2 * 3 = 8 chains in its
    // first mixer and 2 + 2 * 1 = 4 in its second. That makes 12 chains and, with one removal and
    // one addition each, 24 events.
    TEST_F (SessionTreeSync, UnchangedSessionRewritesEachChainOnceThenNothing)
    {
        auto defaultSession = Okari::createDefaultSession();

        for (auto* subject : { &defaultSession, &session })
        {
            SessionTree own (nullptr);
            own.buildTreeFromSession (*subject);
            own.rebuildSessionFromTree (*subject);

            TreeChangeCounter first (own.root);
            // Lets the listener check that isSyncing is up while nodes are removed and added, so
            // that listeners can tell the sync's own writes from other edits.
            first.watchedFlag = &own.isSyncing;

            own.syncStructure (*subject, true);
            EXPECT_TRUE (first.flagHeldThroughout);

            // Values equal to the tree's notify nobody; each chain's node is rewritten once.
            size_t chains = 0;

            for (const auto& mixer : subject->mixers)
                chains += 2 + 2 * mixer->channels.size();

            EXPECT_EQ (first.events.size(), 2 * chains);
            EXPECT_EQ (first.count ("remove InsertChain"), static_cast<int> (chains));
            EXPECT_EQ (first.count ("add InsertChain"), static_cast<int> (chains));
            EXPECT_EQ (own.syncedChainCounters.size(), chains);

            TreeChangeCounter second (own.root);
            auto const routing = own.getRoutingTree();
            own.syncStructure (*subject, true);
            EXPECT_TRUE (second.events.empty());
            // Comparing two ValueTrees asks whether they refer to the same node, not whether their
            // contents match.
            EXPECT_EQ (own.getRoutingTree(), routing);
            EXPECT_FALSE (own.isSyncing);
        }
    }

    TEST_F (SessionTreeSync, OnlyChainsWhoseCounterMovedAreRewritten)
    {
        // Fills in the remembered counters first; without this call the sync below would rewrite
        // all the chains and not just the changed one.
        tree.syncStructure (session, true);
        auto const vocal = session.mixers[0]->channels[0];
        vocal->preFaderInserts->addSlot (makeSlot ("slot_new", "Gate"));

        TreeChangeCounter listener (tree.root);
        tree.syncStructure (session, true);

        EXPECT_EQ (listener.events, (Names{ "remove InsertChain", "add InsertChain" }));
        auto const channelNode = tree.getChannelTree (0, 0);
        // A rewritten chain goes to the end of its channel node. The pre-fader chain therefore
        // lands behind the untouched post-fader chain, so chains have to be told apart by
        // chainType and not by position.
        EXPECT_EQ (childTypes (channelNode), (Names{ "AuxSends", "InsertChain", "InsertChain" }));
        EXPECT_EQ (channelNode.getChild (2)[IDs::chainType].toString(), "pre");
        EXPECT_EQ (channelNode.getChild (2).getNumChildren(), 2);
    }

    TEST_F (SessionTreeSync, RewrittenChainsEndPreThenPostAroundTheSendsNode)
    {
        auto const vocal = session.mixers[0]->channels[0];

        // Both chains rewritten: they move behind the existing AuxSends node.
        tree.syncStructure (session, true);
        EXPECT_EQ (childTypes (tree.getChannelTree (0, 0)), (Names{ "AuxSends", "InsertChain", "InsertChain" }));
        EXPECT_EQ (tree.getChannelTree (0, 0).getChild (1)[IDs::chainType].toString(), "pre");

        // A sends node created in the sync comes after them.
        auto guitarNode = tree.getChannelTree (0, 1);
        guitarNode.removeChild (guitarNode.getChildWithName (IDs::AuxSends), nullptr);
        // Forgetting the counters makes both chains count as changed again, although no slot was
        // touched.
        tree.syncedChainCounters.clear();
        tree.syncStructure (session, true);
        EXPECT_EQ (childTypes (guitarNode), (Names{ "InsertChain", "InsertChain", "AuxSends" }));
        EXPECT_EQ (guitarNode.getChild (0)[IDs::chainType].toString(), "pre");
    }

    // Records and nodes are paired by position, not by id. After the swap the session holds
    // Monitor, Front, Extra, so mixer node 0 takes Monitor's name but keeps the id mx_a, and Extra
    // has no node and is left out. Node 0 also keeps its three channel nodes although Monitor has
    // one channel.
    TEST_F (SessionTreeSync, ValuesAreWrittenByPositionIntoExistingNodesOnly)
    {
        auto const extra = std::make_shared<Okari::MixerConfig> ("mx_extra", "Extra");
        session.mixers.push_back (extra);
        std::swap (session.mixers[0], session.mixers[1]);
        session.mixers[1]->channels[0]->gainDb.store (3.0f);
        session.mixers[1]->channels[0]->channelType = 0;
        session.mixers[1]->channels[0]->inputChannelIndex = 5;
        session.sessionName = "Synced";

        tree.syncStructure (session, true);

        EXPECT_EQ (tree.getNumMixers(), 2u);
        EXPECT_EQ (tree.root[IDs::name].toString(), "Synced");
        auto const first = tree.getMixerTree (0);
        EXPECT_EQ (first[IDs::name].toString(), "Monitor");
        EXPECT_EQ (first[IDs::uniqueId].toString(), "mx_a"); // ids are not written
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::name].toString(), "Click");
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::uniqueId].toString(), "ch_vocal");
        EXPECT_EQ (tree.getNumChannels (0), 3u);
        EXPECT_EQ (tree.getMixerTree (1)[IDs::name].toString(), "Front");
        EXPECT_DOUBLE_EQ (static_cast<double> (tree.getChannelTree (1, 0)[IDs::gainDb]), 3.0);
        EXPECT_EQ (tree.getChannelTree (1, 0)[IDs::channelType].toString(), "mono");
    }

    // Send nodes are matched to the send list by target id. The vocal's nodes go from ch_reverb,
    // ch_gone, ch_reverb to ch_reverb, ch_reverb, ch_new: the stale one is removed and the missing
    // one is appended. For the guitar, an empty list removes the whole AuxSends node.
    TEST_F (SessionTreeSync, SendNodesFollowTheSendListOfRegularChannelsOnly)
    {
        auto const& mixer = *session.mixers[0];
        mixer.channels[1]->auxSends.clear();

        // The aux channel's own (odd) sends node is left alone.
        auto reverbNode = tree.getChannelTree (0, 2);
        juce::ValueTree oddSends (IDs::AuxSends);
        oddSends.appendChild (juce::ValueTree (IDs::AuxSend), nullptr);
        reverbNode.appendChild (oddSends, nullptr);
        mixer.channels[2]->addAuxSend ("ch_vocal");

        // The vocal's node gains a stale send and a duplicate of its real one.
        auto vocalSends = tree.getChannelTree (0, 0).getChildWithName (IDs::AuxSends);
        auto stale = SessionTree::createAuxSendTree (std::make_shared<Okari::AuxSend> ("send_old", "ch_gone"));
        vocalSends.appendChild (stale, nullptr);
        auto duplicate = vocalSends.getChild (0).createCopy();
        duplicate.setProperty (IDs::sendLevel, -50.0, nullptr);
        vocalSends.appendChild (duplicate, nullptr);
        mixer.channels[0]->auxSends[0]->sendLevel.store (-1.0f);
        mixer.channels[0]->addAuxSend ("ch_new");

        tree.syncStructure (session, true);

        EXPECT_FALSE (tree.getChannelTree (0, 1).getChildWithName (IDs::AuxSends).isValid());
        EXPECT_EQ (reverbNode.getChildWithName (IDs::AuxSends), oddSends);
        EXPECT_EQ (oddSends.getNumChildren(), 1);

        ASSERT_EQ (vocalSends.getNumChildren(), 3);
        EXPECT_EQ (vocalSends.getChild (0)[IDs::targetAuxId].toString(), "ch_reverb");
        EXPECT_DOUBLE_EQ (static_cast<double> (vocalSends.getChild (0)[IDs::sendLevel]), -1.0);
        // The duplicate keeps -50 because only the first node with a matching target is updated.
        EXPECT_DOUBLE_EQ (static_cast<double> (vocalSends.getChild (1)[IDs::sendLevel]), -50.0);
        EXPECT_EQ (vocalSends.getChild (2)[IDs::targetAuxId].toString(), "ch_new");
        EXPECT_EQ (vocalSends.getChild (2)[IDs::sendId].toString(), juce::String (mixer.channels[0]->auxSends[1]->sendId));
    }

    TEST_F (SessionTreeSync, HardwareAndDawChannelNamesAndColoursAreWrittenByIndex)
    {
        auto& hw = session.hwConfig;
        hw.setInputChannelName (0, "Kick");
        hw.setInputChannelColour (0, "ff111111");
        // An empty colour removes the property; this input had ff00ff00 from the shared session.
        hw.setInputChannelColour (1, "");
        hw.deviceName = "Other";
        session.ipcConfig.inputs[1].name = "To DAW";
        session.ipcConfig.inputs[1].ipcChannelColour = "ff222222";
        // This handle is taken before the sync, so reading the new values through it shows that
        // the node was updated and not swapped for another.
        auto const hardware = tree.getHardwareTree();
        auto const childCount = hardware.getNumChildren();

        tree.syncStructure (session, true);

        EXPECT_EQ (hardware[IDs::deviceName].toString(), "Other");
        EXPECT_EQ (hardware.getChild (0)[IDs::name].toString(), "Kick");
        EXPECT_EQ (hardware.getChild (0)[IDs::hwChannelColour].toString(), "ff111111");
        EXPECT_FALSE (hardware.getChild (1).hasProperty (IDs::hwChannelColour));
        EXPECT_EQ (hardware.getNumChildren(), childCount);
        EXPECT_EQ (tree.getIPCTree().getChild (1)[IDs::name].toString(), "To DAW");
        EXPECT_EQ (tree.getIPCTree().getChild (1)[IDs::ipcChannelColour].toString(), "ff222222");
    }

    TEST_F (SessionTreeSync, RoutingIsReplacedUnlessSkipped)
    {
        auto const routing = tree.getRoutingTree();
        session.routing.connections.pop_back();

        // With true the node stays as it was, still listing two routes although the session now
        // has one.
        tree.syncStructure (session, true);
        EXPECT_EQ (tree.getRoutingTree(), routing);
        EXPECT_EQ (routing.getNumChildren(), 2);

        // With false a new node is built and becomes the root's last child, so a handle to the old
        // node no longer shows the tree's routes.
        tree.syncStructure (session, false);
        EXPECT_NE (tree.getRoutingTree(), routing);
        EXPECT_EQ (tree.getRoutingTree().getNumChildren(), 1);
        EXPECT_EQ (tree.root.getChild (tree.root.getNumChildren() - 1), tree.getRoutingTree());
    }

    // These calls put a new node in place of the old one, so the number of channel nodes can
    // change, which the value sync above does not do.
    TEST_F (SessionTreeSync, WholesaleReplacementOfHardwareAndDawNodes)
    {
        Okari::IPCConfig none;
        tree.syncIPC (none);
        auto const last = tree.root.getChild (tree.root.getNumChildren() - 1);
        EXPECT_TRUE (last.hasType (IDs::IPC));
        EXPECT_EQ (last.getNumChildren(), 0);
        EXPECT_EQ (tree.getIPCTree(), last);

        Okari::HardwareConfig hw;
        hw.configure ("New", 48000, 128, 1, 3);
        // Output index 2 ends up as child 3 of the node, since the single input comes first.
        hw.setOutputChannelColour (2, "ff333333");
        tree.syncHardware (hw);
        auto const hardware = tree.getHardwareTree();
        EXPECT_EQ (childTypes (hardware), (Names{ "HardwareInput", "HardwareOutput", "HardwareOutput", "HardwareOutput" }));
        EXPECT_EQ (hardware.getChild (3)[IDs::hwChannelColour].toString(), "ff333333");
        auto const rootTypes = childTypes (tree.root);
        EXPECT_EQ (std::count (rootTypes.begin(), rootTypes.end(), "Hardware"), 1);
    }
} // namespace
