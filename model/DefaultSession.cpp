/*
 * Assembles the starting session from fixed values and the preferences tree. Meter settings, pan
 * law and channel fader values are read first, then the device layouts, the mixer with its
 * channels, and last the routes. The routes refer to mixer and channels by id text, so the ids
 * used there must match those given to the objects. Preference numbers pass through small mapping
 * functions that give unknown ids a usual value.
 */
#include "model/DefaultSession.h"

#include "model/IpcChannelIds.h"

namespace Okari
{
    namespace
    {
        // Shared by the mixer, its channels' parentMixerId and the main bus routes, which keeps
        // the three in agreement.
        const std::string defaultMixerId = "mixer_default";

        // The fallback serves only for an absent property. A value stored as text is parsed, and
        // text that is not a number gives 0, not the fallback.
        float readDefaultFloat (const juce::ValueTree& category, const char* key, double fallback)
        {
            return static_cast<float> (static_cast<double> (category.getProperty (key, fallback)));
        }

        // Id 3 and unknown ids share the default branch, which matches the 3 assumed when the
        // property is absent.
        std::int32_t meterTypeFromPreferenceId (int id)
        {
            switch (id)
            {
                case 1: return MeterConfig::PeakOnly;
                case 2: return MeterConfig::RmsOnly;
                default: return MeterConfig::PeakAndRms;
            }
        }

        // Id 1 has no case of its own: it takes the default of -3 dB, as does an unknown id.
        float panLawFromPreferenceId (int id)
        {
            switch (id)
            {
                case 2: return -4.5f;
                case 3: return -6.0f;
                default: return -3.0f;
            }
        }

        RoutingConnection makeRoute (std::int32_t sourceType, const std::string& sourceId, std::int32_t sourceChannel,
                                     std::int32_t destinationType, const std::string& destinationId, std::int32_t destinationChannel)
        {
            RoutingConnection route;
            route.sourceType = sourceType;
            route.sourceId = sourceId;
            route.sourceChannelIndex = sourceChannel;
            route.destinationType = destinationType;
            route.destinationId = destinationId;
            route.destinationChannelIndex = destinationChannel;
            route.gainDb = 0.0f;
            route.enabled = true;
            return route;
        }
    } // namespace

    MeterConfig meterConfigFromPreferences (const juce::ValueTree& preferences)
    {
        MeterConfig config;
        auto const metering = preferences.getChildWithName ("Metering");

        // Without the category the config stays as constructed. The fallbacks below apply when the
        // category exists but lacks single keys.
        if (! metering.isValid())
            return config;

        config.type = meterTypeFromPreferenceId (static_cast<int> (metering.getProperty ("meterTypeId", 3)));
        config.peakHoldTimeMs = readDefaultFloat (metering, "peakHold", 1500.0);
        config.peakDecayRate = readDefaultFloat (metering, "peakDecay", 20.0);
        config.rmsWindowMs = readDefaultFloat (metering, "rmsWindow", 300.0);
        config.meterMinDb = readDefaultFloat (metering, "meterRangeMin", -60.0);
        config.meterMaxDb = readDefaultFloat (metering, "meterRangeMax", 10.0);
        return config;
    }

    SessionConfig createDefaultSession (const juce::ValueTree& preferences)
    {
        SessionConfig session;
        session.sessionName = "New Session";
        session.filePath.clear();
        session.version = 1;
        session.meterConfig = meterConfigFromPreferences (preferences);

        float channelGainDb = 0.0f;
        float channelPan = 0.0f;
        auto const mixing = preferences.getChildWithName ("Mixing");

        // An invalid preferences tree has no children, so an empty argument also ends up in the
        // else branch, with gain and pan left at 0.
        if (mixing.isValid())
        {
            session.panLaw = panLawFromPreferenceId (static_cast<int> (mixing.getProperty ("panLawId", 1)));
            channelGainDb = readDefaultFloat (mixing, "defaultGain", 0.0);
            channelPan = readDefaultFloat (mixing, "defaultPan", 0.0);
        }
        else
        {
            session.panLaw = -3.0f;
        }

        // No device is named and both channel counts are zero, so the name and colour lists start
        // empty. The output routes below are still made, by id.
        session.hwConfig.configure ("", 48000, 512, 0, 0);
        // setChannelCounts leaves the range to its caller; 8 lies within the permitted 0 to 256.
        session.ipcConfig.setChannelCounts (8, 8);

        auto mixer = std::make_shared<MixerConfig> (defaultMixerId, "Main Mixer");
        mixer->mainBusGainDb = 0.0f;
        mixer->mainBusMute = false;

        // Counts from 1 because the number goes into both id and name, "ch_1" to "ch_4". Only the
        // first is stereo, since two DAW Returns are routed to it.
        for (int i = 1; i <= 4; ++i)
        {
            auto const number = std::to_string (i);
            auto channel = std::make_shared<ChannelConfig> ("ch_" + number, "Ch " + number,
                                                            i == 1 ? ChannelConfig::Stereo : ChannelConfig::Mono,
                                                            ChannelConfig::Regular);
            channel->gainDb = channelGainDb;
            channel->pan = channelPan;
            channel->mute = false;
            channel->solo = false;
            channel->parentMixerId = defaultMixerId;
            // Appended directly: there is no aux channel, so no sends to make.
            mixer->channels.push_back (std::move (channel));
        }

        session.mixers.push_back (std::move (mixer));

        // A stereo path takes two routes. Two separate DAW Returns, each with source channel 0,
        // enter channels 0 and 1 of "ch_1"; then channels 0 and 1 of the one main bus leave to two
        // separate hardware outputs.
        session.routing.clear();
        session.routing.addConnection (makeRoute (DawReturn, makeIpcOutId (0), 0, MixerChannel, "ch_1", 0));
        session.routing.addConnection (makeRoute (DawReturn, makeIpcOutId (1), 0, MixerChannel, "ch_1", 1));
        session.routing.addConnection (makeRoute (MixerMainBus, defaultMixerId, 0, HardwareOutput, makeHwOutId (0), 0));
        session.routing.addConnection (makeRoute (MixerMainBus, defaultMixerId, 1, HardwareOutput, makeHwOutId (1), 0));

        return session;
    }
} // namespace Okari
