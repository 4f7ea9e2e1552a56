/*
 * Runs configurePluginChannelLayout over a table of plug-ins and channel counts, checking its
 * result and the main bus's input and output counts afterwards. Each row stores a factory rather
 * than an instance, so a fresh plug-in is built inside the loop and no layout carries over. A
 * refused request must leave the counts alone: the stereo-only plug-in asked for 1 channel gives
 * false and stays at 2.
 */
#include "plugins/PluginChannelLayout.h"

#include "tests/plugins/FakePlugin.h"
#include "tests/plugins/TestPlugins.h"

#include <gtest/gtest.h>

TEST (PluginChannelLayout, AsksForTheStripsChannelCountAndReportsRefusals)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::AudioPluginInstance>()> make;
        int channels;
        bool result;
        int channelsAfter;
    };

    auto real = [] (juce::File bundle)
    {
        // The bundle is captured by value because this lambda runs later, when its row is reached.
        return [bundle]
        {
            juce::String error;
            return OkariTest::readyPluginManager().createPluginInstance (OkariTest::describePlugin (bundle), 48000.0, 256, error);
        };
    };
    auto fake = [] (int channels)
    { return [channels]
      { return std::unique_ptr<juce::AudioPluginInstance> (new OkariTest::FakePlugin (1.0f, channels)); }; };

    for (auto const& c : { Case{ "no channel count", fake (2), 0, true, 2 },
                           Case{ "already matching", real (OkariTest::gainPluginBundle()), 2, true, 2 },
                           Case{ "accepted change", fake (2), 1, true, 1 },
                           Case{ "stereo-only plug-in asked for mono", real (OkariTest::gainPluginBundle()), 1, false, 2 },
                           Case{ "mono-only plug-in asked for stereo", real (OkariTest::monoPluginBundle()), 2, false, 1 } })
    {
        SCOPED_TRACE (c.what);
        auto instance = c.make();
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (configurePluginChannelLayout (*instance, c.channels), c.result);
        EXPECT_EQ (instance->getMainBusNumInputChannels(), c.channelsAfter);
        EXPECT_EQ (instance->getMainBusNumOutputChannels(), c.channelsAfter);
    }
}
