/*
 * Builds a session, gives it runtime records and buffers, and mixes it block by block without an
 * audio device, so that tests can compare samples. MixerRig hands the session to a
 * RuntimeStateManager, sizeBuffers prepares the records made from it, and run mixes the published
 * snapshot into one stereo bus per mixer. After channels or mixers are added through session(),
 * rebuild() must come before the next run(), because buffers are sized only there. A rebuild also
 * zeroes the inputs, so setInput has to be called again.
 */
#pragma once

#include "engine/AuxSendState.h"
#include "engine/MixerProcessing.h"
#include "engine/RuntimeStateManager.h"
#include "model/ChannelConfig.h"
#include "model/ForEachChannel.h"
#include "model/MixerConfig.h"
#include "model/SessionConfig.h"
#include "support/RouteFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace EngineTest
{
    constexpr float sampleRate = 48000.0f;
    constexpr int rampFrames = 960; // 20 ms at 48 kHz

    // The id is passed for the second argument as well. In this header type 1 means stereo and
    // other types are sized as mono; kind 1 gets an aux bus of its own.
    inline std::shared_ptr<Okari::ChannelConfig> makeChannel (const std::string& id, int type, int kind = 0)
    {
        return std::make_shared<Okari::ChannelConfig> (id, id, type, kind);
    }

    inline std::shared_ptr<Okari::MixerConfig> makeMixer (const std::string& id, std::vector<std::shared_ptr<Okari::ChannelConfig>> channels)
    {
        auto mixer = std::make_shared<Okari::MixerConfig> (id, id);

        for (auto& channel : channels)
            mixer->addChannel (channel);

        return mixer;
    }

    using OkariTest::addRoute;

    /** One frame of an interleaved stereo buffer. */
    inline float leftAt (const float* stereo, int frame)
    {
        return stereo[2 * frame];
    }
    inline float rightAt (const float* stereo, int frame)
    {
        return stereo[2 * frame + 1];
    }

    /** Exact equality, telling -0 from 0 and matching NaN payloads. */
    inline bool sameBits (float a, float b)
    {
        // A plain == would call 0.0f and -0.0f equal, and a NaN different from itself.
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    /** Sizes every per-block buffer of the mixer and channel records the way
        the audio callback does before audio runs, and gives every channel a
        zeroed input buffer. */
    inline void sizeBuffers (RuntimeStateManager& manager, int blockSize)
    {
        auto& state = *manager.getRuntimeState();
        auto& session = *manager.getSession();
        auto const frames = static_cast<std::size_t> (blockSize);
        state.maxBlockSize = blockSize;
        // Storage and map are emptied together, since the map holds raw pointers into the storage.
        state.channelInputStorage.clear();
        state.channelInputBuffersById.clear();

        Okari::forEachChannel (session.mixers, [&] (auto const&, auto const& channel)
                               {
                                   // Stereo input is interleaved: with 512 frames it takes 1024
                                   // floats, mono 512. Moving a vector keeps its heap block, so
                                   // addresses stored for earlier channels hold while more are
                                   // added.
                                   state.channelInputStorage.emplace_back ((channel.channelType == 1 ? 2 : 1) * frames, 0.0f);
                                   state.channelInputBuffersById[channel.id] = state.channelInputStorage.back().data(); });

        for (std::size_t i = 0; i < session.mixers.size(); ++i)
        {
            auto const& mixer = session.mixers[i];
            // Records run parallel to session.mixers. One must exist at this index even for a null
            // mixer, as it is dereferenced before the null check.
            auto& record = *state.mixers[i];

            if (mixer == nullptr)
                continue;

            auto const count = mixer->channels.size();
            // Outputs are stereo for mono channels too, hence 2 * frames whatever the type.
            record.channelOutputs.assign (count, std::vector<float> (2 * frames, 0.0f));
            record.busInputs.resize (count);
            record.auxBusStorage.clear();
            record.auxBuses.clear();

            for (auto const& channel : mixer->channels)
                if (channel != nullptr && channel->channelKind == 1)
                {
                    // Sized before its address is taken below, because assign may move the
                    // samples.
                    record.auxBusStorage[channel->id].assign (2 * frames, 0.0f);
                    record.auxBuses[channel->id] = record.auxBusStorage[channel->id].data();
                }

            for (std::size_t j = 0; j < count; ++j)
            {
                auto const& channel = mixer->channels[j];
                auto& runtime = *record.channels[j];

                if (channel == nullptr)
                    continue;

                // The buffer before the inserts is as wide as the channel's input, the one after
                // them has two channels. Unless asked to, setSize promises nothing about the
                // contents, so each is cleared afterwards.
                runtime.preInsertBuffer.setSize (channel->channelType == 1 ? 2 : 1, blockSize);
                runtime.preInsertBuffer.clear();
                runtime.postInsertBuffer.setSize (2, blockSize);
                runtime.postInsertBuffer.clear();

                // The pre-fader tap exists only for channels that are not of kind 1 and have
                // sends. For the others the pointer is set to null, so that it cannot refer to
                // storage just emptied.
                if (channel->channelKind == 1 || channel->auxSends.empty())
                {
                    runtime.preFaderTapStorage.clear();
                    runtime.preFaderTap = nullptr;
                }
                else
                {
                    runtime.preFaderTapStorage.assign ((channel->channelType == 1 ? 2 : 1) * frames, 0.0f);
                    runtime.preFaderTap = runtime.preFaderTapStorage.data();
                }

                // Matches the states to the sends by position and keeps the ramps of entries
                // already in this record.
                syncAuxSendStates (*channel, runtime.auxSendStates);
            }

            record.busInsertBuffer.setSize (2, blockSize);
            record.busInsertBuffer.clear();
            record.channelCapacity = count;
            record.maxBlockSize = frames;
        }
    }

    /**
        A session mixed the way the audio callback mixes it: the engine's copy
        with runtime records, sized buffers and one bus buffer per mixer,
        processed in the snapshot's mixer order.
    */
    class MixerRig
    {
    public:
        explicit MixerRig (const Okari::SessionConfig& session, int maxBlock = 512)
            : blockSize (maxBlock)
        {
            // Inside a constructor gtest's ASSERT macros cannot be used. EXPECT_TRUE records a
            // failure and carries on to rebuild().
            EXPECT_TRUE (manager.initialize (session));
            rebuild();
        }

        void rebuild()
        {
            // The order matters: the update makes the records that sizeBuffers fills, and the
            // snapshot must be current before its mixers are counted for the buses.
            manager.updateRuntimeState (blockSize, sampleRate, true);
            sizeBuffers (manager, blockSize);
            buses.assign (snapshot().mixers.size(), std::vector<float> (2 * static_cast<std::size_t> (blockSize), 0.0f));
        }

        // Looked up again on each call, so the result follows a rebuild. A reference kept from
        // before one should not be used afterwards.
        const RuntimeSnapshot& snapshot() const { return *manager.getPublishedSnapshot(); }
        Okari::SessionConfig& session() { return *manager.getSession(); }

        /** Fills a channel's input with a constant (a mono channel's only
            channel, or both sides of a stereo one). */
        void setInput (const std::string& channelId, float left, float right = 0.0f)
        {
            auto& state = *manager.getRuntimeState();
            // Throws std::out_of_range for an id without an input buffer.
            auto* data = state.channelInputBuffersById.at (channelId);
            // The layout follows the channel's type: frame 3 of a stereo channel is written to
            // samples 6 and 7, of a mono one to sample 3, and right is then ignored.
            auto const stereo = findChannel (channelId).type == 1;

            for (int i = 0; i < blockSize; ++i)
            {
                if (stereo)
                {
                    data[2 * i] = left;
                    data[2 * i + 1] = right;
                }
                else
                {
                    data[i] = left;
                }
            }
        }

        // Mixes one block; numSamples must not exceed blockSize, the length for which the buffers
        // were sized.
        void run (int numSamples)
        {
            auto& state = *manager.getRuntimeState();
            auto const& snap = snapshot();

            // The order holds mixer indices, used for both the snapshot and buses. Each bus is
            // cleared over its full length first, so a short block leaves no samples of a longer
            // one behind it.
            for (auto const index : state.mixerOrder)
            {
                auto& bus = buses[index];
                std::fill (bus.begin(), bus.end(), 0.0f);
                processMixer (snap.mixers[index], state.channelInputBuffersById, bus.data(), numSamples, sampleRate, snap.metering);
            }
        }

        /** Runs whole blocks until at least frames frames were mixed. */
        void runFrames (int frames)
        {
            // Rounds up to whole blocks: 960 frames at a block size of 512 take two runs, 1024
            // frames. Zero or less runs nothing.
            for (; frames > 0; frames -= blockSize)
                run (blockSize);
        }

        const std::vector<float>& bus (std::size_t snapshotMixer) const { return buses[snapshotMixer]; }

        // Returns the first match in snapshot order and throws for an unknown id, so callers need
        // no null check.
        const SnapshotChannel& findChannel (const std::string& id) const
        {
            for (auto const& mixer : snapshot().mixers)
                for (auto const& channel : mixer.channels)
                    if (channel.id == id)
                        return channel;

            throw std::out_of_range (id);
        }

        ChannelRuntime& channelRuntime (const std::string& id) { return *findChannel (id).runtime; }

        /** The channel's output buffer of the last block. */
        const float* channelOutput (const std::string& id)
        {
            // Channel outputs share the index of the snapshot's channels. The pointer is good
            // until the next rebuild, and its samples change with the next run.
            for (auto const& mixer : snapshot().mixers)
                for (std::size_t j = 0; j < mixer.channels.size(); ++j)
                    if (mixer.channels[j].id == id)
                        return mixer.runtime->channelOutputs[j].data();

            throw std::out_of_range (id);
        }

        const float* auxBus (std::size_t snapshotMixer, const std::string& auxId)
        {
            // Throws for an id that has no aux bus in this mixer, such as a channel whose kind is
            // not 1.
            return snapshot().mixers[snapshotMixer].runtime->auxBuses.at (auxId);
        }

        RuntimeStateManager manager;
        int blockSize;

    private:
        std::vector<std::vector<float>> buses;
    };
} // namespace EngineTest
