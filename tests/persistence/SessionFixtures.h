/*
 * Builds the sample data and captures the output for tests of session storage. makeRichSession
 * fills a session with settings, mixers, channels, sends, inserts and routes that refer to one
 * another by id, so a comparison after a round trip notices a lost field. The two capture types
 * redirect a process-wide logger for as long as they live, so only one of each kind should exist
 * at a time. streamBytes turns a tree into raw bytes.
 */
#pragma once

#include "logging/ConsoleLogger.h"
#include "model/SessionConfig.h"
#include "support/RouteFixtures.h"
#include "support/TempFolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace OkariTest
{
    // The description is filled in by hand, so no plugin has to be installed or loaded.
    inline std::shared_ptr<Okari::PluginSlot> makeSlot (const std::string& slotId, const char* pluginName, const juce::MemoryBlock& state)
    {
        juce::PluginDescription description;
        description.name = pluginName;
        description.pluginFormatName = "VST3";
        description.fileOrIdentifier = "/plugins/" + juce::String (pluginName) + ".vst3";
        // Negative, so a round trip that loses the sign is noticed.
        description.uniqueId = -12345;

        auto slot = std::make_shared<Okari::PluginSlot> (slotId, description, 0);
        slot->pluginState = state;
        return slot;
    }

    /** A session that sets every field the session file stores, away from
        its default: two mixers (the first with a stereo channel carrying
        inserts, an aux channel and a mono channel sending to it, and a
        main-bus insert), named and coloured hardware channels, DAW channels
        and four routes. */
    inline Okari::SessionConfig makeRichSession()
    {
        using namespace Okari;

        SessionConfig session;
        // The two escaped bytes are the UTF-8 form of one accented letter. The escape ends at the
        // "v" because that is not a hex digit.
        session.sessionName = "Live \xc3\xa9vening";
        session.version = 1;
        session.meterConfig.type = MeterConfig::PeakOnly;
        session.meterConfig.peakHoldTimeMs = 1000.0f;
        session.meterConfig.peakDecayRate = 12.5f;
        session.meterConfig.rmsWindowMs = 250.0f;
        session.meterConfig.meterMinDb = -72.0f;
        session.meterConfig.meterMaxDb = 6.0f;
        session.panLaw = -4.5f;

        // Has to come before the names and colours, which are set by channel index; input 2 is the
        // last of the three.
        session.hwConfig.configure ("Interface", 44100, 256, 3, 2);
        session.hwConfig.setInputChannelName (1, ""); // colour only
        session.hwConfig.setInputChannelColour (1, "ff00ff00");
        session.hwConfig.setInputChannelName (2, "Vocal");
        session.hwConfig.setOutputChannelColour (0, "ff112233");

        // Sizes both lists first; inputs[1] and outputs[2] below are their last elements and would
        // be out of range without it.
        session.ipcConfig.setChannelCounts (2, 3);
        session.ipcConfig.inputs[1].ipcChannelColour = "ffabcdef";
        session.ipcConfig.outputs[2].name = "Reverb Return";

        auto mixer = std::make_shared<MixerConfig> ("mx_main", "Main Mixer");
        mixer->mixerColour = "ff3498db";
        mixer->mainBusGainDb = -2.5f;
        mixer->mainBusMute = true;

        auto stereo = std::make_shared<ChannelConfig> ("ch_1", "Keys", ChannelConfig::Stereo, ChannelConfig::Regular);
        stereo->channelColour = "ffe74c3c";
        stereo->gainDb = -6.0f;
        stereo->pan = 0.25f;
        stereo->mute = true;
        stereo->solo = true;
        stereo->inputSourceId = "ipc_out_0";
        stereo->inputChannelIndex = 1;
        // The length of 5 leaves out the terminating zero, so the state is exactly the five
        // letters.
        stereo->preFaderInserts->addSlot (makeSlot ("slot_a", "Compressor", juce::MemoryBlock ("state", 5)));
        // A slot without a plugin description or state. It sits at index 1 and is the one bypassed
        // next, separately from the bypass of the whole chain.
        stereo->preFaderInserts->addSlot (std::make_shared<PluginSlot> ("slot_b", 0));
        stereo->preFaderInserts->getSlot (1)->setBypassed (true);
        stereo->preFaderInserts->setBypassed (true);

        auto aux = std::make_shared<ChannelConfig> ("aux_1", "Reverb", ChannelConfig::Stereo, ChannelConfig::Aux);
        auto mono = std::make_shared<ChannelConfig> ("ch_2", "Vox", ChannelConfig::Mono, ChannelConfig::Regular);

        // One channel joins before the aux and one after it, yet both must have a send afterwards:
        // the lines below use auxSends[0] without creating it. Setting the levels before these
        // calls would index an empty list.
        mixer->addChannel (stereo);
        mixer->addChannel (aux);
        mixer->addChannel (mono);

        stereo->auxSends[0]->sendLevel = -12.0f;
        stereo->auxSends[0]->tapPoint = AuxSend::PostFader;
        mono->auxSends[0]->sendLevel = -3.0f;
        mono->auxSends[0]->sendEnabled = false;

        // State bytes that are not text, so storing them as characters would show.
        mixer->mainBusPostChain->addSlot (makeSlot ("slot_bus", "Limiter", juce::MemoryBlock ("\x01\x02\x03", 3)));

        auto second = std::make_shared<MixerConfig> ("mx_second", "Stage");
        second->addChannel (std::make_shared<ChannelConfig> ("ch_3", "Talkback", ChannelConfig::Mono, ChannelConfig::Regular));

        session.mixers = { mixer, second };
        // Selects the second mixer, so the order in the list above matters.
        session.activeMixerIndex = 1;

        auto route = [&session] (std::int32_t sourceType, const char* sourceId, int sourceIndex,
                                 std::int32_t destinationType, const char* destinationId, int destinationIndex,
                                 float gain, bool enabled)
        {
            // makeRoute takes no enabled flag, so it is set on the entry just appended.
            session.routing.connections.push_back (makeRoute (sourceType, sourceId, sourceIndex, destinationType, destinationId, destinationIndex, gain));
            session.routing.connections.back().enabled = enabled;
        };

        // The ids must match the channels and mixers built above. The four routes lead from a DAW
        // return and a hardware input into channels, and from main buses to a hardware output and
        // a DAW send; the second is disabled.
        route (DawReturn, "ipc_out_0", 0, MixerChannel, "ch_1", 0, 0.0f, true);
        route (HardwareInput, "hw_in_2", 0, MixerChannel, "ch_2", 0, -1.5f, false);
        route (MixerMainBus, "mx_main", 1, HardwareOutput, "hw_out_1", 0, 0.0f, true);
        route (MixerMainBus, "mx_second", 0, DawSend, "ipc_in_1", 0, 3.0f, true);

        return session;
    }

    /** How the loader reports a file it cannot read, before the file's path. */
    const std::string readFailure = "Failed to read session data (invalid ValueTree or CRC mismatch): ";

    /** Collects what goes to the debugger output while it lives. */
    struct DebugOutputCapture : juce::Logger
    {
        DebugOutputCapture() { juce::Logger::setCurrentLogger (this); }
        // The framework holds a plain pointer and does not own the logger, so it must be cleared
        // before this object goes. It is set to none, not to the previous logger, so captures
        // cannot be nested.
        ~DebugOutputCapture() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { lines.add (message); }

        juce::StringArray lines;
    };

    /** Sends the level logger to a file of its own while it lives; text()
        ends logging and returns what was written. */
    struct LogFileCapture
    {
        LogFileCapture() { ConsoleLogger::getInstance().initialise ((folder / "log.txt").string()); }
        // Runs before the folder member is destroyed, so the log is closed while its folder still
        // exists. After text() this is a second shutdown, which the logger has to accept.
        ~LogFileCapture() { ConsoleLogger::getInstance().shutdown(); }

        std::string text()
        {
            // Closing first makes sure the whole log is in the file before it is read.
            ConsoleLogger::getInstance().shutdown();
            std::ifstream in (folder / "log.txt");
            // Stream buffer iterators copy the characters as they are, white space and line ends
            // included.
            return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        }

        TempFolder folder;
    };

    // Gives the tree's own binary form with nothing around it. The returned block is a copy sized
    // to the data, so it outlives the stream.
    inline juce::MemoryBlock streamBytes (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }
} // namespace OkariTest
