#include "plugins/PluginEditWatch.h"
#include "plugins/PluginManager.h"

#include "support/LogCapture.h"
#include "tests/plugins/TestPlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using OkariTest::fill;

    struct HostedPlugins : public ::testing::Test
    {
        OkariTest::TempFolder appData;
        OkariTest::ScopedEnvironment xdg{ "XDG_CONFIG_HOME", appData.get().c_str() };
        PluginManager manager;

        void SetUp() override { manager.initialize(); }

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
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), OkariTest::gainPluginDefaultGain);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 255), OkariTest::gainPluginDefaultGain);

    auto* gain = instance->getParameters()[0];
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost (0.25f);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance->releaseResources();
    instance.reset();

    auto second = create (OkariTest::gainPluginBundle());
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int)state.getSize());
    second->prepareToPlay (48000.0, 256);
    fill (buffer, 1.0f);
    second->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.25f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), 0.25f);
    second->releaseResources();
}

// Only a change of a parameter inside its own gesture, as an editor makes
// it (a VST3 editor's beginEdit, performEdit, endEdit), is the user's edit:
// a state load, the blocks that take edits in while the plug-in reports its
// meter, values reported outside a gesture on any thread, and another
// parameter's value while a gesture is open are not.
TEST_F (HostedPlugins, OnlyAChangeInsideItsOwnGestureIsAnEdit)
{
    OkariTest::ReportsLevel meter;
    auto instance = create (OkariTest::gainPluginBundle());
    auto source = create (OkariTest::gainPluginBundle());
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (source, nullptr);
    ASSERT_GE (instance->getParameters().size(), 2);
    auto& gain = *instance->getParameters()[0];
    auto& level = *instance->getParameters()[1];
    ASSERT_EQ (level.getName (16), "Level");

    struct Heard : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<int> changes{ 0 };
    } heard;

    instance->addListener (&heard);
    PluginEditWatch watch (*instance);

    source->getParameters()[0]->setValueNotifyingHost (0.2f);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    instance->setStateInformation (state.getData(), (int)state.getSize());
    EXPECT_NEAR (gain.getValue(), 0.2f, 1.0e-6f);
    EXPECT_GT (heard.changes.load(), 0) << "the load did not reach the host's listeners";
    EXPECT_FALSE (watch.takeEdit()) << "a state load";

    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto const reports = OkariTest::gainLevelReports();

    for (int i = 0; i < 20; ++i)
    {
        fill (buffer, 0.5f);
        instance->processBlock (buffer, midi);
    }

    instance->releaseResources();
    EXPECT_EQ (OkariTest::gainLevelReports() - reports, 20);
    EXPECT_FALSE (watch.takeEdit()) << "blocks with the plug-in's own meter";

    auto const heardBefore = heard.changes.load();
    level.setValueNotifyingHost (0.7f);
    std::thread ([&]
                 {
                     level.setValueNotifyingHost (0.1f);
                     gain.setValueNotifyingHost (0.9f); })
        .join();
    EXPECT_EQ (heard.changes.load() - heardBefore, 3);
    EXPECT_FALSE (watch.takeEdit()) << "values reported outside a gesture";

    gain.beginChangeGesture();
    level.setValueNotifyingHost (0.4f);
    EXPECT_FALSE (watch.takeEdit()) << "another parameter's value during the gain's gesture";

    gain.setValueNotifyingHost (0.3f);
    gain.endChangeGesture();
    EXPECT_TRUE (watch.takeEdit()) << "the gain changed in its gesture";
    EXPECT_FALSE (watch.takeEdit()) << "one edit is taken once";

    gain.beginChangeGesture();
    gain.endChangeGesture();
    EXPECT_FALSE (watch.takeEdit()) << "a gesture that changed nothing";

    // An editor may report from a thread of its own.
    std::thread ([&]
                 {
                     gain.beginChangeGesture();
                     gain.setValueNotifyingHost (0.6f);
                     gain.endChangeGesture(); })
        .join();
    EXPECT_TRUE (watch.takeEdit());
    instance->removeListener (&heard);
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
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.8f * OkariTest::monoPluginGain);
    instance->releaseResources();
}

} // namespace
