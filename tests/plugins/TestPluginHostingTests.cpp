/*
 * Loads the VST3 test bundles through a PluginManager of the fixture's own and checks them as a
 * host would: description, channels, processing, saved state and latency. Two tests cover
 * PluginEditWatch, which tells the user's parameter changes from those the program makes. One of
 * them runs an ordered list of steps against a single watched instance and asks takeEdit after
 * each; the other compares what reporting costs with and without a watch. The processing tests
 * prepare an instance, run a block over a known signal and release it again, so the expected
 * samples follow directly from the fixture constants.
 */
#include "plugins/PluginEditWatch.h"
#include "plugins/PluginManager.h"

#include "support/LogCapture.h"
#include "support/RealtimeGuard.h"
#include "tests/plugins/TestPlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    using OkariTest::fill;

    struct HostedPlugins : public ::testing::Test
    {
        // The order of these three members matters: xdg reads appData's path while it is
        // constructed, and manager, declared last, is destroyed before either of them.
        OkariTest::TempFolder appData;
        OkariTest::ScopedEnvironment xdg{ "XDG_CONFIG_HOME", appData.get().c_str() };
        PluginManager manager;

        void SetUp() override { manager.initialize(); }

        // Scans the bundle afresh and hands the description to the manager. A failure is recorded
        // here with the manager's error text, but null is still returned, so callers assert on the
        // result before they use it.
        std::unique_ptr<juce::AudioPluginInstance> create (const juce::File& bundle, double rate = 48000.0, int block = 256)
        {
            const auto description = OkariTest::describePlugin (bundle);
            juce::String error;
            auto instance = manager.createPluginInstance (description, rate, block, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }
    };

TEST_F (HostedPlugins, TheBundlesDescribeThemselvesThroughTheVst3Format)
{
    // One expected description; channels stands for both the input and the output count.
    struct Case
    {
        juce::File bundle;
        const char* name;
        int channels;
    };

    for (auto const& c : { Case{ OkariTest::gainPluginBundle(), "Okari Test Gain", 2 },
                           Case{ OkariTest::monoPluginBundle(), "Okari Test Mono", 1 },
                           Case{ OkariTest::latencyPluginBundle(), "Okari Test Latency", 2 } })
    {
        SCOPED_TRACE (c.name);
        const auto d = OkariTest::describePlugin (c.bundle);
        EXPECT_EQ (d.name, c.name);
        EXPECT_EQ (d.pluginFormatName, "VST3");
        EXPECT_EQ (d.manufacturerName, "Okari Tests");
        EXPECT_EQ (d.numInputChannels, c.channels);
        EXPECT_EQ (d.numOutputChannels, c.channels);
        EXPECT_FALSE (d.isInstrument);
    }
}

TEST_F (HostedPlugins, GainPluginProcessesWithItsParameterAndItsStateSurvives)
{
    auto instance = create (OkariTest::gainPluginBundle());
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);

    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    fill (buffer, 1.0f);
    instance->processBlock (buffer, midi);
    // The input is all ones, so each output sample is the gain itself, 0.5. The first sample of
    // one channel and the last sample of the other are checked.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), OkariTest::gainPluginDefaultGain);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 255), OkariTest::gainPluginDefaultGain);

    auto* gain = instance->getParameters()[0];
    ASSERT_NE (gain, nullptr);
    // 0.25 differs from the default of 0.5, so the second instance can only show it by restoring
    // the state.
    gain->setValueNotifyingHost (0.25f);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // The first instance is gone before the second is made, which leaves the memory block as the
    // only way for the value to travel.
    instance->releaseResources();
    instance.reset();

    auto second = create (OkariTest::gainPluginBundle());
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int)state.getSize());
    second->prepareToPlay (48000.0, 256);
    // The buffer still holds the first instance's output of 0.5. Without this refill the result
    // would be 0.5 * 0.25 = 0.125 instead of 0.25.
    fill (buffer, 1.0f);
    second->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.25f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), 0.25f);
    second->releaseResources();
}

// Every change of a parameter the user sets is the user's edit, whether the
// editor brackets it in a gesture (a drag: beginEdit, performEdit, endEdit)
// or not (a wheel step, a typed value, a preset menu: performEdit alone),
// and on whatever thread the plug-in reports it. What the program does to
// the plug-in itself (a state load, a prepare or release and the blocks it
// runs) is not, nor are a plug-in's read-only outputs, a value reported
// again unchanged, or a gesture that changed nothing.
TEST_F (HostedPlugins, EveryChangeTheUserMakesIsAnEditAndNothingElseIs)
{
    OkariTest::ReportsLevel meter; // before the plug-in is made
    std::shared_ptr<PluginEditWatch> watch; // goes after the plug-in it watches
    auto instance = create (OkariTest::gainPluginBundle());
    // Never watched: it only produces saved states with a chosen gain, so that setting the value
    // is not itself a change to the watched instance.
    auto source = create (OkariTest::gainPluginBundle());
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (source, nullptr);
    ASSERT_GE (instance->getParameters().size(), 2);
    auto& gain = *instance->getParameters()[0];
    auto& level = *instance->getParameters()[1];
    ASSERT_EQ (level.getName (16), "Level");
    ASSERT_FALSE (level.isAutomatable()) << "a meter is no parameter the user sets";

    // An ordinary listener beside the watch, showing that reports also reach the host's listeners.
    // The count is atomic because some steps report from other threads.
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
        std::atomic<int> changes{ 0 };
    } heard;

    gain.addListener (&heard);
    watch = PluginEditWatch::attachTo (*instance);

    // Joins before returning, so the report is complete by the time the step asks the watch about
    // it.
    auto onAnotherThread = [] (std::function<void()> report)
    { std::thread (std::move (report)).join(); };
    // Changes the watched gain through a state load alone. It does not mark the load as the
    // program's; the caller holds a ProgramChange around it.
    auto loadGain = [&] (float value)
    {
        source->getParameters()[0]->setValueNotifyingHost (value);
        juce::MemoryBlock state;
        source->getStateInformation (state);
        instance->setStateInformation (state.getData(), (int)state.getSize());
    };
    auto runBlocks = [&] (int count)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
        {
            // The level cycles through 0.1 to 0.5 (i = 4 gives 0.5, i = 5 gives 0.1 again), so
            // consecutive blocks differ in peak and the meter has a new value to report each time.
            fill (buffer, 0.1f * (float)(i % 5 + 1));
            instance->processBlock (buffer, midi);
        }
    };

    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool isEdit;
    };

    // The steps run in order on one instance and build on each other: the repeated 0.9 is
    // unchanged only because the wheel step before it set 0.9.
    std::vector<Step> const steps{
        { "a state load the program makes", [&]
          {
              const PluginEditWatch::ProgramChange byTheProgram (watch.get());
              loadGain (0.2f);
          },
          false },
        { "the device prepares it, runs blocks in which it reports its meter, and releases it", [&]
          {
              auto const reports = OkariTest::gainLevelReports();
              {
                  // The inner scope ends this ProgramChange before the blocks run. The meter
                  // reports made during playback must therefore be ignored without its help.
                  const PluginEditWatch::ProgramChange byTheDevice (watch.get());
                  instance->prepareToPlay (48000.0, 256);
              }
              runBlocks (20);
              // Shows that the meter did report once in each block; otherwise the step would pass
              // without testing anything.
              EXPECT_EQ (OkariTest::gainLevelReports() - reports, 20);
              const PluginEditWatch::ProgramChange byTheDevice (watch.get());
              instance->releaseResources();
          },
          false },
        { "the plug-in moves its read-only meter, on this thread and another", [&]
          {
              ASSERT_TRUE (OkariTest::pluginMovesLevel (0.7f));
              onAnotherThread ([] { OkariTest::pluginMovesLevel (0.1f); });
              level.setValueNotifyingHost (0.4f);
          },
          false },
        { "a wheel step: the value without a gesture", [&]
          { gain.setValueNotifyingHost (0.9f); },
          true },
        { "the same value reported again", [&]
          { gain.setValueNotifyingHost (0.9f); },
          false },
        { "the plug-in's own editor sets the value without a gesture", [&]
          { ASSERT_TRUE (OkariTest::editorSetsGain (0.3f)); },
          true },
        { "a drag, reported from a thread of the editor's own", [&]
          {
              // The whole gesture runs on one other thread, so begin, value and end arrive in
              // order.
              onAnotherThread ([&]
                               {
                                   gain.beginChangeGesture();
                                   gain.setValueNotifyingHost (0.6f);
                                   gain.endChangeGesture(); });
          },
          true },
        { "a gesture that changed nothing", [&]
          {
              gain.beginChangeGesture();
              gain.endChangeGesture();
          },
          false },
        { "a gesture begun and never ended, then the program's own load", [&]
          {
              gain.beginChangeGesture();
              {
                  const PluginEditWatch::ProgramChange byTheProgram (watch.get());
                  loadGain (0.45f);
              }
              // Asked while the gesture is still open, after the load has changed the gain. The
              // loop asks once more after the gesture ends, so neither moment may yield an edit.
              EXPECT_FALSE (watch->takeEdit());
              gain.endChangeGesture();
          },
          false },
        { "another thread's wheel step while the program changes the plug-in here", [&]
          {
              // The ProgramChange is held on this thread while another reports. That report must
              // still count, so the mark may not silence other threads. The value is new as well:
              // the load before left 0.45.
              const PluginEditWatch::ProgramChange byTheProgram (watch.get());
              onAnotherThread ([&] { gain.setValueNotifyingHost (0.55f); });
          },
          true },
        { "a restart of its latency or parameter list", [&]
          { instance->updateHostDisplay(); },
          false },
    };

    for (auto const& step : steps)
    {
        SCOPED_TRACE (step.what);
        auto const heardBefore = heard.changes.load();
        step.act();
        // Taking an edit also clears it, which keeps one step's edit from being counted in the
        // next.
        EXPECT_EQ (watch->takeEdit(), step.isEdit);
        EXPECT_FALSE (watch->takeEdit()) << "one edit is taken once";

        if (step.isEdit)
            EXPECT_GT (heard.changes.load(), heardBefore) << "the change did not reach the host's listeners";
    }

    // The wheel step from the other thread was the last to set the gain; the display update after
    // it leaves the value alone.
    EXPECT_NEAR (gain.getValue(), 0.55f, 1.0e-6f);
    // heard is declared after instance and so destroyed before it; it has to be unregistered while
    // both exist.
    gain.removeListener (&heard);
}

// The watch adds nothing where a plug-in reports: a thread that reports
// values, gestures and notices makes the same allocations and takes the
// same locks (the host's own) with a watch on the plug-in as without.
TEST_F (HostedPlugins, TheWatchAddsNoAllocationOrLockOnTheThreadThePlugInReportsFrom)
{
    // Declared ahead of the instances, so it is destroyed after the one it watches.
    std::shared_ptr<PluginEditWatch> watch;
    auto watched = create (OkariTest::gainPluginBundle());
    auto bare = create (OkariTest::gainPluginBundle());
    ASSERT_NE (watched, nullptr);
    ASSERT_NE (bare, nullptr);
    watch = PluginEditWatch::attachTo (*watched);

    // Sends one plug-in a fixed series of reports from a new thread and returns what the guard
    // counted there. Both plug-ins get the same series, which makes the counts comparable.
    auto countsWhileReporting = [] (juce::AudioPluginInstance& plugin)
    {
        OkariTest::RealtimeGuard::Counts counts{};

        std::thread ([&]
                     {
                         auto& gain = *plugin.getParameters()[0];
                         auto& level = *plugin.getParameters()[1];
                         // Covers each kind of report: a value inside a gesture, a bare value, a
                         // meter value and a non-parameter notice. For i = 8 the gain goes to 0.8
                         // and then 1/7, and the meter to 2/3.
                         auto report = [&] (int i)
                         {
                             gain.beginChangeGesture();
                             gain.setValueNotifyingHost ((float) (i % 10) / 10.0f);
                             gain.endChangeGesture();
                             gain.setValueNotifyingHost ((float) (i % 7) / 7.0f);
                             level.setValueNotifyingHost ((float) (i % 3) / 3.0f);
                             plugin.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
                         };

                         report (1); // whatever a first report sets up, with or without a watch
                         OkariTest::RealtimeGuard guard;

                         for (int i = 0; i < 200; ++i)
                             report (i);

                         counts = guard.counts(); })
            .join();

        return counts;
    };

    auto const without = countsWhileReporting (*bare);
    auto const with = countsWhileReporting (*watched);
    EXPECT_EQ (with.allocations, without.allocations);
    EXPECT_EQ (with.deallocations, without.deallocations);
    EXPECT_EQ (with.locks, without.locks);
    // Proves that the watch was listening; equal counts would mean little if it had noticed
    // nothing.
    EXPECT_TRUE (watch->takeEdit());
}

TEST_F (HostedPlugins, LatencyPluginReportsItsLatencyAfterPreparing)
{
    auto instance = create (OkariTest::latencyPluginBundle());
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    EXPECT_EQ (instance->getLatencySamples(), OkariTest::latencyPluginSamples);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    // A single impulse at sample 0 must come out 64 samples later at full height. That lies within
    // the 256-sample block, so one call is enough.
    buffer.setSample (0, 0, 1.0f);
    instance->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (buffer.getSample (0, OkariTest::latencyPluginSamples), 1.0f);
    instance->releaseResources();
}

TEST_F (HostedPlugins, MonoPluginHasOneChannelEachWay)
{
    auto instance = create (OkariTest::monoPluginBundle());
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);

    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (1, 256);
    juce::MidiBuffer midi;
    fill (buffer, 0.8f);
    instance->processBlock (buffer, midi);
    // 0.8 * 0.5 gives 0.4.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.8f * OkariTest::monoPluginGain);
    instance->releaseResources();
}

} // namespace
