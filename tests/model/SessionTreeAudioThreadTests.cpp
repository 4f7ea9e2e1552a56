/*
 * Rebuilds a session from its edited tree while another thread reads the session's records, and
 * checks that those records stay usable. Both tests build a SessionTree, keep pointers to the
 * records, start a reader on them, then edit the tree and call rebuildSessionFromTree on the
 * test's own thread. After the reader is joined, identity is compared as well as values: a plain
 * value change keeps the record, while a new slot order, width, kind or send list must appear in a
 * different one.
 */
#include "model/SessionTreeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace SessionTreeTestSupport;

namespace
{
    // Stands in for the audio thread: it holds the chain and the records it was
    // handed before the edits began, walks that chain's slot list and reads only
    // atomics, as the insert-chain processor and the mixer do.
    struct HeldRecords
    {
        // Needs a built session, as it takes the first mixer, channel, send and connection without
        // a check. The shared pointers keep their records alive once the session lets go of them;
        // route is a bare pointer and holds only while the connections vector stays where it is.
        explicit HeldRecords (const Okari::SessionConfig& session)
            : channel (session.mixers[0]->channels[0])
            , chain (channel->postFaderInserts)
            , busChain (session.mixers[0]->mainBusPreChain)
            , send (channel->auxSends[0])
            , route (&session.routing.connections[0])
        {
        }

        float readOnce() const
        {
            auto sum = channel->gainDb.load() + send->sendLevel.load() + route->gainDb.load();

            for (const auto* c : { chain.get(), busChain.get() })
            {
                if (c->isBypassed())
                    continue;

                for (const auto& slot : c->slots)
                    sum += slot->isBypassed() ? 1.0f : 0.0f;
            }

            return sum;
        }

        std::shared_ptr<Okari::ChannelConfig> channel;
        std::shared_ptr<Okari::InsertChain> chain, busChain;
        std::shared_ptr<Okari::AuxSend> send;
        const RoutingConnection* route;
    };

    TEST (SessionTreeAudioThread, RebuildsNeverChangeWhatTheAudioThreadReads)
    {
        auto session = makeRichSession();
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (session);
        HeldRecords held (session);
        // Copies the slot pointers, so the later comparison sees slots added, dropped or reordered
        // in the held chain, but not a bypass flag that changed inside a slot.
        auto const oldSlots = held.chain->slots;

        std::atomic<bool> running{ true };
        std::atomic<int> blocks{ 0 };
        std::thread audio ([&]
                           {
                               volatile float sink = 0.0f;

                               while (running.load())
                               {
                                   sink = sink + held.readOnce();
                                   blocks.fetch_add (1);
                               } });

        auto channelNode = tree.getChannelTree (0, 0);
        auto postChain = channelNode.getChild (1);
        auto busSlot = tree.getMainBusTree (0).getChild (0).getChild (0);

        // The last pass decides the values checked at the end: i = 199 leaves the channel at -(199
        // % 40) = -39 and the route at -(199 % 20) = -19. Whole numbers like these pass from
        // double to float unchanged.
        for (int i = 0; i < 200; ++i)
        {
            channelNode.setProperty (IDs::gainDb, -static_cast<double> (i % 40), nullptr);
            tree.findAuxSendTree (0, 0, "ch_reverb").setProperty (IDs::sendLevel, -static_cast<double> (i % 30), nullptr);
            tree.getRoutingTree().getChild (0).setProperty (IDs::gainDb, -static_cast<double> (i % 20), nullptr);
            busSlot.setProperty (IDs::bypassed, i % 2 == 0, nullptr);
            postChain.getChild (0).setProperty (IDs::bypassed, i % 3 == 0, nullptr);

            // Every tenth pass reorders the slots, so the chain is rebuilt.
            if (i % 10 == 0)
                postChain.moveChild (0, 1, nullptr);

            // Slots move at i = 0, 10 and so on to 190. That is twenty swaps of two slots, so the
            // final order equals the first, and the check for another post-fader chain rests on
            // the record having been replaced, not on a different order.
            tree.rebuildSessionFromTree (session);
            held.channel->preFaderInserts->setBypassed (i % 4 == 0);
        }

        // The edits may finish before the reader is first scheduled; waiting for ten blocks makes
        // sure it has read the held records before it is stopped.
        while (blocks.load() < 10)
            std::this_thread::yield();

        running.store (false);
        // No ASSERT may stand between the thread's start and this join: it would return early and
        // destroy a joinable std::thread, which ends the program.
        audio.join();

        EXPECT_EQ (held.chain->slots, oldSlots);
        EXPECT_NE (session.mixers[0]->channels[0]->postFaderInserts, held.chain);
        EXPECT_EQ (session.mixers[0]->mainBusPreChain, held.busChain);
        EXPECT_EQ (&session.routing.connections[0], held.route);
        EXPECT_EQ (held.route->gainDb.load(), -19.0f);
        EXPECT_EQ (held.channel->gainDb.load(), -39.0f);
    }

    /** What the mixer reads of a channel record besides its atomics. */
    struct Shape
    {
        // Copying the shared pointers makes a send that was swapped for another object show up as
        // a difference, even with equal values. The address of the vector's storage is kept as
        // well, to notice a list that was reallocated with the same contents.
        explicit Shape (const Okari::ChannelConfig& channel)
            : type (channel.channelType)
            , kind (channel.channelKind)
            , sends (channel.auxSends)
            , sendList (channel.auxSends.data())
        {
        }

        bool operator== (const Shape& other) const
        {
            return type == other.type && kind == other.kind && sends == other.sends && sendList == other.sendList;
        }

        std::int32_t type, kind;
        std::vector<std::shared_ptr<Okari::AuxSend>> sends;
        const void* sendList;
    };

    struct RecordEdit
    {
        const char* name;
        std::function<void (SessionTree&)> apply;
        /** The channels that must take a successor: their width, kind or sends change. */
        std::set<std::string> changed;
    };

    // A width or kind change, or an aux channel that comes, goes or stops
    // being one, while a reader stands in for the audio thread on the records
    // it was handed: those records keep their width, kind and send list (the
    // vector itself too); the session holds successors for exactly the
    // channels that change, carrying values, chains and the sends that stay,
    // and keeps every other record.
    TEST (SessionTreeAudioThread, AChangedWidthKindOrSendListGoesIntoASuccessorRecord)
    {
        // Channel 0 is ch_vocal, 1 is ch_guitar and 2 the aux ch_reverb. An aux that appears or
        // goes also changes the send lists of the regular channels: when guitar turns aux, vocal
        // needs a successor too. The new aux goes in at child 3, behind the three channels and
        // before MainBus. The end of the test picks rows 0 and 3 by position, so they must keep
        // their places.
        std::vector<RecordEdit> const edits{
            { "width", [] (SessionTree& t)
              { t.getChannelTree (0, 1).setProperty (IDs::channelType, "stereo", nullptr); },
              { "ch_guitar" } },
            { "regular to aux", [] (SessionTree& t)
              { t.getChannelTree (0, 1).setProperty (IDs::channelKind, "aux", nullptr); },
              { "ch_guitar", "ch_vocal" } },
            { "aux to regular", [] (SessionTree& t)
              { t.getChannelTree (0, 2).setProperty (IDs::channelKind, "regular", nullptr); },
              { "ch_vocal", "ch_guitar", "ch_reverb" } },
            { "new aux",
              [] (SessionTree& t)
              { t.getMixerTree (0).addChild (SessionTree::createChannelTree (Okari::ChannelConfig ("ch_delay", "Delay", 0, 1), 3), 3, nullptr); },
              { "ch_vocal", "ch_guitar" } },
            { "aux deleted", [] (SessionTree& t)
              { t.getMixerTree (0).removeChild (t.getChannelTree (0, 2), nullptr); },
              { "ch_vocal", "ch_guitar" } },
        };

        for (auto const& edit : edits)
        {
            SCOPED_TRACE (edit.name);
            auto session = makeRichSession();
            SessionTree tree (nullptr);
            tree.buildTreeFromSession (session);

            // Copying the vector keeps the old records alive after the session drops them, and
            // gives the reader a list that the rebuild doesn't touch.
            auto const held = session.mixers[0]->channels;
            std::vector<Shape> shapes;

            for (auto const& channel : held)
                shapes.emplace_back (*channel);

            std::atomic<bool> running{ true };
            std::atomic<int> reads{ 0 };
            std::thread audio ([&]
                               {
                                   volatile std::size_t sink = 0;

                                   // The second condition guarantees ten passes even when the edit
                                   // is over before the thread starts.
                                   while (running.load() || reads.load() < 10)
                                   {
                                       for (auto const& channel : held)
                                       {
                                           sink = sink + (std::size_t) (channel->channelType + channel->channelKind);

                                           for (auto const& send : channel->auxSends)
                                               sink = sink + send->targetAuxId.size();
                                       }

                                       reads.fetch_add (1);
                                   } });

            edit.apply (tree);
            tree.rebuildSessionFromTree (session);
            running.store (false);
            audio.join();

            for (std::size_t i = 0; i < held.size(); ++i)
                EXPECT_TRUE (Shape (*held[i]) == shapes[i]) << held[i]->id << " changed in place";

            // Matched by id, since the two lists can differ in length: a deleted aux is gone from
            // the session's list, and ch_delay has no held record and is skipped.
            std::map<std::string, std::shared_ptr<Okari::ChannelConfig>> heldById;

            for (auto const& channel : held)
                heldById[channel->id] = channel;

            for (auto const& channel : session.mixers[0]->channels)
            {
                SCOPED_TRACE (channel->id);
                auto const before = heldById.find (channel->id);

                if (before == heldById.end())
                    continue;

                auto const& old = *before->second;

                if (edit.changed.count (channel->id) == 0)
                {
                    EXPECT_EQ (channel.get(), before->second.get());
                    continue;
                }

                // An ASSERT, because on one and the same object the comparisons below would hold
                // trivially.
                ASSERT_NE (channel.get(), before->second.get());
                EXPECT_EQ (channel->name, old.name);
                EXPECT_EQ (channel->parentMixerId, "mx_a");
                EXPECT_EQ (channel->gainDb.load(), old.gainDb.load());
                EXPECT_EQ (channel->pan.load(), old.pan.load());
                EXPECT_EQ (channel->mute.load(), old.mute.load());
                EXPECT_EQ (channel->solo.load(), old.solo.load());
                EXPECT_EQ (channel->inputSourceId, old.inputSourceId);
                // Compares pointers: the successor shares its chains with the old record instead
                // of copying them.
                EXPECT_EQ (channel->preFaderInserts, old.preFaderInserts);
                EXPECT_EQ (channel->postFaderInserts, old.postFaderInserts);

                // A send to an aux channel that stays is the same object, its values and all.
                auto const mixerNode = tree.getMixerTree (0);

                for (auto const& send : old.auxSends)
                {
                    // A deleted target gives an invalid node, whose channelKind reads as empty
                    // text, so its send isn't expected to survive. The same goes for a target that
                    // turned regular, and for a successor that is now aux itself.
                    auto const target = mixerNode.getChildWithProperty (IDs::uniqueId, juce::String (send->targetAuxId));

                    if (channel->channelKind == 0 && target[IDs::channelKind].toString() == "aux")
                        EXPECT_EQ (channel->findAuxSend (send->targetAuxId), send);
                }
            }
        }

        // The shapes the successors were given.
        auto session = makeRichSession();
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (session);
        edits[0].apply (tree);
        edits[3].apply (tree);
        tree.rebuildSessionFromTree (session);
        auto const& channels = session.mixers[0]->channels;
        ASSERT_EQ (channels.size(), 4u);
        EXPECT_EQ (channels[1]->channelType, 1);

        for (std::size_t i : { 0u, 1u })
        {
            // The sends follow the order of the aux channels: reverb at 2, then delay at 3.
            ASSERT_EQ (channels[i]->auxSends.size(), 2u);
            EXPECT_EQ (channels[i]->auxSends[0]->targetAuxId, "ch_reverb");
            EXPECT_EQ (channels[i]->auxSends[1]->targetAuxId, "ch_delay");
        }
    }
} // namespace
