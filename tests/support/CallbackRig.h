#pragma once

// The console's audio road assembled the way the engine assembles it, driven
// by calling the device callback directly: a runtime state built from a
// session, a scratch pool, a mapped shared-memory block with a view of its
// own standing for the driver, and a stand-in device with 8 inputs and 8
// outputs. Used by the engine tests and by the benchmarks.

#include "engine/AudioCallbackProcessor.h"
#include "engine/DeviceManager.h"
#include "ipc/IPCBlockMapping.h"
#include "ipc/RingGroupWrite.h"
#include "engine/IPCManager.h"
#include "engine/RuntimeStateManager.h"
#include "engine/ScratchBufferPool.h"
#include "model/IpcChannelIds.h"
#include "model/SessionConfig.h"
#include "support/RouteFixtures.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace OkariTest
{
    /** An interface that is never opened; the callback processor only asks it
        for its name, rate, block size and active channels. */
    class StandInDevice : public juce::AudioIODevice
    {
    public:
        StandInDevice (int blockSize, int numInputs, int numOutputs, double rate = 48000.0)
            : juce::AudioIODevice ("Stand-in Interface", "ASIO")
            , block (blockSize)
            , sampleRate (rate)
        {
            inputs.setRange (0, numInputs, true);
            outputs.setRange (0, numOutputs, true);
        }

        juce::StringArray getOutputChannelNames() override { return {}; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { block }; }
        int getDefaultBufferSize() override { return block; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return block; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return outputs; }
        juce::BigInteger getActiveInputChannels() const override { return inputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        int block;
        double sampleRate;
        juce::BigInteger inputs, outputs;
    };

    /** Gives this process a shared-memory namespace of its own, so parallel
        test and benchmark runs never meet on one block. */
    inline void useOwnSharedMemoryNamespace()
    {
        static int counter = 0;
        auto const prefix = "okari_cb_" + std::to_string (::getpid()) + "_" + std::to_string (++counter) + "_";
        ::setenv ("OKARI_SHM_PREFIX", prefix.c_str(), 1);
    }

    /** Sizes of a generated session. */
    struct CallbackSessionShape
    {
        int mixers = 1;
        int channelsPerMixer = 8;
        int auxPerMixer = 0;
        int dawChannels = 0; // each way
    };

    /**
        Mixers of mono and stereo channels (alternating) behind aux channels
        that every regular channel sends to, half pre- and half post-fader.
        Each regular channel is fed from a DAW Return (or a hardware input when
        there are no DAW channels), each mixer's bus feeds a channel of the
        next mixer, two hardware outputs and two DAW Sends.
    */
    inline Okari::SessionConfig makeCallbackSession (const CallbackSessionShape& shape, int numHardwareChannels = 8)
    {
        Okari::SessionConfig session;
        session.ipcConfig.setChannelCounts (shape.dawChannels, shape.dawChannels);
        int feed = 0;

        for (int m = 0; m < shape.mixers; ++m)
        {
            auto const mixerId = "mixer" + std::to_string (m);
            auto mixer = std::make_shared<Okari::MixerConfig> (mixerId, mixerId);

            for (int c = 0; c < shape.channelsPerMixer; ++c)
            {
                auto const isAux = c < shape.auxPerMixer;
                auto const id = mixerId + (isAux ? "_aux" : "_ch") + std::to_string (c);
                auto channel = std::make_shared<Okari::ChannelConfig> (id, id, c % 2, isAux ? 1 : 0);
                channel->gainDb = -3.0f;
                channel->pan = 0.25f;
                mixer->addChannel (channel);
            }

            for (auto const& channel : mixer->channels)
            {
                for (std::size_t s = 0; s < channel->auxSends.size(); ++s)
                {
                    channel->auxSends[s]->sendLevel = -12.0f;
                    channel->auxSends[s]->tapPoint = static_cast<std::int32_t> (s % 2);
                }

                if (channel->channelKind == 1)
                    continue;

                for (int side = 0; side < (channel->channelType == 1 ? 2 : 1); ++side, ++feed)
                {
                    if (shape.dawChannels > 0)
                        addRoute (session, Okari::DawReturn, makeIpcOutId (feed % shape.dawChannels), 0, Okari::MixerChannel, channel->id, side);
                    else
                        addRoute (session, Okari::HardwareInput, "hw_in_" + std::to_string (feed % numHardwareChannels), 0,
                                  Okari::MixerChannel, channel->id, side);
                }
            }

            mixer->mainBusGainDb = -1.0f;

            for (int side = 0; side < 2; ++side)
            {
                addRoute (session, Okari::MixerMainBus, mixerId, side, Okari::HardwareOutput,
                          Okari::makeHwOutId ((2 * m + side) % numHardwareChannels), 0);

                if (shape.dawChannels > 0)
                    addRoute (session, Okari::MixerMainBus, mixerId, side, Okari::DawSend,
                              "ipc_in_" + std::to_string ((2 * m + side) % shape.dawChannels), 0);
            }

            if (m > 0 && shape.channelsPerMixer > shape.auxPerMixer)
                addRoute (session, Okari::MixerMainBus, "mixer" + std::to_string (m - 1), 0, Okari::MixerChannel,
                          mixer->channels[(std::size_t)shape.auxPerMixer]->id, 0);

            session.mixers.push_back (std::move (mixer));
        }

        return session;
    }

    /**
        One callback processor with everything it works with, started the way
        the engine starts it: runtime state built and prepared, pool made, IPC
        manager initialised, device about to start, state running.
    */
    class CallbackRig
    {
    public:
        static constexpr int numHardwareChannels = 8;

        CallbackRig (const Okari::SessionConfig& session, int deviceBlockSize, int poolBlockSize = 512)
            : device (deviceBlockSize, numHardwareChannels, numHardwareChannels)
        {
            useOwnSharedMemoryNamespace();
            auto const sends = static_cast<int> (session.ipcConfig.inputs.size());
            auto const returns = static_cast<int> (session.ipcConfig.outputs.size());

            runtime.initialize (session);
            runtime.updateRuntimeState (deviceBlockSize, 48000.0, true);
            pool.initialize (poolBlockSize);
            ipcReady = ipc.initialize (48000, deviceBlockSize, sends, returns, 0, 0);

            driverMapping = OpenFileMappingA (FILE_MAP_ALL_ACCESS, FALSE, IPCLayout::mappingName);
            driverView = driverMapping != nullptr ? IPCBlockMapping::mapWholeBlock (driverMapping) : nullptr;

            devices.initialize (nullptr);
            devices.isProcessing = &runtime.getRuntimeState()->isProcessing;
            processor.initialize (&devices, &runtime, &ipc, &pool);
            processor.setIpcChannelCounts (sends, returns);
            processor.audioDeviceAboutToStart (&device);
            devices.resumeAudio (DeviceManager::running);

            setBlockCapacity (std::max (deviceBlockSize, 2048));
        }

        ~CallbackRig()
        {
            processor.audioDeviceStopped();
            processor.shutdown();
            // The runtime state goes first; the device manager must not poll its flag afterwards.
            devices.isProcessing = nullptr;
            IPCBlockMapping::release (driverView, driverMapping);
            ipc.shutdown();
            // The device manager outlives the runtime state: it must not keep its flag.
            devices.isProcessing = nullptr;
            runtime.shutdown();
        }

        /** Hardware buffers long enough for blocks of up to frames. */
        void setBlockCapacity (int frames)
        {
            inputStorage.assign (numHardwareChannels, std::vector<float> ((std::size_t)frames, 0.0f));
            outputStorage.assign (numHardwareChannels, std::vector<float> ((std::size_t)frames, 0.0f));
            inputs.clear();
            outputs.clear();

            for (int i = 0; i < numHardwareChannels; ++i)
            {
                inputs.push_back (inputStorage[(std::size_t)i].data());
                outputs.push_back (outputStorage[(std::size_t)i].data());
            }
        }

        /** One device block through the callback. */
        void run (int numSamples)
        {
            processor.audioDeviceIOCallbackWithContext (inputs.data(), numHardwareChannels, outputs.data(),
                                                        numHardwareChannels, numSamples, {});
        }

        /** What a driver does between console blocks, without moving audio:
            every DAW Send ring is taken as read and every DAW Return ring gets
            one more block, so neither side ever runs full or empty. A switch
            that moved audio is counted once its rings hold their blocks. */
        void advanceDriverRings (int numSamples, int numChannels)
        {
            for (int i = 0; i < numChannels; ++i)
            {
                driverView->inputRings[i].skipToWritePosition();
                auto& ring = driverView->outputRings[i];
                ring.writePosition.store (ring.writePosition.load() + (std::uint64_t)numSamples);
            }

            if (numSamples > 0)
                driverView->incrementDriverCallbackCount();
        }

        /** The same as a driver that reads the DAW Send rings in step and tags
            its DAW Return blocks: says so in the block, and writes one block
            of silence into every DAW Return ring with the tag of the block
            the console published last, as its switch would. */
        void advanceTaggingDriverRings (int numSamples, int numChannels)
        {
            driverView->driverReadsInStep.store (1);
            driverView->driverFollowsTags.store (1);

            for (int i = 0; i < numChannels; ++i)
                driverView->inputRings[i].skipToWritePosition();

            std::vector<float> const silence ((std::size_t)std::max (numSamples, 0), 0.0f);
            RingGroupWrite write (driverView->outputRings, numChannels, numSamples, driverView->loadBlockSequence(), true);

            for (int i = 0; i < numChannels; ++i)
                write.write (i, silence.data());

            write.finish();

            if (numSamples > 0)
                driverView->incrementDriverCallbackCount();
        }

        RuntimeState& state() { return *runtime.getRuntimeState(); }

        StandInDevice device;
        RuntimeStateManager runtime;
        ScratchBufferPool pool;
        IPCManager ipc;
        DeviceManager devices;
        AudioCallbackProcessor processor;
        bool ipcReady = false;

        /** The block as the driver sees it. */
        HANDLE driverMapping = nullptr;
        IPCSharedMemory* driverView = nullptr;

        std::vector<std::vector<float>> inputStorage, outputStorage;
        std::vector<const float*> inputs;
        std::vector<float*> outputs;
    };
} // namespace OkariTest
