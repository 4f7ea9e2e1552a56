/*
 * Tests how MeteringAccessor finds meters in the runtime state by index and resets them, and how
 * it and PluginInstanceTracker start and stop. The life-cycle tests compare complete log output in
 * order, so rewording, adding or moving a log call breaks them. The getter test compares
 * addresses, to prove that the accessor returns the engine's own meters, and the reset test first
 * gives the meters a signal so that a missed one shows.
 */
#include "EngineTestRig.h"
#include "support/AsyncLogCapture.h"

#include "engine/MeteringAccessor.h"
#include "engine/PluginInstanceTracker.h"

#include <gtest/gtest.h>

using namespace EngineTest;

namespace
{
    // Appends to whatever is in the list, so the indices used by the tests count from 0 only while
    // it was empty before.
    void addMeters (std::vector<std::unique_ptr<MeterState>>& meters, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            meters.push_back (std::make_unique<MeterState>());
    }

    void makeLoud (MeterState& meter)
    {
        // A sample of 0.5 is about -6 dB, far above the -100 that isReset expects. It has to be
        // accumulated before update, which derives the levels from it.
        meter.accumulate (0.5f, MeteringSettings::peakAndRms);
        meter.update (MeteringSettings{}, 1.0f);
    }

    // Covers the published levels and the sums of the running block alike: the three dB values
    // must be exactly -100 and the other four fields exactly 0.
    bool isReset (const MeterState& meter)
    {
        return meter.peakDb.load() == -100.0f && meter.holdDb.load() == -100.0f && meter.rmsDb.load() == -100.0f
               && meter.holdStartMs.load() == 0 && meter.blockPeak.load() == 0.0f && meter.sumOfSquares.load() == 0.0f
               && meter.sampleCount.load() == 0;
    }
} // namespace

TEST (MeteringAccessor, InitialisesOnceAndShutsDownOnce)
{
    // Created ahead of the accessor to catch its constructor's line; the inner block ends before
    // the log is read, so the destructor's lines are included.
    OkariTest::AsyncLogCapture log;
    RuntimeStateManager manager;

    {
        MeteringAccessor accessor;
        EXPECT_TRUE (accessor.initialize (&manager));
        EXPECT_FALSE (accessor.initialize (&manager));
        accessor.shutdown();
        accessor.shutdown();
        // A new start after a shutdown is accepted. It leaves the accessor initialised at the end
        // of the block, so the destructor has to shut it down, which accounts for the last three
        // lines.
        accessor.initialize (&manager);
    }

    // A refused call still logs its opening line: the second initialize writes "Initializing..."
    // before the rejection, and the second shutdown writes "Shutting down..." before finding
    // nothing to do.
    EXPECT_EQ (log.lines(), (std::vector<std::string>{ "MeteringAccessor: Constructor",
                                                       "MeteringAccessor: Initializing...",
                                                       "MeteringAccessor: Initialization complete",
                                                       "MeteringAccessor: Initializing...",
                                                       "MeteringAccessor: Already initialized - rejecting double init",
                                                       "MeteringAccessor: Shutting down...",
                                                       "MeteringAccessor: Shutdown complete",
                                                       "MeteringAccessor: Shutting down...",
                                                       "MeteringAccessor: Not initialized, nothing to shutdown",
                                                       "MeteringAccessor: Initializing...",
                                                       "MeteringAccessor: Initialization complete",
                                                       "MeteringAccessor: Destructor",
                                                       "MeteringAccessor: Shutting down...",
                                                       "MeteringAccessor: Shutdown complete" }));
}

TEST (MeteringAccessor, ResetWithoutRuntimeStateOnlyLogs)
{
    RuntimeStateManager manager;
    MeteringAccessor accessor;
    // Called before initialize, this reset only has to return. The capture starts after it, so
    // what it or the constructor logs is not compared.
    accessor.resetAllMeters();

    OkariTest::AsyncLogCapture log;
    accessor.initialize (&manager);
    accessor.resetAllMeters();
    // Both reset lines are expected although the manager was given no session and there is no
    // meter to reset.
    EXPECT_EQ (log.lines(), (std::vector<std::string>{ "MeteringAccessor: Initializing...",
                                                       "MeteringAccessor: Initialization complete",
                                                       "MeteringAccessor: Resetting all meter states",
                                                       "MeteringAccessor: All meter states reset complete" }));
    EXPECT_EQ (accessor.getHardwareInputMeter (0), nullptr);
    EXPECT_EQ (accessor.getMainBusMeterLeft (0), nullptr);
}

TEST (MeteringAccessor, GettersIndexTheRuntimeRecordsAndRefuseOutOfRange)
{
    RuntimeStateManager manager;
    manager.initialize (Okari::SessionConfig{});
    auto session = std::make_unique<Okari::SessionConfig>();
    session->mixers.push_back (makeMixer ("m0", { makeChannel ("a", 0), makeChannel ("b", 1) }));
    // Hands the session over and leaves the local pointer null. Its records are made by
    // updateRuntimeState, which must therefore run before state.mixers is indexed.
    manager.setSession (std::move (session));
    manager.updateRuntimeState (512, 48000.0, false);

    auto& state = *manager.getRuntimeState();
    // The four lists get different lengths, 2, 3, 4 and 1, so that a getter reading the wrong one
    // also fails at the range checks.
    addMeters (state.hardwareMeters.inputMeters, 2);
    addMeters (state.hardwareMeters.outputMeters, 3);
    addMeters (state.dawMeters.inputMeters, 4);
    addMeters (state.dawMeters.outputMeters, 1);

    MeteringAccessor accessor;
    // Meter 0 exists by now, so the null comes from the missing initialize and not from the index.
    EXPECT_EQ (accessor.getHardwareInputMeter (0), nullptr) << "not initialised";
    accessor.initialize (&manager);

    EXPECT_EQ (accessor.getHardwareInputMeter (1), state.hardwareMeters.inputMeters[1].get());
    EXPECT_EQ (accessor.getHardwareOutputMeter (2), state.hardwareMeters.outputMeters[2].get());
    // DAW sends are read from the input list and DAW returns from the output list.
    EXPECT_EQ (accessor.getDawSendMeter (3), state.dawMeters.inputMeters[3].get());
    EXPECT_EQ (accessor.getDawReturnMeter (0), state.dawMeters.outputMeters[0].get());
    EXPECT_EQ (accessor.getMainBusMeterLeft (0), &state.mixers[0]->busMeterLeft);
    EXPECT_EQ (accessor.getMainBusMeterRight (0), &state.mixers[0]->busMeterRight);
    // The mixer index comes first, then the channel: (0, 1) is channel b of m0.
    EXPECT_EQ (accessor.getChannelOutputMeterLeft (0, 1), &state.mixers[0]->channels[1]->outputMeterLeft);
    EXPECT_EQ (accessor.getChannelOutputMeterRight (0, 0), &state.mixers[0]->channels[0]->outputMeterRight);

    // Just outside a list of two on either side.
    for (auto const index : { -1, 2 })
        EXPECT_EQ (accessor.getHardwareInputMeter (index), nullptr) << index;

    EXPECT_EQ (accessor.getHardwareOutputMeter (3), nullptr);
    EXPECT_EQ (accessor.getDawSendMeter (-1), nullptr);
    EXPECT_EQ (accessor.getDawReturnMeter (1), nullptr);
    EXPECT_EQ (accessor.getMainBusMeterLeft (1), nullptr);
    EXPECT_EQ (accessor.getMainBusMeterRight (1), nullptr);
    // The channel getters check both indices: here the channel is out of range, in the next line
    // the mixer.
    EXPECT_EQ (accessor.getChannelOutputMeterLeft (0, 2), nullptr);
    EXPECT_EQ (accessor.getChannelOutputMeterRight (1, 0), nullptr);
}

TEST (MeteringAccessor, ResetsEveryMeterOfTheRuntimeState)
{
    MixerRig rig ([]
                  {
        Okari::SessionConfig session;
        session.mixers.push_back (makeMixer ("m0", { makeChannel ("a", 0), makeChannel ("b", 1) }));
        session.mixers.push_back (makeMixer ("m1", { makeChannel ("c", 1) }));
        return session; }());

    auto& state = *rig.manager.getRuntimeState();
    addMeters (state.hardwareMeters.inputMeters, 2);
    addMeters (state.dawMeters.outputMeters, 2);
    state.dawMeters.outputMeters[1].reset(); // an empty entry is skipped

    std::vector<MeterState*> meters{ state.hardwareMeters.inputMeters[0].get(), state.hardwareMeters.inputMeters[1].get(),
                                     state.dawMeters.outputMeters[0].get() };

    // Collects the meters inside the records by address, which stay valid because nothing rebuilds
    // the rig. Two mixers with three channels give 2 * 2 + 3 * 5 = 19, and with the three above 22
    // in all.
    for (auto& mixer : state.mixers)
    {
        meters.push_back (&mixer->busMeterLeft);
        meters.push_back (&mixer->busMeterRight);

        for (auto& channel : mixer->channels)
            for (auto* meter : { &channel->inputMeter, &channel->inputMeterLeft, &channel->inputMeterRight,
                                 &channel->outputMeterLeft, &channel->outputMeterRight })
                meters.push_back (meter);
    }

    for (auto* meter : meters)
    {
        makeLoud (*meter);
        // Accumulates once more after the update, so that the block's peak, sum and sample count
        // are not zero either when the reset comes.
        meter->accumulate (0.25f, MeteringSettings::peakAndRms);
    }

    MeteringAccessor accessor;
    accessor.initialize (&rig.manager);
    accessor.resetAllMeters();

    // The printed index tells which meter was missed: 0 to 2 are the device ones, 3 and 4 the
    // buses of m0, 5 to 14 its channels, 15 and 16 the buses of m1, 17 to 21 channel c.
    for (std::size_t i = 0; i < meters.size(); ++i)
        EXPECT_TRUE (isReset (*meters[i])) << "meter " << i;
}

TEST (PluginInstanceTracker, LogsItsLifeCycleAndAnswersFalseWithoutAManager)
{
    OkariTest::AsyncLogCapture log;

    {
        PluginInstanceTracker tracker;
        // The capture is already running, yet the expected log has no line for the constructor or
        // this query, so both must stay silent.
        EXPECT_FALSE (tracker.isPluginInstanceActive (nullptr));
        // A null manager is accepted and still counts as initialised, which is why the second call
        // is refused.
        EXPECT_TRUE (tracker.initialize (nullptr));
        EXPECT_FALSE (tracker.initialize (nullptr));
        tracker.shutdown();
        tracker.shutdown();
    }

    // The tracker is already shut down when it leaves the block, and its destructor is expected to
    // add one line of its own and no further shutdown messages.
    EXPECT_EQ (log.lines(), (std::vector<std::string>{ "PluginInstanceTracker: Initializing...",
                                                       "PluginInstanceTracker: Initialization complete",
                                                       "PluginInstanceTracker: Initializing...",
                                                       "PluginInstanceTracker: Already initialized - rejecting double init",
                                                       "PluginInstanceTracker: Shutting down...",
                                                       "PluginInstanceTracker: Shutdown complete",
                                                       "PluginInstanceTracker: Shutting down...",
                                                       "PluginInstanceTracker: Not initialized, nothing to shutdown",
                                                       "PluginInstanceTracker: Destructor" }));
}
