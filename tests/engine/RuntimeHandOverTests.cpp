#include "engine/RuntimeHandOver.h"
#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "plugins/FakePlugin.h"
#include "support/CallbackRig.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using OkariTest::CallbackRig;

namespace
{
    constexpr int handOverBlock = 64;

    /** Two mixers of four channels (an aux channel first) fed from the
        hardware inputs, mixer 0's bus feeding a channel of mixer 1, with a
        fake plug-in on a channel of mixer 1 and on its bus. */
    struct HandOverSide
    {
        HandOverSide()
        {
            rig = std::make_unique<CallbackRig> (OkariTest::makeCallbackSession ({ 2, 4, 1, 0 }), handOverBlock);
            auto* session = rig->runtime.getSession();
            auto& mixer = *session->mixers[1];
            mixer.channels[2]->preFaderInserts = std::make_shared<Okari::InsertChain> ("pre", Okari::InsertChain::PreFader);
            mixer.mainBusPostChain = std::make_shared<Okari::InsertChain> ("bus", Okari::InsertChain::PostFader);
            rig->runtime.updateRuntimeState (handOverBlock, 48000.0, true);
            rig->processor.preallocateBuffers (handOverBlock);
            channelPlugin = insert (*rig->runtime.getChannelPreFaderChain (1, 2), mixer.channels[2]->preFaderInserts, 0.5f, 1);
            busPlugin = insert (*rig->runtime.getMainBusPostChain (1), mixer.mainBusPostChain, 0.75f, 2);
        }

        static OkariTest::FakePlugin* insert (InsertChainProcessor& processor, const std::shared_ptr<Okari::InsertChain>& chain,
                                              float gain, int channels)
        {
            chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_0", 0));
            auto plugin = std::make_unique<OkariTest::FakePlugin> (gain, channels);
            auto* raw = plugin.get();
            processor.addSlotWithInstance (chain, std::move (plugin));
            processor.prepare (48000.0, handOverBlock, channels);
            return raw;
        }

        /** A block of the same moving signal on every input. */
        void run (int block)
        {
            for (std::size_t i = 0; i < rig->inputStorage.size(); ++i)
                for (int j = 0; j < handOverBlock; ++j)
                    rig->inputStorage[i][(std::size_t)j] = 0.25f * std::sin (0.01f * (float)(block * handOverBlock + j) + (float)i);

            rig->run (handOverBlock);
        }

        std::unique_ptr<CallbackRig> rig;
        OkariTest::FakePlugin* channelPlugin = nullptr;
        OkariTest::FakePlugin* busPlugin = nullptr;
    };

    bool sameOutputs (CallbackRig& a, CallbackRig& b)
    {
        for (std::size_t i = 0; i < a.outputStorage.size(); ++i)
            if (std::memcmp (a.outputStorage[i].data(), b.outputStorage[i].data(), handOverBlock * sizeof (float)) != 0)
                return false;

        return true;
    }

    /** Hands the edited side's session over while blocks run, then runs
        blocks [first, last) on both sides: no edited block allocates or locks,
        the first one takes the hand-over in, and every one plays what the
        reference plays. beforeBlock runs ahead of each block. */
    void runThroughHandOver (HandOverSide& edited, HandOverSide& reference, int first, int last,
                             const std::function<void (int)>& beforeBlock = {})
    {
        auto* const session = edited.rig->runtime.getSession();
        auto handOver = edited.rig->runtime.prepareHandOver (handOverBlock, 48000.0, true);
        ASSERT_NE (handOver, nullptr);
        edited.rig->processor.prepareHandOver (*handOver, *session, handOverBlock);
        edited.rig->processor.offerHandOver (*handOver);

        for (int block = first; block < last; ++block)
        {
            if (beforeBlock)
                beforeBlock (block);

            reference.run (block);

            {
                OkariTest::RealtimeGuard guard;
                edited.run (block);
                ASSERT_TRUE (guard.isClean()) << "block " << block << ": " << guard.describe();
            }

            if (block == first)
            {
                ASSERT_TRUE (handOver->taken.load());
                edited.rig->runtime.completeHandOver (std::move (handOver));
            }

            ASSERT_TRUE (sameOutputs (*edited.rig, *reference.rig)) << "block " << block;
        }
    }

    /** Structural edits that leave every signal as it was: nothing feeds
        what they add or drop. */
    struct SilentEdit
    {
        const char* name;
        std::function<void (Okari::SessionConfig&)> apply;
        /** Made on both sides before the blocks start, when the edit needs it. */
        std::function<void (Okari::SessionConfig&)> prepare = {};
    };

    /** Replaces a channel's record by its successor, changed by change, as
        the records' rebuild does for a new width, kind or send list. */
    std::shared_ptr<Okari::ChannelConfig> replaceRecord (Okari::MixerConfig& mixer, std::size_t index,
                                                         const std::function<void (Okari::ChannelConfig&)>& change)
    {
        auto channels = mixer.channels;
        channels[index] = channels[index]->successor();
        change (*channels[index]);
        mixer.channels = std::move (channels);
        return mixer.channels[index];
    }

    /** Every regular channel of the mixer sends to exactly its aux channels,
        through successors where the list changes; a channel that stays an aux
        keeps its record. */
    void matchSends (Okari::MixerConfig& mixer)
    {
        std::vector<std::string> auxIds;

        for (auto const& channel : mixer.channels)
            if (channel->channelKind == 1)
                auxIds.push_back (channel->id);

        for (std::size_t i = 0; i < mixer.channels.size(); ++i)
        {
            auto const& channel = *mixer.channels[i];
            std::vector<std::string> targets;

            for (auto const& send : channel.auxSends)
                targets.push_back (send->targetAuxId);

            if (channel.channelKind != 0 || targets == auxIds)
                continue;

            replaceRecord (mixer, i, [&auxIds] (Okari::ChannelConfig& c)
                           {
                               auto& sends = c.auxSends;
                               sends.erase (std::remove_if (sends.begin(), sends.end(), [&auxIds] (auto const& send)
                                                            { return std::find (auxIds.begin(), auxIds.end(), send->targetAuxId) == auxIds.end(); }),
                                            sends.end());

                               for (auto const& id : auxIds)
                                   if (c.findAuxSend (id) == nullptr)
                                       c.appendAuxSend (id); });
        }
    }

    /** A silent aux channel at the end of the mixer, fed by silent sends. */
    void addSilentAux (Okari::MixerConfig& mixer, const std::string& id)
    {
        auto channels = mixer.channels;
        channels.push_back (std::make_shared<Okari::ChannelConfig> (id, id, 1, 1));
        channels.back()->parentMixerId = mixer.id;
        mixer.channels = std::move (channels);
        matchSends (mixer);
    }
} // namespace

namespace
{
    /** Mixers "pool<m>" of one mono channel each, all fed by input 1, the
        left side of mixer m's bus feeding output m % 8. */
    void appendMixersOnEveryOutput (Okari::SessionConfig& session, int from, int to)
    {
        for (int m = from; m < to; ++m)
        {
            auto const id = "pool" + std::to_string (m);
            auto mixer = std::make_shared<Okari::MixerConfig> (id, id);
            mixer->addChannel (std::make_shared<Okari::ChannelConfig> (id + "_ch", id + "_ch", 0, 0));
            session.mixers.push_back (std::move (mixer));
            OkariTest::addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, id + "_ch", 0);
            OkariTest::addRoute (session, Okari::MixerMainBus, id, 0, Okari::HardwareOutput, "hw_out_" + std::to_string (m % 8), 0);
        }
    }

    Okari::SessionConfig mixersOnEveryOutput (int count)
    {
        Okari::SessionConfig session;
        appendMixersOnEveryOutput (session, 0, count);
        return session;
    }
} // namespace

// Every mixer of the snapshot a block mixes gets a bus buffer, however many
// the session holds: sized at the device's start, or brought by a hand-over
// that adds mixers or a new session while blocks run. The block that takes
// a bigger pool in neither allocates, frees nor locks, and from then on each
// output carries every mixer routed to it.
TEST (RuntimeHandOver, EveryMixerOfTheSnapshotGetsABusBuffer)
{
    struct Case
    {
        const char* name;
        int started, mixed;
        bool newSession;
    };

    Case const cases[] = {
        { "started with 17", 17, 17, false },
        { "a 17th added", 16, 17, false },
        { "24 added", 16, 40, false },
        { "a new session of 40", 1, 40, true },
    };

    auto steady = [] (CallbackRig& rig)
    {
        for (auto& input : rig.inputStorage)
            std::fill (input.begin(), input.end(), 0.5f);
    };

    // What one mixer puts on its output once its ramps stand.
    constexpr int settled = 24;
    CallbackRig one (mixersOnEveryOutput (1), handOverBlock);
    steady (one);

    for (int block = 0; block < settled; ++block)
        one.run (handOverBlock);

    auto const oneMixer = one.outputs[0][handOverBlock - 1];
    ASSERT_GT (oneMixer, 0.1f);

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        CallbackRig rig (mixersOnEveryOutput (c.started), handOverBlock);
        steady (rig);
        rig.run (handOverBlock);

        if (c.mixed != c.started || c.newSession)
        {
            if (c.newSession)
                rig.runtime.setSession (std::make_unique<Okari::SessionConfig> (mixersOnEveryOutput (c.mixed)));
            else
                appendMixersOnEveryOutput (*rig.runtime.getSession(), c.started, c.mixed);

            auto handOver = rig.runtime.prepareHandOver (handOverBlock, 48000.0, true);
            ASSERT_NE (handOver, nullptr);
            rig.processor.prepareHandOver (*handOver, *rig.runtime.getSession(), handOverBlock);
            rig.processor.offerHandOver (*handOver);

            {
                OkariTest::RealtimeGuard guard;
                rig.run (handOverBlock);
                ASSERT_TRUE (guard.isClean()) << guard.describe();
            }

            ASSERT_TRUE (handOver->taken.load());
            rig.runtime.completeHandOver (std::move (handOver));
        }

        EXPECT_GE (rig.pool.getNumStereoBuffers(), c.mixed);

        for (int block = 0; block < settled; ++block)
            rig.run (handOverBlock);

        EXPECT_EQ (rig.state().errorCount.load(), 0);

        for (int k = 0; k < 8; ++k)
        {
            auto const routed = c.mixed / 8 + (k < c.mixed % 8 ? 1 : 0);
            EXPECT_NEAR (rig.outputs[(std::size_t)k][handOverBlock - 1], routed * oneMixer, 1.0e-5f * routed)
                << "output " << k + 1 << " carries " << routed << " mixers";
        }
    }
}

// A structural edit prepared beside the running state and taken in by one
// block: that block neither allocates nor locks, and every block from it on
// is bit for bit what the same session without the edit plays, with ramps
// (faders and mutes) caught mid-way, meters and both plug-ins carrying on in the same
// instances. A mixer put in front moves every other mixer's position, not
// its records.
TEST (RuntimeHandOver, ABlockTakesAStructuralEditInWithoutAChangedSampleOrAnAllocation)
{
    std::vector<SilentEdit> const edits{
        { "new channel", [] (Okari::SessionConfig& s)
          { s.mixers[0]->addChannel (std::make_shared<Okari::ChannelConfig> ("added", "added", 0, 0)); } },
        { "deleted channel", [] (Okari::SessionConfig& s)
          { s.mixers[1]->channels.pop_back(); } },
        { "new mixer in front", [] (Okari::SessionConfig& s)
          { s.mixers.insert (s.mixers.begin(), std::make_shared<Okari::MixerConfig> ("front", "front")); } },
        { "width of a silent channel", [] (Okari::SessionConfig& s)
          { replaceRecord (*s.mixers[1], 3, [] (Okari::ChannelConfig& c)
                           { c.channelType = 0; }); } },
        { "kind of a silent channel", [] (Okari::SessionConfig& s)
          {
              replaceRecord (*s.mixers[1], 3, [] (Okari::ChannelConfig& c)
                             { c.channelKind = 1; });
              matchSends (*s.mixers[1]);
          } },
        // Mixer 0's Ch 1 has a send whose ramp is under way: it carries on
        // in the successor that gains a send to the new aux channel.
        { "new aux channel", [] (Okari::SessionConfig& s)
          { addSilentAux (*s.mixers[0], "aux_new"); } },
        { "deleted aux channel", [] (Okari::SessionConfig& s)
          {
              auto channels = s.mixers[0]->channels;
              channels.pop_back();
              s.mixers[0]->channels = std::move (channels);
              matchSends (*s.mixers[0]); },
          [] (Okari::SessionConfig& s)
          { addSilentAux (*s.mixers[0], "aux_quiet"); } },
    };

    for (auto const& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        HandOverSide edited, reference;

        // The last channel of mixer 1 is fed by nothing in either session.
        for (auto* side : { &edited, &reference })
        {
            auto& routes = side->rig->runtime.getSession()->routing.connections;
            auto const last = side->rig->runtime.getSession()->mixers[1]->channels.back()->id;
            routes.erase (std::remove_if (routes.begin(), routes.end(), [&] (auto const& r) { return r.destinationId == last; }),
                          routes.end());

            if (edit.prepare)
                edit.prepare (*side->rig->runtime.getSession());

            side->rig->runtime.updateRuntimeState (handOverBlock, 48000.0, true);
            side->rig->processor.preallocateBuffers (handOverBlock);
        }

        for (int block = 0; block < 4; ++block)
        {
            edited.run (block);
            reference.run (block);
            ASSERT_TRUE (sameOutputs (*edited.rig, *reference.rig));
        }

        // Fader moves and mutes whose ramps are under way when the edit is taken in.
        for (auto* side : { &edited, &reference })
        {
            side->rig->runtime.getSession()->mixers[1]->channels[2]->gainDb = -20.0f;
            side->rig->runtime.getSession()->mixers[1]->mainBusGainDb = -9.0f;
            side->rig->runtime.getSession()->mixers[1]->channels[1]->mute = true;
            side->rig->runtime.getSession()->mixers[0]->mainBusMute = true;
            side->rig->runtime.getSession()->mixers[0]->channels[1]->auxSends[0]->sendLevel = -30.0f;
            side->run (4);
        }

        auto* const session = edited.rig->runtime.getSession();
        auto* const processor = edited.rig->runtime.getChannelPreFaderChain (1, 2);
        edit.apply (*session);
        ASSERT_NO_FATAL_FAILURE (runThroughHandOver (edited, reference, 5, 40));

        auto const mixer = edited.rig->runtime.getSession()->mixers.size() == 3 ? 2u : 1u;
        ASSERT_EQ (edited.rig->runtime.getChannelPreFaderChain (mixer, 2), processor);
        ASSERT_NE (processor->getSlot (0), nullptr);
        EXPECT_EQ (processor->getSlot (0)->instance.get(), edited.channelPlugin);
        ASSERT_NE (edited.rig->runtime.getMainBusPostChain (mixer), nullptr);
        ASSERT_NE (edited.rig->runtime.getMainBusPostChain (mixer)->getSlot (0), nullptr);
        EXPECT_EQ (edited.rig->runtime.getMainBusPostChain (mixer)->getSlot (0)->instance.get(), edited.busPlugin);
        EXPECT_GT (edited.channelPlugin->processCalls.load(), 30);
        EXPECT_EQ (edited.channelPlugin->processCalls.load(), reference.channelPlugin->processCalls.load());
        EXPECT_EQ (edited.busPlugin->processCalls.load(), reference.busPlugin->processCalls.load());
        EXPECT_EQ (edited.rig->state().errorCount.load(), 0);
        EXPECT_EQ (edited.rig->runtime.getGeneration(), reference.rig->runtime.getGeneration() + 1);
    }
}

// A surviving strip whose chain changed is taken in by the hand-over like any
// other: its processor builds the new chain's list beside the one in use, a
// block takes both in without an allocation or a lock, and the plug-in that
// carries on is the same instance, in step with a session never edited. A
// plug-in brought up into the new empty slot joins at a later block's start,
// again without an allocation or a lock.
TEST (RuntimeHandOver, AChangedChainOfASurvivingStripIsTakenInWhileBlocksRun)
{
    HandOverSide edited, reference;

    for (int block = 0; block < 4; ++block)
    {
        edited.run (block);
        reference.run (block);
    }

    auto* const session = edited.rig->runtime.getSession();
    auto& channel = *session->mixers[1]->channels[2];
    auto* const processor = edited.rig->runtime.getChannelPreFaderChain (1, 2);
    auto changed = std::make_shared<Okari::InsertChain> ("pre", Okari::InsertChain::PreFader);
    changed->addSlot (channel.preFaderInserts->getSlot (0));
    changed->addSlot (std::make_shared<Okari::PluginSlot> ("slot_1", 1));
    channel.preFaderInserts = changed;

    // At unity gain, so the output stays the reference's.
    auto unity = std::make_unique<OkariTest::FakePlugin> (1.0f, 1);
    auto* const broughtUp = unity.get();

    auto bringUpAtBlock8 = [&] (int block)
    {
        if (block == 8)
            EXPECT_TRUE (processor->bringUpSlot (1, std::move (unity)));
    };

    ASSERT_NO_FATAL_FAILURE (runThroughHandOver (edited, reference, 4, 12, bringUpAtBlock8));

    ASSERT_EQ (edited.rig->runtime.getChannelPreFaderChain (1, 2), processor);
    ASSERT_EQ (processor->getNumSlots(), 2u);
    EXPECT_EQ (processor->getSlot (0)->instance.get(), edited.channelPlugin);
    EXPECT_EQ (processor->getSlot (1)->instance.get(), broughtUp);
    EXPECT_EQ (edited.channelPlugin->processCalls.load(), reference.channelPlugin->processCalls.load());
    EXPECT_EQ (broughtUp->processCalls.load(), 4);
    EXPECT_EQ (edited.rig->state().errorCount.load(), 0);
}

// A strip whose width changes is mixed from a new record: its plug-in
// instance carries on in the same processor, the rest of it (fader, sends)
// fades in from silence as a new strip's does, while the strips beside it
// carry on where they stand. Taken in without an allocation or a lock.
TEST (RuntimeHandOver, AStripOfAnotherWidthKeepsItsPlugInsAndFadesInFromSilence)
{
    HandOverSide side;

    // Past the 20 ms the faders take to come up.
    for (int block = 0; block < 20; ++block)
        side.run (block);

    auto& runtime = side.rig->runtime;
    auto* const processor = runtime.getChannelPreFaderChain (1, 2);
    auto const callsBefore = side.channelPlugin->processCalls.load();
    ASSERT_TRUE (runtime.getChannelRuntime (1, 2)->gainRamp.isStanding());
    auto const standing = runtime.getChannelRuntime (1, 2)->gainRamp.current;
    ASSERT_GT (standing, 0.5f);

    auto* const session = runtime.getSession();
    replaceRecord (*session->mixers[1], 2, [] (Okari::ChannelConfig& c)
                   { c.channelType = 1; });
    auto handOver = runtime.prepareHandOver (handOverBlock, 48000.0, true);
    ASSERT_NE (handOver, nullptr);
    EXPECT_EQ (handOver->channels.size(), 7u);
    ASSERT_EQ (handOver->restartedChannels.size(), 1u);
    side.rig->processor.prepareHandOver (*handOver, *session, handOverBlock);
    side.rig->processor.offerHandOver (*handOver);

    {
        OkariTest::RealtimeGuard guard;
        side.run (20);
        ASSERT_TRUE (guard.isClean()) << guard.describe();
    }

    ASSERT_TRUE (handOver->taken.load());
    runtime.completeHandOver (std::move (handOver));

    EXPECT_EQ (runtime.getChannelPreFaderChain (1, 2), processor);
    EXPECT_EQ (processor->getSlot (0)->instance.get(), side.channelPlugin);
    EXPECT_EQ (side.channelPlugin->processCalls.load(), callsBefore + 1);

    auto const& restarted = *runtime.getChannelRuntime (1, 2);
    EXPECT_GT (restarted.gainRamp.current, 0.0f);
    EXPECT_LT (restarted.gainRamp.current, standing);
    ASSERT_EQ (restarted.auxSendStates.size(), 1u);
    EXPECT_LT (restarted.auxSendStates[0].gainRamp.current, restarted.auxSendStates[0].gainRamp.target);

    auto const& beside = *runtime.getChannelRuntime (1, 1);
    EXPECT_TRUE (beside.gainRamp.isStanding());
    EXPECT_GT (beside.gainRamp.current, 0.5f);
    EXPECT_EQ (side.rig->state().errorCount.load(), 0);
}

// A replaced session's strips start from silence, as new records do, even
// where the new session reuses the old one's ids: nothing carries over from
// the records of the session that was replaced.
TEST (RuntimeHandOver, NothingCarriesOverIntoAReplacedSession)
{
    HandOverSide side;
    side.run (0);
    auto handOver = side.rig->runtime.prepareHandOver (handOverBlock, 48000.0, true);
    ASSERT_NE (handOver, nullptr);
    EXPECT_EQ (handOver->mixers.size(), 2u);
    EXPECT_EQ (handOver->channels.size(), 8u);

    side.rig->runtime.setSession (std::make_unique<Okari::SessionConfig> (OkariTest::makeCallbackSession ({ 2, 4, 1, 0 })));
    handOver = side.rig->runtime.prepareHandOver (handOverBlock, 48000.0, true);
    ASSERT_NE (handOver, nullptr);
    EXPECT_TRUE (handOver->mixers.empty());
    EXPECT_TRUE (handOver->channels.empty());
}

// The records made when the manager starts are named after their channels:
// the first structural edit carries every strip on instead of fading it in.
TEST (RuntimeHandOver, TheFirstEditCarriesTheStripsTheStartMade)
{
    RuntimeStateManager manager;
    ASSERT_TRUE (manager.initialize (OkariTest::makeCallbackSession ({ 2, 4, 1, 0 })));
    auto handOver = manager.prepareHandOver (handOverBlock, 48000.0, false);
    ASSERT_NE (handOver, nullptr);
    EXPECT_EQ (handOver->mixers.size(), 2u);
    EXPECT_EQ (handOver->channels.size(), 8u);
}

// The largest session the benchmarks mix (16 mixers of 64 channels, 8 aux
// channels each, 256 DAW channels each way): the block that takes a new
// channel in carries 1024 strips over without an allocation or a lock, and
// plays what the same session without the edit plays.
TEST (RuntimeHandOver, TheLargestSessionTakesAnEditInWithoutAllocatingOrChangingASample)
{
    auto const session = OkariTest::makeCallbackSession ({ 16, 64, 8, 256 });
    CallbackRig edited (session, handOverBlock), reference (session, handOverBlock);
    ASSERT_TRUE (edited.ipcReady && reference.ipcReady);

    auto run = [] (CallbackRig& rig, int block)
    {
        for (std::size_t i = 0; i < rig.inputStorage.size(); ++i)
            for (int j = 0; j < handOverBlock; ++j)
                rig.inputStorage[i][(std::size_t)j] = 0.1f * std::sin (0.02f * (float)(block * handOverBlock + j) + (float)i);

        rig.advanceDriverRings (handOverBlock, 256);
        rig.run (handOverBlock);
    };

    for (int block = 0; block < 4; ++block)
    {
        run (edited, block);
        run (reference, block);
    }

    auto* const editedSession = edited.runtime.getSession();
    editedSession->mixers[7]->addChannel (std::make_shared<Okari::ChannelConfig> ("added", "added", 1, 0));
    auto handOver = edited.runtime.prepareHandOver (handOverBlock, 48000.0, true);
    ASSERT_NE (handOver, nullptr);
    EXPECT_EQ (handOver->channels.size(), 1024u);
    edited.processor.prepareHandOver (*handOver, *editedSession, handOverBlock);
    edited.processor.offerHandOver (*handOver);

    for (int block = 4; block < 8; ++block)
    {
        run (reference, block);

        {
            OkariTest::RealtimeGuard guard;
            run (edited, block);
            ASSERT_TRUE (guard.isClean()) << "block " << block << ": " << guard.describe();
        }

        ASSERT_TRUE (handOver->taken.load());
        ASSERT_TRUE (sameOutputs (edited, reference)) << "block " << block;
    }

    edited.runtime.completeHandOver (std::move (handOver));
    EXPECT_EQ (edited.state().errorCount.load(), 0);
}
