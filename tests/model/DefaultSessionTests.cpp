/*
 * Checks the session that createDefaultSession builds, first from default or absent preferences,
 * then with single settings changed or whole categories removed. The fixture loads
 * PreferencesManager, a process-wide instance, against an empty folder; tests edit its live tree
 * and pass it to the functions under test. expectBuiltInSession spells out the complete built-in
 * session, so a changed default has to be changed there too. The last test makes sure that two
 * sessions share no mutable records.
 */
#include "model/DefaultSession.h"
#include "persistence/PreferencesManager.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Okari;

namespace
{
    /** Points the per-user folders at an empty temporary folder, so the
        preferences come from their defaults, and restores them afterwards. */
    class DefaultSessionTest : public ::testing::Test
    {
    protected:
        // The variables are set before load, so that the preferences are looked for in the
        // temporary folder and not in the user's own. The final argument 1 replaces values already
        // set.
        void SetUp() override
        {
            ::setenv ("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
            ::setenv ("HOME", folder.get().c_str(), 1);
            PreferencesManager::getInstance().load();
        }

        // The manager outlives the test, so edits made to its tree would otherwise carry over to
        // the next one.
        void TearDown() override { PreferencesManager::getInstance().createDefaults(); }

        static const juce::ValueTree& preferences() { return PreferencesManager::getInstance().getPreferences(); }

        // A juce::ValueTree is a handle to shared data: setting a property on the returned copy
        // changes the manager's preferences themselves.
        static juce::ValueTree category (const char* name)
        {
            return PreferencesManager::getInstance().getPreferences().getChildWithName (name);
        }

        // Takes out the whole category, to test the fallback when a parent is missing and not just
        // one key. The nullptr means no undo step is recorded.
        static void removeCategory (const char* name)
        {
            auto& prefs = PreferencesManager::getInstance().getPreferences();
            prefs.removeChild (prefs.getChildWithName (name), nullptr);
        }

        OkariTest::TempFolder folder;
    };

    // What a connection is expected to hold, apart from gain and enabled state, which are the same
    // for the built-in routes and are checked directly. The type numbers are read separately for
    // each end: 2 goes with a mixer as source but with a hardware output as destination.
    struct ExpectedRoute
    {
        std::int32_t sourceType;
        std::string sourceId;
        std::int32_t sourceChannel;
        std::int32_t destinationType;
        std::string destinationId;
        std::int32_t destinationChannel;
    };

    /** The session the console has without any preferences of the user's. */
    void expectBuiltInSession (const SessionConfig& session)
    {
        EXPECT_EQ (session.sessionName, "New Session");
        EXPECT_TRUE (session.filePath.empty());
        EXPECT_EQ (session.version, 1);
        EXPECT_EQ (session.panLaw, -3.0f);
        EXPECT_EQ (session.activeMixerIndex, 0u);

        EXPECT_EQ (session.meterConfig.type, MeterConfig::PeakAndRms);
        EXPECT_EQ (session.meterConfig.peakHoldTimeMs, 1500.0f);
        EXPECT_EQ (session.meterConfig.peakDecayRate, 20.0f);
        EXPECT_EQ (session.meterConfig.rmsWindowMs, 300.0f);
        EXPECT_EQ (session.meterConfig.meterMinDb, -60.0f);
        EXPECT_EQ (session.meterConfig.meterMaxDb, 10.0f);

        EXPECT_TRUE (session.hwConfig.deviceName.empty());
        EXPECT_EQ (session.hwConfig.sampleRate, 48000);
        EXPECT_EQ (session.hwConfig.bufferSize, 512);
        EXPECT_EQ (session.hwConfig.numInputChannels, 0);
        EXPECT_EQ (session.hwConfig.numOutputChannels, 0);
        EXPECT_TRUE (session.hwConfig.outputChannelNames.empty());

        ASSERT_EQ (session.ipcConfig.inputs.size(), 8u);
        ASSERT_EQ (session.ipcConfig.outputs.size(), 8u);

        // Ids count from 0 and names from 1, so the first pair is "ipc_in_0", named "DAW Send 1",
        // and "ipc_out_0", named "DAW Return 1".
        for (int i = 0; i < 8; ++i)
        {
            auto const& send = session.ipcConfig.inputs[static_cast<size_t> (i)];
            auto const& ret = session.ipcConfig.outputs[static_cast<size_t> (i)];
            EXPECT_EQ (send.id, "ipc_in_" + std::to_string (i));
            EXPECT_EQ (send.name, "DAW Send " + std::to_string (i + 1));
            EXPECT_EQ (ret.id, "ipc_out_" + std::to_string (i));
            EXPECT_EQ (ret.name, "DAW Return " + std::to_string (i + 1));
            EXPECT_EQ (ret.channelIndex, i);
        }

        // Must stop the test when it fails, since the next line dereferences the first mixer.
        ASSERT_EQ (session.mixers.size(), 1u);
        auto const& mixer = *session.mixers[0];
        EXPECT_EQ (mixer.id, "mixer_default");
        EXPECT_EQ (mixer.name, "Main Mixer");
        EXPECT_EQ (mixer.mainBusGainDb.load(), 0.0f);
        EXPECT_FALSE (mixer.mainBusMute.load());
        EXPECT_EQ (mixer.mainBusPreChain->id, "mixer_default_bus_pre");
        ASSERT_EQ (mixer.channels.size(), 4u);

        // The first channel is stereo and the other three mono. The ids of the insert chains
        // derive from the channel's: "ch_1" has "ch_1_pre".
        for (int i = 0; i < 4; ++i)
        {
            auto const& channel = *mixer.channels[static_cast<size_t> (i)];
            auto const number = std::to_string (i + 1);
            EXPECT_EQ (channel.id, "ch_" + number);
            EXPECT_EQ (channel.name, "Ch " + number);
            EXPECT_EQ (channel.channelType, i == 0 ? ChannelConfig::Stereo : ChannelConfig::Mono);
            EXPECT_EQ (channel.channelKind, ChannelConfig::Regular);
            EXPECT_EQ (channel.gainDb.load(), 0.0f);
            EXPECT_EQ (channel.pan.load(), 0.0f);
            EXPECT_FALSE (channel.mute.load());
            EXPECT_FALSE (channel.solo.load());
            EXPECT_EQ (channel.parentMixerId, "mixer_default");
            EXPECT_TRUE (channel.channelColour.empty());
            EXPECT_TRUE (channel.inputSourceId.empty());
            EXPECT_TRUE (channel.auxSends.empty());
            EXPECT_TRUE (channel.preFaderInserts->isEmpty());
            EXPECT_EQ (channel.preFaderInserts->id, "ch_" + number + "_pre");
            EXPECT_TRUE (channel.postFaderInserts->isEmpty());
        }

        // The first two returns feed the two sides of the stereo channel "ch_1", and the mixer's
        // two channels go to one hardware output each. The other channels start without a route.
        std::vector<ExpectedRoute> const routes{
            { 1, "ipc_out_0", 0, 0, "ch_1", 0 },
            { 1, "ipc_out_1", 0, 0, "ch_1", 1 },
            { 2, "mixer_default", 0, 2, "hw_out_0", 0 },
            { 2, "mixer_default", 1, 2, "hw_out_1", 0 },
        };

        ASSERT_EQ (session.routing.connections.size(), routes.size());

        // Compared by position, so the order in which the routes are created is part of what is
        // checked.
        for (size_t i = 0; i < routes.size(); ++i)
        {
            auto const& actual = session.routing.connections[i];
            auto const& expected = routes[i];
            EXPECT_EQ (actual.sourceType, expected.sourceType) << i;
            EXPECT_EQ (actual.sourceId, expected.sourceId) << i;
            EXPECT_EQ (actual.sourceChannelIndex, expected.sourceChannel) << i;
            EXPECT_EQ (actual.destinationType, expected.destinationType) << i;
            EXPECT_EQ (actual.destinationId, expected.destinationId) << i;
            EXPECT_EQ (actual.destinationChannelIndex, expected.destinationChannel) << i;
            EXPECT_EQ (actual.gainDb.load(), 0.0f) << i;
            EXPECT_TRUE (actual.enabled.load()) << i;
        }
    }

TEST_F (DefaultSessionTest, EmptyApplicationDataGivesTheBuiltInSession)
{
    // Guards the premise: were a preferences file found, the values below would no longer be the
    // defaults.
    ASSERT_FALSE (PreferencesManager::getPreferencesFile().existsAsFile());

    // The defaults the preferences start with, and no preferences at all.
    for (auto const& [name, given] : { std::pair<const char*, juce::ValueTree> ("defaults", preferences()),
                                       std::pair<const char*, juce::ValueTree> ("none", juce::ValueTree()) })
    {
        // Names the case in failure messages, as both run through the same checks.
        SCOPED_TRACE (name);
        expectBuiltInSession (createDefaultSession (given));
    }
}

TEST_F (DefaultSessionTest, MeterTypeFromPreferences)
{
    // Ids 1 to 3 map to types 0 to 2; ids outside that range, here 0 and 9, fall back to type 2.
    for (auto const& [id, expected] : std::vector<std::pair<int, std::int32_t>>{ { 1, 0 }, { 2, 1 }, { 3, 2 }, { 0, 2 }, { 9, 2 } })
    {
        category ("Metering").setProperty ("meterTypeId", id, nullptr);
        EXPECT_EQ (createDefaultSession (preferences()).meterConfig.type, expected) << id;
    }

    auto metering = category ("Metering");
    // Empties the category but keeps it, so the two properties set next are read while each
    // missing one falls back to its own default.
    metering.removeAllProperties (nullptr);
    metering.setProperty ("peakHold", 800.5, nullptr);
    // Stored as an integer on purpose: it must still arrive as 6.0f.
    metering.setProperty ("meterRangeMax", 6, nullptr);
    auto const config = meterConfigFromPreferences (preferences());
    EXPECT_EQ (config.type, 2) << "a missing key falls back to 3: peak and RMS";
    EXPECT_EQ (config.peakHoldTimeMs, 800.5f);
    EXPECT_EQ (config.peakDecayRate, 20.0f);
    EXPECT_EQ (config.rmsWindowMs, 300.0f);
    EXPECT_EQ (config.meterMinDb, -60.0f);
    EXPECT_EQ (config.meterMaxDb, 6.0f);

    // With the category itself gone, the values set above must give way to the defaults: the hold
    // time returns from 800.5 to 1500.
    removeCategory ("Metering");
    EXPECT_EQ (meterConfigFromPreferences (preferences()).type, 2);
    EXPECT_EQ (meterConfigFromPreferences (preferences()).peakHoldTimeMs, 1500.0f);
}

TEST_F (DefaultSessionTest, PanLawAndChannelDefaultsFromPreferences)
{
    // Id 2 gives -4.5 dB and id 3 gives -6 dB; id 1 and the unknown ids 0 and 7 give -3 dB.
    for (auto const& [id, expected] : std::vector<std::pair<int, float>>{ { 2, -4.5f }, { 3, -6.0f }, { 1, -3.0f }, { 0, -3.0f }, { 7, -3.0f } })
    {
        category ("Mixing").setProperty ("panLawId", id, nullptr);
        EXPECT_EQ (createDefaultSession (preferences()).panLaw, expected) << id;
    }

    // These defaults are meant for the channels; the main bus is checked below to stay at 0 dB.
    category ("Mixing").setProperty ("defaultGain", -6.0, nullptr);
    category ("Mixing").setProperty ("defaultPan", 0.5, nullptr);
    auto const session = createDefaultSession (preferences());

    for (auto const& channel : session.mixers[0]->channels)
    {
        EXPECT_EQ (channel->gainDb.load(), -6.0f) << channel->id;
        EXPECT_EQ (channel->pan.load(), 0.5f) << channel->id;
    }

    EXPECT_EQ (session.mixers[0]->mainBusGainDb.load(), 0.0f);

    // Removed after the gain and pan were changed, so a return to 0 shows that the values come
    // from the given tree at each call and aren't kept from the last one.
    removeCategory ("Mixing");
    auto const plain = createDefaultSession (preferences());
    EXPECT_EQ (plain.panLaw, -3.0f);
    EXPECT_EQ (plain.mixers[0]->channels[2]->gainDb.load(), 0.0f);
    EXPECT_EQ (plain.mixers[0]->channels[2]->pan.load(), 0.0f);
}

// Mixers, channels and insert chains are held through pointers, so two sessions could end up
// sharing them. Equal ids with different pointers show that the content is the same but the
// records are separate.
TEST_F (DefaultSessionTest, EachCallBuildsIndependentRecords)
{
    auto first = createDefaultSession (preferences());
    auto second = createDefaultSession (preferences());

    ASSERT_NE (first.mixers[0], second.mixers[0]);
    EXPECT_EQ (first.mixers[0]->id, second.mixers[0]->id);

    for (size_t i = 0; i < 4; ++i)
    {
        auto const& a = first.mixers[0]->channels[i];
        auto const& b = second.mixers[0]->channels[i];
        EXPECT_NE (a, b);
        EXPECT_EQ (a->id, b->id);
        EXPECT_NE (a->preFaderInserts, b->preFaderInserts);
        EXPECT_NE (a->postFaderInserts, b->postFaderInserts);
    }

    // Confirms it by effect: muting a channel in one session must not reach its counterpart in the
    // other.
    first.mixers[0]->channels[0]->mute = true;
    EXPECT_FALSE (second.mixers[0]->channels[0]->mute.load());
}

} // namespace
