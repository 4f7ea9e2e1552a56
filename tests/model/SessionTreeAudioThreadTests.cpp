#include "model/SessionTreeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace SessionTreeTestSupport;

namespace
{
    // Stands in for the audio thread: it holds the chain and the records it was
    // handed before the edits began, walks that chain's slot list and reads only
    // atomics, as the insert-chain processor and the mixer do.
    struct HeldRecords
    {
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

            tree.rebuildSessionFromTree (session);
            held.channel->preFaderInserts->setBypassed (i % 4 == 0);
        }

        while (blocks.load() < 10)
            std::this_thread::yield();

        running.store (false);
        audio.join();

        EXPECT_EQ (held.chain->slots, oldSlots);
        EXPECT_NE (session.mixers[0]->channels[0]->postFaderInserts, held.chain);
        EXPECT_EQ (session.mixers[0]->mainBusPreChain, held.busChain);
        EXPECT_EQ (&session.routing.connections[0], held.route);
        EXPECT_EQ (held.route->gainDb.load(), -19.0f);
        EXPECT_EQ (held.channel->gainDb.load(), -39.0f);
    }
} // namespace
