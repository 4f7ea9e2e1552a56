/*
 * Checks how a manager turns a session configuration into per-mixer runtime records, a mixing
 * order and a published snapshot for the audio thread. Most tests hand a small session to
 * initialize, call updateRuntimeState to rebuild, and compare raw pointers to see which records
 * were carried over. A rebuild publishes a snapshot under a new generation number and retires the
 * one it replaces, which stays until the observed generation has caught up. With no real callback
 * running, many tests play the audio thread by setting that number by hand. The processor chains
 * exist only after the first rebuild, so tests that insert plug-ins rebuild once beforehand.
 */
#include "EngineTestRig.h"
#include "FakePluginSlots.h"
#include "support/AsyncLogCapture.h"

#include "engine/PluginInstanceTracker.h"

#include <gtest/gtest.h>

using namespace EngineTest;

namespace
{
    // Source and destination types are numbered separately and their values overlap: 0 is a
    // hardware input as a source but a channel as a destination. The position of the argument in
    // addRoute decides which meaning applies.
    constexpr int hardwareInput = 0, dawReturn = 1, mixerBus = 2;
    constexpr int toChannel = 0, toDawSend = 1, toHardwareOutput = 2;

    // Ids come from the position in the outer list, so the first entry becomes "mixer0"; the
    // routes in the tests name mixers by these ids. An empty inner list still makes a mixer and
    // uses up a number.
    Okari::SessionConfig mixersOf (std::vector<std::vector<std::shared_ptr<Okari::ChannelConfig>>> channelsPerMixer)
    {
        Okari::SessionConfig session;
        int n = 0;

        for (auto& channels : channelsPerMixer)
            session.mixers.push_back (makeMixer ("mixer" + std::to_string (n++), std::move (channels)));

        return session;
    }

    /** Three mixers, each with one stereo channel "c<i>". */
    Okari::SessionConfig threeMixers()
    {
        return mixersOf ({ { makeChannel ("c0", 1) }, { makeChannel ("c1", 1) }, { makeChannel ("c2", 1) } });
    }

    // Runs initialize without any rebuild, so the order tests rely on the order being worked out
    // there already. The entries are session indexes, and the vector is copied out before the
    // local manager is destroyed.
    std::vector<std::uint64_t> orderOf (const Okari::SessionConfig& session)
    {
        RuntimeStateManager manager;
        manager.initialize (session);
        return manager.getRuntimeState()->mixerOrder;
    }

    using Order = std::vector<std::uint64_t>;

    /** Lets the manager believe the audio thread has mixed with generation. */
    void observe (RuntimeStateManager& manager, std::uint64_t generation)
    {
        manager.setObservedGeneration (generation);
    }
} // namespace

// The prefix must match in case, and at least one character must follow it, digits only; whatever
// breaks this gives -1. A leading zero is harmless: "hw_in_07" gives 7.
TEST (EndpointIndex, ParsesOnlyThePrefixFollowedByDigits)
{
    struct Case
    {
        const char* id;
        const char* prefix;
        int expected;
    };

    // A sign or a space after the prefix must be refused, although std::strtol alone would take
    // both. 2147483647 is the largest 32-bit int and still parses; one more must give -1 instead
    // of wrapping round, and so must a number too long for 64 bits.
    for (auto const c : { Case{ "hw_in_07", "hw_in_", 7 }, Case{ "hw_in_0", "hw_in_", 0 }, Case{ "hw_out_12", "hw_out_", 12 },
                          Case{ "ipc_in_0", "ipc_in_", 0 }, Case{ "ipc_out_255", "ipc_out_", 255 },
                          Case{ "hw_in_", "hw_in_", -1 }, Case{ "hw_in_3a", "hw_in_", -1 }, Case{ "ipc_out_x", "ipc_out_", -1 },
                          Case{ "hw_in_-3", "hw_in_", -1 }, Case{ "hw_in_ 3", "hw_in_", -1 }, Case{ "HW_IN_3", "hw_in_", -1 },
                          Case{ "hw_out_3", "hw_in_", -1 }, Case{ "", "hw_in_", -1 },
                          Case{ "hw_in_2147483647", "hw_in_", 2147483647 }, Case{ "hw_in_2147483648", "hw_in_", -1 },
                          Case{ "hw_in_99999999999999999999999", "hw_in_", -1 } })
        EXPECT_EQ (RuntimeStateManager::parseEndpointIndex (c.id, c.prefix, std::strlen (c.prefix)), c.expected) << c.id;
}

// A bus-to-channel route is an edge from the mixer that owns the bus to the mixer that owns the
// channel, and the feeding mixer has to come first. The expected orders fit one rule: of the
// mixers whose feeders are all placed, the highest index goes next.
TEST (MixerOrder, FollowsBusToChannelRoutesWithIndependentMixersInDescendingOrder)
{
    EXPECT_EQ (orderOf (threeMixers()), (Order{ 2, 1, 0 }));

    auto busZeroIntoTwo = threeMixers();
    // "c2" lives in mixer 2, which now has to wait for mixer 0. Mixers 1 and 0 are free and go in
    // descending order, then mixer 2 follows, giving { 1, 0, 2 }.
    addRoute (busZeroIntoTwo, mixerBus, "mixer0", 0, toChannel, "c2", 0);
    EXPECT_EQ (orderOf (busZeroIntoTwo), (Order{ 1, 0, 2 }));

    // Disabled routes order the mixers too.
    auto disabled = threeMixers();
    // The flag is cleared through addRoute's result, so the route inside the session changes. The
    // expected order is the same as for the enabled route above.
    addRoute (disabled, mixerBus, "mixer0", 0, toChannel, "c2", 0).enabled = false;
    EXPECT_EQ (orderOf (disabled), (Order{ 1, 0, 2 }));

    auto chain = threeMixers();
    // Mixer 2 feeds mixer 1, which feeds mixer 0, so the edges agree with the descending order and
    // leave it as it was.
    addRoute (chain, mixerBus, "mixer2", 0, toChannel, "c1", 0);
    addRoute (chain, mixerBus, "mixer1", 1, toChannel, "c0", 1);
    EXPECT_EQ (orderOf (chain), (Order{ 2, 1, 0 }));

    auto reverseChain = threeMixers();
    // Here the edges run against the descending order. Mixer 0 feeds mixer 1, which feeds mixer 2,
    // so a single mixer is ready at each step and the result is { 0, 1, 2 }.
    addRoute (reverseChain, mixerBus, "mixer0", 0, toChannel, "c1", 0);
    addRoute (reverseChain, mixerBus, "mixer1", 0, toChannel, "c2", 0);
    EXPECT_EQ (orderOf (reverseChain), (Order{ 0, 1, 2 }));

    // Two routes from one bus into one mixer are two edges; both must be
    // counted off before the fed mixer runs.
    auto doubleFeed = threeMixers();
    addRoute (doubleFeed, mixerBus, "mixer1", 0, toChannel, "c0", 0);
    addRoute (doubleFeed, mixerBus, "mixer1", 1, toChannel, "c0", 1);
    EXPECT_EQ (orderOf (doubleFeed), (Order{ 2, 1, 0 }));

    // Routes that are not bus-to-channel, or that name nothing, add no edge.
    auto others = threeMixers();
    addRoute (others, mixerBus, "mixer0", 0, toHardwareOutput, "hw_out_0", 0);
    addRoute (others, hardwareInput, "hw_in_0", 0, toChannel, "c0", 0);
    addRoute (others, mixerBus, "nobody", 0, toChannel, "c0", 0);
    addRoute (others, mixerBus, "mixer0", 0, toChannel, "nothing", 0);
    // With no edge added, the order has to equal that of the session without routes.
    EXPECT_EQ (orderOf (others), (Order{ 2, 1, 0 }));
}

// Counted as an edge, this route would make mixer 1 wait for itself, and the sort would take that
// for a cycle. The order would then fall back to { 0, 1, 2 }, so both the descending order and the
// absent log line show that the route was ignored.
TEST (MixerOrder, OwnBusIntoOwnChannelAddsNoEdgeAndReportsNoCycle)
{
    OkariTest::AsyncLogCapture log;
    auto session = threeMixers();
    addRoute (session, mixerBus, "mixer1", 0, toChannel, "c1", 0);
    EXPECT_EQ (orderOf (session), (Order{ 2, 1, 0 }));
    EXPECT_EQ (log.count ("RuntimeStateManager: Detected routing cycle, using sequential mixer order"), 0u);
}

TEST (MixerOrder, CycleIsLoggedAndFallsBackToSequentialOrder)
{
    OkariTest::AsyncLogCapture log;
    auto session = threeMixers();
    // Mixers 0 and 2 feed each other while mixer 1 stands outside the cycle. The fallback still
    // replaces the whole order, not just the part that is stuck.
    addRoute (session, mixerBus, "mixer0", 0, toChannel, "c2", 0);
    addRoute (session, mixerBus, "mixer2", 0, toChannel, "c0", 0);
    EXPECT_EQ (orderOf (session), (Order{ 0, 1, 2 }));
    EXPECT_EQ (log.count ("RuntimeStateManager: Detected routing cycle, using sequential mixer order"), 1u);

    // With two mixers both are in the cycle, so none is ready at the start. The fallback gives {
    // 0, 1 }, where a session without routes would give the descending { 1, 0 }.
    auto two = mixersOf ({ { makeChannel ("a", 0) }, { makeChannel ("b", 0) } });
    addRoute (two, mixerBus, "mixer0", 0, toChannel, "b", 0);
    addRoute (two, mixerBus, "mixer1", 0, toChannel, "a", 0);
    EXPECT_EQ (orderOf (two), (Order{ 0, 1 }));
}

// A session without mixers is valid: initialize succeeds and publishes an empty snapshot, not a
// null one. Nothing to sort must not be mistaken for a sort that got stuck, hence the check on the
// log.
TEST (MixerOrder, SessionWithoutMixersHasAnEmptyOrder)
{
    OkariTest::AsyncLogCapture log;
    RuntimeStateManager manager;
    ASSERT_TRUE (manager.initialize (Okari::SessionConfig{}));
    EXPECT_TRUE (manager.getPublishedSnapshot()->mixers.empty());
    EXPECT_TRUE (manager.getRuntimeState()->mixerOrder.empty());
    EXPECT_EQ (log.count ("RuntimeStateManager: Detected routing cycle, using sequential mixer order"), 0u);
}

// The null entries put in below make session indexes and snapshot indexes differ. The snapshot
// skips them, while the runtime records keep a place for them.
TEST (RuntimeSnapshot, ListsMixersChannelsAndRoutesWithParsedEndpoints)
{
    auto session = mixersOf ({ { makeChannel ("mono", 0), makeChannel ("aux", 1, 1) }, { makeChannel ("st", 1) } });
    // The first mixer now holds "mono", null and "aux", so "aux" has session index 2 but snapshot
    // index 1. The null mixer inserted next does the same to "mixer1".
    session.mixers[0]->channels.insert (session.mixers[0]->channels.begin() + 1, nullptr);
    session.mixers.insert (session.mixers.begin() + 1, nullptr);
    session.meterConfig.type = 1;
    session.meterConfig.peakHoldTimeMs = 500.0f;
    session.meterConfig.rmsWindowMs = 50.0f;
    // The routes cover a number with a leading zero, two numbered ends on one route, a bus as
    // source, and an id that has the right prefix but no number.
    addRoute (session, hardwareInput, "hw_in_03", 0, toChannel, "mono", 0);
    addRoute (session, dawReturn, "ipc_out_2", 0, toHardwareOutput, "hw_out_5", 0);
    addRoute (session, mixerBus, "mixer0", 1, toDawSend, "ipc_in_7", 0);
    addRoute (session, hardwareInput, "hw_in_x", 0, toChannel, "st", 1);

    RuntimeStateManager manager;
    ASSERT_TRUE (manager.initialize (session));
    auto const& snapshot = *manager.getPublishedSnapshot();

    ASSERT_EQ (snapshot.mixers.size(), 2u);
    EXPECT_EQ (snapshot.mixers[0].id, "mixer0");
    EXPECT_EQ (snapshot.mixers[1].id, "mixer1");
    // Pairing the second listed mixer with the second record would hand it the blank record of the
    // null entry, so the runtime pointer must be looked up by session index.
    EXPECT_EQ (snapshot.mixers[1].runtime, manager.getRuntimeState()->mixers[2].get()) << "runtime at the session index";

    auto const& channels = snapshot.mixers[0].channels;
    ASSERT_EQ (channels.size(), 2u);
    EXPECT_EQ (channels[0].id, "mono");
    EXPECT_EQ (channels[0].type, 0);
    EXPECT_EQ (channels[1].id, "aux");
    EXPECT_EQ (channels[1].role, 1);
    EXPECT_EQ (channels[1].runtime, manager.getRuntimeState()->mixers[0]->channels[2].get());
    EXPECT_EQ (channels[1].config, manager.getSession()->mixers[0]->channels[2].get());

    EXPECT_EQ (snapshot.metering.meterType, 1);
    EXPECT_EQ (snapshot.metering.peakHoldTimeMs, 500.0f);
    EXPECT_EQ (snapshot.metering.rmsWindowMs, 50.0f);
    // Nothing above sets a decay rate; 20 is what the snapshot carries in that case.
    EXPECT_EQ (snapshot.metering.peakDecayRate, 20.0f);
    // The snapshot points at the routing inside the manager's own session copy, not at the local
    // one. That session therefore has to outlive each snapshot built from it.
    EXPECT_EQ (snapshot.routing, &manager.getSession()->routing);
    // The snapshot published by initialize has generation 0; the first rebuild publishes
    // generation 1.
    EXPECT_EQ (snapshot.generation, 0u);

    ASSERT_EQ (snapshot.connections.size(), 4u);
    auto const& live = manager.getSession()->routing.connections;
    EXPECT_EQ (snapshot.connections[0].sourceIndex, 3);
    EXPECT_EQ (snapshot.connections[0].destinationIndex, -1);
    // This is the address of the session's own route, not of a copy.
    EXPECT_EQ (snapshot.connections[0].live, &live[0]);
    EXPECT_EQ (snapshot.connections[1].sourceIndex, 2);
    EXPECT_EQ (snapshot.connections[1].destinationIndex, 5);
    // A mixer or channel end has no endpoint number, so its index is -1 even though the route is
    // sound. Here the source is the bus of "mixer0".
    EXPECT_EQ (snapshot.connections[2].sourceIndex, -1);
    EXPECT_EQ (snapshot.connections[2].sourceChannelIndex, 1);
    EXPECT_EQ (snapshot.connections[2].destinationIndex, 7);
    // This -1 has another cause: "hw_in_x" does not parse. The route stays in the snapshot all the
    // same, so code that reads the index must expect -1 on a hardware end too.
    EXPECT_EQ (snapshot.connections[3].sourceIndex, -1);
    EXPECT_EQ (snapshot.connections[3].destinationChannelIndex, 1);
}

// The range depends on the kind of end. Hardware and DAW ends and a mono channel accept only index
// 0, a stereo channel and a mixer bus accept 0 and 1, and a negative index fits nowhere.
TEST (RuntimeSnapshot, LeavesOutRoutesWhoseChannelIndexDoesNotFitAnEnd)
{
    struct Case
    {
        int sourceType;
        const char* sourceId;
        int sourceChannel;
        int destinationType;
        const char* destinationId;
        int destinationChannel;
        bool kept;
    };

    // Each row that is not kept has exactly one index out of range and a valid one at the other
    // end. A check dropped from either end would therefore show up in its own row.
    auto const cases = {
        Case{ hardwareInput, "hw_in_0", 0, toChannel, "mono", 0, true },
        Case{ hardwareInput, "hw_in_0", 1, toChannel, "mono", 0, false },
        Case{ hardwareInput, "hw_in_0", 0, toChannel, "mono", 1, false },
        Case{ hardwareInput, "hw_in_0", 0, toChannel, "st", 1, true },
        Case{ hardwareInput, "hw_in_0", 0, toChannel, "st", 2, false },
        Case{ dawReturn, "ipc_out_0", 1, toHardwareOutput, "hw_out_0", 0, false },
        Case{ dawReturn, "ipc_out_0", 0, toHardwareOutput, "hw_out_0", 1, false },
        Case{ mixerBus, "mixer0", 1, toHardwareOutput, "hw_out_0", 0, true },
        Case{ mixerBus, "mixer0", 2, toHardwareOutput, "hw_out_0", 0, false },
        Case{ mixerBus, "mixer0", -1, toDawSend, "ipc_in_0", 0, false },
        Case{ mixerBus, "mixer0", 0, toDawSend, "ipc_in_0", 1, false },
        Case{ mixerBus, "mixer0", 0, toDawSend, "ipc_in_0", -1, false },
        Case{ mixerBus, "mixer0", 1, toChannel, "st", 1, true },
        Case{ mixerBus, "mixer0", 1, toChannel, "st", 7, false },
    };

    for (auto const& c : cases)
    {
        auto session = mixersOf ({ { makeChannel ("mono", 0), makeChannel ("st", 1) } });
        addRoute (session, c.sourceType, c.sourceId, c.sourceChannel, c.destinationType, c.destinationId, c.destinationChannel);
        // A manager accepts initialize only once until it is shut down, so each case gets a new
        // one.
        RuntimeStateManager manager;
        manager.initialize (session);
        EXPECT_EQ (manager.getPublishedSnapshot()->connections.size(), c.kept ? 1u : 0u)
            << c.sourceId << "/" << c.sourceChannel << " -> " << c.destinationId << "/" << c.destinationChannel;
    }
}

// Before initialize the session and the snapshot are null. A second initialize returns false and
// logs one line, leaving the first session in place.
TEST (RuntimeStateManager, InitialisesOnceWithBlankRecords)
{
    OkariTest::AsyncLogCapture log;
    RuntimeStateManager manager;
    EXPECT_EQ (manager.getSession(), nullptr);
    EXPECT_EQ (manager.getPublishedSnapshot(), nullptr);

    auto session = mixersOf ({ { makeChannel ("a", 0), makeChannel ("b", 1) }, {} });
    session.mixers.push_back (nullptr);
    ASSERT_TRUE (manager.initialize (session));
    EXPECT_FALSE (manager.initialize (session));

    auto const lines = log.lines();
    // The whole log is compared, so order and wording both matter. The success line counts 3
    // session entries, the null one included, while the snapshot line counts the 2 mixers that
    // exist.
    EXPECT_EQ (lines, (std::vector<std::string>{ "RuntimeStateManager: Initializing...",
                                                 "buildAndSwapSnapshotInternal: session->routing.connections.size() = 0",
                                                 "buildAndSwapSnapshotInternal: newSnapshot->mixers.size() = 2, newSnapshot->connections.size() = 0",
                                                 "RuntimeStateManager: Initialized successfully with 3 mixers",
                                                 "RuntimeStateManager: Already initialized" }));

    auto& state = *manager.getRuntimeState();
    ASSERT_EQ (state.mixers.size(), 3u);
    ASSERT_EQ (state.mixers[0]->channels.size(), 2u);
    EXPECT_EQ (state.mixers[0]->channels[0]->channelId, "a");
    EXPECT_EQ (state.mixers[0]->channels[1]->channelId, "b");
    // Blank records have ids but no chains yet; the chains are created by the first rebuild. Code
    // that runs in between has to cope with null here.
    EXPECT_EQ (state.mixers[0]->channels[0]->preInserts, nullptr);
    EXPECT_EQ (state.mixers[0]->busPreInserts, nullptr);
    // The null mixer still gets a record, with no channels in it, which keeps record indexes equal
    // to session indexes.
    EXPECT_TRUE (state.mixers[2]->channels.empty());
    EXPECT_EQ (manager.getGeneration(), 0u);

    // The copy shares the mixers but not the session object.
    EXPECT_NE (manager.getSession(), &session);
    EXPECT_EQ (manager.getSession()->mixers[0], session.mixers[0]);
}

// The blank records carry their channels' ids: the blocks since the start
// mixed from them, and the first rebuild keeps them (with their ramps)
// rather than fading every strip in a second time.
TEST (RuntimeStateManager, FirstRebuildKeepsTheBlankRecordsAndCreatesProcessors)
{
    RuntimeStateManager manager;
    manager.initialize (mixersOf ({ { makeChannel ("a", 0), makeChannel ("b", 1) } }));
    // Remembered before the rebuild so that the same address afterwards proves the record was kept
    // and not replaced by an equal one.
    auto* blank = manager.getRuntimeState()->mixers[0]->channels[0].get();

    // The device is not playing here, yet the chains are created: creation does not depend on the
    // device, only preparing does.
    manager.updateRuntimeState (512, 48000.0, false);

    auto& mixer = *manager.getRuntimeState()->mixers[0];
    ASSERT_EQ (mixer.channels.size(), 2u);
    EXPECT_EQ (mixer.channels[0].get(), blank);
    EXPECT_EQ (mixer.channels[0]->channelId, "a");
    EXPECT_EQ (mixer.channels[1]->channelId, "b");
    EXPECT_NE (mixer.channels[0]->preInserts, nullptr);
    EXPECT_NE (mixer.channels[0]->postInserts, nullptr);
    EXPECT_NE (mixer.busPreInserts, nullptr);
    EXPECT_NE (mixer.busPostInserts, nullptr);
    // The rebuild carried both records over, so none was replaced and none had to be retired.
    EXPECT_EQ (manager.getNumRetiredChannelRuntimes(), 0u);
    EXPECT_EQ (manager.getGeneration(), 1u);
    EXPECT_EQ (manager.getPublishedSnapshot()->generation, 1u);

    EXPECT_EQ (manager.getChannelPreFaderChain (0, 1), mixer.channels[1]->preInserts.get());
    EXPECT_EQ (manager.getChannelPostFaderChain (0, 0), mixer.channels[0]->postInserts.get());
    EXPECT_EQ (manager.getMainBusPreChain (0), mixer.busPreInserts.get());
    EXPECT_EQ (manager.getMainBusPostChain (0), mixer.busPostInserts.get());
    // The arguments are mixer index, then channel index. One past the last channel and one past
    // the last mixer both give null instead of reading out of range.
    EXPECT_EQ (manager.getChannelPreFaderChain (0, 2), nullptr);
    EXPECT_EQ (manager.getChannelPreFaderChain (1, 0), nullptr);
    EXPECT_EQ (manager.getMainBusPostChain (1), nullptr);
}

// A playing device, a sample rate and a block size are all needed. Each row after the first takes
// away one of them, and one missing value is enough to skip preparing.
TEST (RuntimeStateManager, PreparesProcessorsOnlyForAPlayingDeviceWithKnownValues)
{
    struct Case
    {
        int blockSize;
        double sampleRate;
        bool playing;
        bool prepared;
    };

    for (auto const c : { Case{ 512, 48000.0, true, true }, Case{ 512, 48000.0, false, false }, Case{ 512, 0.0, true, false },
                          Case{ 0, 48000.0, true, false } })
    {
        FakePluginSlots plugins;
        RuntimeStateManager manager;
        manager.initialize (mixersOf ({ { makeChannel ("a", 0) } }));
        // This first rebuild only creates the chains, so that there is something to insert the
        // fake plug-ins into.
        manager.updateRuntimeState (512, 48000.0, false);
        auto& mixer = *manager.getSession()->mixers[0];
        // A plug-in goes into the running chain together with the session's matching insert list.
        // A rebuild follows the list: a plug-in whose slot is gone from it leaves the running
        // chain.
        auto* channelPlugin = plugins.insert (*manager.getChannelPreFaderChain (0, 0), mixer.channels[0]->preFaderInserts);
        auto* busPlugin = plugins.insert (*manager.getMainBusPostChain (0), mixer.mainBusPostChain);
        // The counters start from zero here so that only the rebuild under test is counted.
        channelPlugin->prepareCalls = 0;
        busPlugin->prepareCalls = 0;

        manager.updateRuntimeState (c.blockSize, c.sampleRate, c.playing);
        EXPECT_EQ (channelPlugin->prepareCalls > 0, c.prepared) << c.blockSize << " " << c.sampleRate << " " << c.playing;
        EXPECT_EQ (busPlugin->prepareCalls > 0, c.prepared) << c.blockSize << " " << c.sampleRate << " " << c.playing;
    }
}

TEST (RuntimeStateManager, RebuildsKeepRecordsByIdAndMixerPosition)
{
    auto session = mixersOf ({ { makeChannel ("a", 0), makeChannel ("b", 1) }, { makeChannel ("c", 1) } });
    MixerRig rig (session);
    rig.setInput ("a", 0.5f);
    // Running for twice the ramp length leaves a real level in the meter of "a", well away from
    // the silent -100 dB, so a reset record could be told from a kept one.
    rig.runFrames (2 * rampFrames);

    auto* a = &rig.channelRuntime ("a");
    auto* b = &rig.channelRuntime ("b");
    auto* mixerOne = rig.manager.getRuntimeState()->mixers[1].get();
    auto const meter = a->outputMeterLeft.peakDb.load();
    EXPECT_GT (meter, -100.0f);

    rig.rebuild();
    // The second rebuild starts from records that were themselves carried over, so keeping them
    // must work repeatedly and not just once.
    rig.rebuild();
    EXPECT_EQ (&rig.channelRuntime ("a"), a);
    EXPECT_EQ (&rig.channelRuntime ("b"), b);
    EXPECT_EQ (rig.channelRuntime ("a").outputMeterLeft.peakDb.load(), meter);
    EXPECT_EQ (rig.manager.getRuntimeState()->mixers[1].get(), mixerOne);

    // Reordering channels within a mixer keeps the records.
    auto& channels = rig.session().mixers[0]->channels;
    // The swap changes the manager's live session; the records follow at the next rebuild. They
    // are matched by channel id, so each moves to its channel's new index.
    std::swap (channels[0], channels[1]);
    rig.rebuild();
    EXPECT_EQ (rig.manager.getRuntimeState()->mixers[0]->channels[0].get(), b);
    EXPECT_EQ (rig.manager.getRuntimeState()->mixers[0]->channels[1].get(), a);

    // Moving "a" to the other mixer gives it a fresh record with silent meters.
    auto moved = channels[1];
    // After the swap "a" sits at index 1. The shared pointer in moved keeps its configuration
    // alive between the two lists.
    channels.erase (channels.begin() + 1);
    rig.session().mixers[1]->channels.push_back (moved);
    auto const retiredBefore = rig.manager.getNumRetiredChannelRuntimes();
    rig.rebuild();
    // The old record is retired and not yet freed, as the count below shows, so the new one cannot
    // have been given the same address by chance.
    EXPECT_NE (&rig.channelRuntime ("a"), a);
    EXPECT_EQ (rig.channelRuntime ("a").outputMeterLeft.peakDb.load(), -100.0f);
    // A fresh record starts its gain at 0, so the moved channel fades in again.
    EXPECT_EQ (rig.channelRuntime ("a").gainRamp.current, 0.0f);
    EXPECT_EQ (rig.manager.getNumRetiredChannelRuntimes(), retiredBefore + 1);
}

// Mixer records differ from channel records here: they belong to an index in the session, whatever
// the id of the mixer standing there.
TEST (RuntimeStateManager, MixerRecordsAreMatchedByPositionAndDroppedWithTheirMixer)
{
    RuntimeStateManager manager;
    manager.initialize (mixersOf ({ { makeChannel ("a", 0) }, { makeChannel ("b", 0) } }));
    manager.updateRuntimeState (512, 48000.0, false);
    auto* first = manager.getRuntimeState()->mixers[0].get();
    auto* second = manager.getRuntimeState()->mixers[1].get();

    auto& mixers = manager.getSession()->mixers;
    std::swap (mixers[0], mixers[1]);
    manager.updateRuntimeState (512, 48000.0, false);
    EXPECT_EQ (manager.getRuntimeState()->mixers[0].get(), first) << "position, not id";
    EXPECT_EQ (manager.getRuntimeState()->mixers[1].get(), second);
    // The record stays at index 0 while its channels follow the session entry that now stands
    // there.
    EXPECT_EQ (manager.getRuntimeState()->mixers[0]->channels[0]->channelId, "b");

    // The session keeps its length of 2, but the last entry is now null. The records keep a place
    // for it, the snapshot does not list it.
    mixers.pop_back();
    mixers.push_back (nullptr);
    manager.updateRuntimeState (512, 48000.0, false);
    ASSERT_EQ (manager.getRuntimeState()->mixers.size(), 2u);
    EXPECT_EQ (manager.getRuntimeState()->mixers[1]->busPreInserts, nullptr) << "an empty entry gets a blank record";
    EXPECT_EQ (manager.getPublishedSnapshot()->mixers.size(), 1u);
}

TEST (RuntimeStateManager, RebuildRunsTheHooksAndLogsItsGeneration)
{
    RuntimeStateManager manager;
    std::vector<std::string> calls;
    manager.beforeRebuildHook = [&]
    { calls.push_back ("before"); };
    manager.afterRebuildHook = [&]
    { calls.push_back ("after"); };

    // Without a session only the first hook runs.
    manager.updateRuntimeState (512, 48000.0, false);
    // The first hook runs before the check for a session. The rebuild then stops, so the second
    // hook stays silent and the generation does not move.
    EXPECT_EQ (calls, (std::vector<std::string>{ "before" }));
    EXPECT_EQ (manager.getGeneration(), 0u);

    // Cleared before initialize, so the expected pair below also shows that initialize runs
    // neither hook.
    calls.clear();
    manager.initialize (threeMixers());
    OkariTest::AsyncLogCapture log;
    manager.updateRuntimeState (512, 48000.0, false);
    EXPECT_EQ (calls, (std::vector<std::string>{ "before", "after" }));
    EXPECT_TRUE (log.contains ("RuntimeStateManager: updateRuntimeState() - starting"));
    EXPECT_TRUE (log.contains ("RuntimeStateManager: Runtime state updated - 3 mixers, gen=1"));
}

TEST (RuntimeStateManager, ReplacedSnapshotsWaitForTheAudioThreadToMovePastThem)
{
    RuntimeStateManager manager;
    manager.initialize (threeMixers());

    // Nothing observed and nothing collected: retired snapshots pile up.
    for (int i = 0; i < 4; ++i)
        manager.updateRuntimeState (512, 48000.0, false);

    EXPECT_EQ (manager.getGeneration(), 4u);
    // A rebuild does try to reclaim, but with an observed generation of 0 nothing qualifies. The
    // snapshots of generations 0 to 3 are waiting under tags 1 to 4, and generation 4 is
    // published.
    EXPECT_EQ (manager.getNumRetiredSnapshots(), 4u);

    // A snapshot goes once a block has mixed from the one that replaced it,
    // not before: the snapshot of generation g - 1 has tag g.
    for (std::uint64_t observed = 0; observed <= 4; ++observed)
    {
        observe (manager, observed);
        manager.reclaimRetiredSnapshots();
        // A snapshot goes when its tag is no greater than the observed generation. Observing 0
        // frees nothing, observing 1 frees tag 1 and leaves 3, and observing 4 frees the last one.
        EXPECT_EQ (manager.getNumRetiredSnapshots(), 4u - observed) << "observed " << observed;
    }

    // A rebuild reclaims first and retires the snapshot it replaces.
    manager.updateRuntimeState (512, 48000.0, false);
    // This rebuild replaces generation 4, whose snapshot gets tag 5. The observed generation is
    // still 4, so it has to wait.
    EXPECT_EQ (manager.getNumRetiredSnapshots(), 1u);

    // Shutdown does not wait for the observed generation: the snapshot still waiting goes with the
    // rest.
    manager.shutdown();
    EXPECT_EQ (manager.getNumRetiredSnapshots(), 0u);
    EXPECT_EQ (manager.getGeneration(), 0u);
    // Both counters have to return to zero together. If the observed number stayed at 4 while
    // generations began again at 0, newly retired snapshots with tags up to 4 would be freed
    // before any block had moved past them.
    EXPECT_EQ (manager.getObservedGeneration(), 0u);
    EXPECT_EQ (manager.getPublishedSnapshot(), nullptr);
    EXPECT_EQ (manager.getRuntimeState(), nullptr);
    EXPECT_EQ (manager.getSession(), nullptr);
}

TEST (RuntimeStateManager, ReplacedSessionOutlivesTheSnapshotThatPointsIntoIt)
{
    // A weak pointer shows whether the mixer is still alive without keeping it alive itself.
    std::weak_ptr<Okari::MixerConfig> oldMixer;
    RuntimeStateManager manager;

    {
        // The inner scope ends the test's own share in the mixers, so from then on their lifetime
        // depends on the manager alone.
        auto session = threeMixers();
        oldMixer = session.mixers[0];
        manager.initialize (session);
    }

    manager.updateRuntimeState (512, 48000.0, false);
    auto const* published = manager.getPublishedSnapshot();
    auto* oldRecord = manager.getRuntimeState()->mixers[0].get();
    observe (manager, published->generation);

    auto replacement = std::make_unique<Okari::SessionConfig> (mixersOf ({ { makeChannel ("x", 0) } }));
    manager.setSession (std::move (replacement));

    // The audio thread may still be mixing from the published snapshot, which
    // points into the old session and its records.
    EXPECT_EQ (manager.getGeneration(), 2u);
    // Replacing the session used up generation 2 but published nothing, so the snapshot of
    // generation 1 is still the current one.
    EXPECT_EQ (manager.getPublishedSnapshot(), published);
    EXPECT_FALSE (oldMixer.expired());
    EXPECT_EQ (published->mixers[0].runtime, oldRecord);
    EXPECT_EQ (manager.getNumRetiredSessions(), 1u);

    // The new session has blank records and no processors until the rebuild.
    ASSERT_EQ (manager.getRuntimeState()->mixers.size(), 1u);
    EXPECT_EQ (manager.getRuntimeState()->mixers[0]->channels.size(), 1u);
    EXPECT_EQ (manager.getMainBusPreChain (0), nullptr);
    // Both sessions call their first mixer "mixer0", so this id cannot tell them apart; the
    // channel id "x" on the next line can.
    EXPECT_EQ (manager.getSession()->mixers[0]->id, "mixer0");
    EXPECT_EQ (manager.getSession()->mixers[0]->channels[0]->id, "x");

    // Until the rebuild that follows, the published snapshot and the views
    // read the old records: kept even when no callback can run.
    manager.collectRetired (true);
    EXPECT_EQ (manager.getNumRetiredSessions(), 1u);
    EXPECT_FALSE (oldMixer.expired());

    manager.updateRuntimeState (512, 48000.0, false);
    // Generation 3 is the first snapshot built from the new session. The observed generation is
    // still 1, which is why the collection that follows frees nothing of the old session.
    EXPECT_EQ (manager.getGeneration(), 3u);
    manager.collectRetired (false);
    EXPECT_FALSE (oldMixer.expired()) << "no block has mixed from generation 3 yet";

    // The old snapshot shares the mixer: both go once a block has mixed the
    // new session's first snapshot, without a further rebuild.
    observe (manager, 3);
    manager.collectRetired (false);
    EXPECT_EQ (manager.getNumRetiredSessions(), 0u);
    EXPECT_EQ (manager.getNumRetiredSnapshots(), 0u);
    EXPECT_TRUE (oldMixer.expired());
}

TEST (RuntimeStateManager, ShutdownFreesEverythingAndAllowsAFreshStart)
{
    OkariTest::AsyncLogCapture log;
    std::weak_ptr<Okari::MixerConfig> mixer;
    RuntimeStateManager manager;

    {
        auto session = threeMixers();
        mixer = session.mixers[1];
        manager.initialize (session);
    }

    manager.updateRuntimeState (512, 48000.0, false);
    // The old session is now retired with no rebuild after it, so shutdown has to free a session
    // that is still waiting as well as the current one.
    manager.setSession (std::make_unique<Okari::SessionConfig>());
    manager.shutdown();
    // A second shutdown does nothing, which the log count below confirms.
    manager.shutdown();
    EXPECT_TRUE (mixer.expired());
    EXPECT_EQ (log.count ("RuntimeStateManager: Shutting down..."), 1u);
    EXPECT_TRUE (log.contains ("RuntimeStateManager: Shutdown complete"));

    // Shutdown lifts the rule that initialize works only once, and generations start from 0 again.
    EXPECT_TRUE (manager.initialize (threeMixers()));
    EXPECT_EQ (manager.getGeneration(), 0u);
}

TEST (RuntimeStateManager, DroppedChannelRecordsAreFreedOnlyAfterTheAudioThreadMovedOn)
{
    FakePluginSlots plugins;
    RuntimeStateManager manager;
    manager.initialize (mixersOf ({ { makeChannel ("keep", 0), makeChannel ("drop", 1) } }));
    manager.updateRuntimeState (512, 48000.0, true);
    auto& channels = manager.getSession()->mixers[0]->channels;
    // The raw pointer is used only as an identity to ask about. The plug-in itself belongs to the
    // chain and may be destroyed while the pointer is still held.
    auto const* instance = plugins.insert (*manager.getChannelPreFaderChain (0, 1), channels[1]->preFaderInserts);
    EXPECT_TRUE (manager.isPluginInstanceActive (instance));

    // Generation 1 -> 2 drops the channel: its record is kept until a block
    // has mixed from generation 2, which no longer points to it.
    manager.setObservedGeneration (1);
    channels.pop_back();
    manager.updateRuntimeState (512, 48000.0, true);
    // Being active and being alive are separate matters. The plug-in is out of the running chains
    // at once, although its object exists until the retired record is collected.
    EXPECT_FALSE (manager.isPluginInstanceActive (instance)) << "no longer in any running chain";
    manager.collectRetired (false);
    EXPECT_EQ (plugins.destroyed(), 0) << "a block mixing generation 1 may still use it";

    manager.setObservedGeneration (2);
    manager.collectRetired (false);
    EXPECT_EQ (plugins.destroyed(), 1) << "no further edit needed";
    EXPECT_EQ (manager.getNumRetiredChannelRuntimes(), 0u);
}

// No callback can run: whatever the published snapshot replaced goes at once,
// a dropped strip's record and plug-ins left behind by chains still running,
// also a chain left empty, whose new list no block will take.
TEST (RuntimeStateManager, WithNoCallbackRemovedPluginsGoAtOnce)
{
    FakePluginSlots plugins;
    RuntimeStateManager manager;
    manager.initialize (mixersOf ({ { makeChannel ("a", 0), makeChannel ("b", 1), makeChannel ("c", 1) } }));
    manager.updateRuntimeState (512, 48000.0, false);
    auto& mixer = *manager.getSession()->mixers[0];
    auto& channels = mixer.channels;
    plugins.insert (*manager.getChannelPreFaderChain (0, 0), channels[0]->preFaderInserts);
    // This second plug-in of "a" is the one of five that must survive; its address is kept to
    // recognise it at the end.
    auto const* kept = plugins.insert (*manager.getChannelPreFaderChain (0, 0), channels[0]->preFaderInserts);
    plugins.insert (*manager.getChannelPostFaderChain (0, 1), channels[1]->postFaderInserts);
    plugins.insert (*manager.getMainBusPreChain (0), mixer.mainBusPreChain);
    plugins.insert (*manager.getChannelPreFaderChain (0, 2), channels[2]->preFaderInserts);

    // "a" loses its first plug-in, "b" its only one, the bus its only one;
    // "c" goes with its plug-in.
    channels[0]->preFaderInserts->removeSlot ("slot_0");
    // Slot ids start at "slot_0" in each insert list, so the same id names a different plug-in in
    // each of these calls.
    channels[1]->postFaderInserts->removeSlot ("slot_0");
    mixer.mainBusPreChain->removeSlot ("slot_0");
    channels.pop_back();
    manager.updateRuntimeState (512, 48000.0, false);
    EXPECT_EQ (plugins.destroyed(), 0) << "nothing is collected inside the rebuild";

    manager.collectRetired (true);
    // Five plug-ins were inserted and four go: the first one of "a", the one of "b", the one on
    // the bus and the one in the dropped "c".
    EXPECT_EQ (plugins.destroyed(), 4);
    // Collecting with no callback running frees things without pretending that a block was mixed,
    // so the observed generation keeps its value.
    EXPECT_EQ (manager.getObservedGeneration(), 0u);
    EXPECT_EQ (manager.getNumRetiredChannelRuntimes(), 0u);
    EXPECT_EQ (manager.getNumRetiredSnapshots(), 0u);
    ASSERT_NE (manager.getChannelPreFaderChain (0, 0)->getSlot (0), nullptr);
    // The remaining plug-in has moved up to slot 0, and it is the same instance, not one created
    // anew.
    EXPECT_EQ (manager.getChannelPreFaderChain (0, 0)->getSlot (0)->instance.get(), kept);
    // The chain object remains after losing its only plug-in; it just has no slots.
    EXPECT_EQ (manager.getChannelPostFaderChain (0, 1)->getNumSlots(), 0u);
}

TEST (RuntimeStateManager, ShutdownFreesRetiredChannelRecordsAtOnce)
{
    FakePluginSlots plugins;
    RuntimeStateManager manager;
    manager.initialize (mixersOf ({ { makeChannel ("a", 0), makeChannel ("b", 0) } }));
    manager.updateRuntimeState (512, 48000.0, false);
    auto& channels = manager.getSession()->mixers[0]->channels;
    plugins.insert (*manager.getChannelPostFaderChain (0, 0), channels[0]->postFaderInserts);
    plugins.insert (*manager.getChannelPostFaderChain (0, 1), channels[1]->postFaderInserts);

    channels.erase (channels.begin());
    manager.updateRuntimeState (512, 48000.0, false);
    EXPECT_EQ (plugins.destroyed(), 0);

    // One plug-in sits in the retired record of "a", the other in the live record of "b". Shutdown
    // frees both, although no generation was ever observed.
    manager.shutdown();
    EXPECT_EQ (plugins.destroyed(), 2);
}

TEST (RuntimeStateManager, FindsPluginInstancesInEveryKindOfChain)
{
    OkariTest::FakePlugin stranger;
    FakePluginSlots plugins;
    RuntimeStateManager manager;
    // Asking before initialize, and with a null instance, must give false instead of touching
    // records that do not exist yet.
    EXPECT_FALSE (manager.isPluginInstanceActive (nullptr));

    manager.initialize (mixersOf ({ { makeChannel ("a", 0) }, { makeChannel ("b", 1) } }));
    manager.updateRuntimeState (512, 48000.0, false);
    auto& session = *manager.getSession();

    auto const* busPost = plugins.insert (*manager.getMainBusPostChain (1), session.mixers[1]->mainBusPostChain);
    auto const* busPre = plugins.insert (*manager.getMainBusPreChain (0), session.mixers[0]->mainBusPreChain);
    auto const* channelPost = plugins.insert (*manager.getChannelPostFaderChain (1, 0), session.mixers[1]->channels[0]->postFaderInserts);

    // The tracker is given the manager's address and is declared after it, so it is destroyed
    // first. Its answers are expected to agree with the manager's.
    PluginInstanceTracker tracker;
    tracker.initialize (&manager);

    for (auto const* instance : { busPost, busPre, channelPost })
    {
        EXPECT_TRUE (manager.isPluginInstanceActive (instance));
        EXPECT_TRUE (tracker.isPluginInstanceActive (instance));
    }

    EXPECT_FALSE (manager.isPluginInstanceActive (&stranger));
    EXPECT_FALSE (tracker.isPluginInstanceActive (nullptr));

    // Removing the second mixer drops its records, and the instances in them.
    session.mixers.pop_back();
    manager.updateRuntimeState (512, 48000.0, false);
    EXPECT_EQ (plugins.destroyed(), 2);
    // The bus this instance runs on belongs to mixer 0, which the rebuild kept, so it is still
    // found through the tracker.
    EXPECT_TRUE (tracker.isPluginInstanceActive (busPre));
}
