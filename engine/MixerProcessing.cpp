#include "engine/MixerProcessing.h"

#include "engine/MixerRuntime.h"
#include "engine/MixingSteps.h"
#include "engine/NotedSends.h"
#include "engine/RuntimeSnapshot.h"
#include "engine/SampleLoops.h"
#include "model/ChannelConfig.h"
#include "model/LiveSetting.h"
#include "model/MixerConfig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The mixer's loop: its channel strips in order, the aux channels once the
// sends have filled their buses, then the main bus; and the note that lets a
// settled mixer take every channel's road without checking it.
namespace MixingSteps
{
    namespace
    {
        /** Whether the first two noted channels with sends take their sends in
            one pass that writes every aux bus of the mixer, before anything else
            writes one: then that pass can store, and the buses need no clearing. */
        template <typename AuxBusOf>
        bool firstPairWritesEveryAuxBus (const MixerRuntime& runtime, const std::vector<SnapshotChannel>& channels,
                                         AuxBusOf&& auxBusOf, int numSamples) noexcept
        {
            const MixerRuntime::NotedChannel* first = nullptr;
            const MixerRuntime::NotedChannel* second = nullptr;

            for (auto const& entry : runtime.notedChannels)
            {
                if (! entry.sends)
                    continue;

                if (first != nullptr)
                {
                    second = &entry;
                    break;
                }

                first = &entry;
            }

            // Whole fours of frames, so the pair's pass never refuses.
            if (second == nullptr || ! first->onePass || ! second->pairsWithPrevious || numSamples % 4 != 0)
                return false;

            auto const& settled = first->runtime->settledSends;
            auto const written = [&] (const float* bus)
            {
                return std::find (settled.preFaderBuses, settled.preFaderBuses + settled.preFaderCount, bus)
                           != settled.preFaderBuses + settled.preFaderCount
                       || std::find (settled.postFaderBuses, settled.postFaderBuses + settled.postFaderCount, bus)
                              != settled.postFaderBuses + settled.postFaderCount;
            };

            std::size_t buses = 0;

            for (auto const j : runtime.notedAux)
            {
                auto const* const bus = auxBusOf (j, channels[j]);

                if (bus == nullptr || ! written (bus))
                    return false;

                ++buses;
            }

            return buses > 0 && (std::size_t)(settled.preFaderCount + settled.postFaderCount) == buses;
        }

        /** A channel's meters in the order a block closes them: its input (each
            side of a stereo one), then its output's sides. */
        template <typename Visit>
        void forEachChannelMeter (bool stereo, ChannelRuntime& runtime, Visit&& visit)
        {
            if (stereo)
            {
                visit (runtime.inputMeterLeft);
                visit (runtime.inputMeterRight);
            }
            else
            {
                visit (runtime.inputMeter);
            }

            visit (runtime.outputMeterLeft);
            visit (runtime.outputMeterRight);
        }

        /** Notes a mixer whose every road this block found noted: its regular
            channels in order, with how their sends go, and where its aux
            channels are. A channel waits for the
            next one's sends only after the last channel with sends before it,
            and an aux channel between them ends the wait. False when the list
            has no room, so the mixer is not noted. */
        template <typename InputOf, typename AuxBusOf, typename RoutedOf>
        bool noteChannels (MixerRuntime& runtime, const std::vector<SnapshotChannel>& channels, InputOf&& inputOf,
                           AuxBusOf&& auxBusOf, RoutedOf&& routedOf, int numSamples) noexcept
        {
            auto& noted = runtime.notedChannels;
            auto& aux = runtime.notedAux;
            auto& meters = runtime.notedMeters;
            noted.clear();
            aux.clear();
            meters.clear();

            if (noted.capacity() < channels.size() || aux.capacity() < channels.size()
                || meters.capacity() < 4 * channels.size())
                return false;

            const ChannelRuntime::SettledSends* previous = nullptr;

            for (std::size_t j = 0; j < channels.size(); ++j)
            {
                auto const& channel = channels[j];

                if (channel.role != 0)
                {
                    if (channel.role == 1)
                        aux.push_back (j);

                    previous = nullptr;
                    continue;
                }

                MixerRuntime::NotedChannel entry;
                entry.runtime = channel.runtime;
                entry.config = channel.config;
                entry.input = inputOf (j, channel);
                entry.output = runtime.channelOutputs[j].data();
                entry.routed = routedOf (j);
                entry.stereo = channel.type != 0;
                entry.sends = channel.runtime->settledRoad.sends;

                if (entry.sends)
                {
                    auto const& settled = channel.runtime->settledSends;
                    auto const* const preFaderTap = channel.runtime->settledRoad.tapFits ? entry.input : nullptr;
                    entry.onePass = NotedSends::takesOnePass (settled, preFaderTap, entry.output);
                    entry.sources = NotedSends::sourcesOf (settled, preFaderTap, entry.output, entry.stereo);
                    entry.pairsWithPrevious = entry.onePass && previous != nullptr && NotedSends::sameBuses (*previous, settled);
                    previous = entry.onePass ? &settled : nullptr;
                }

                noted.push_back (entry);
                forEachChannelMeter (entry.stereo, *channel.runtime, [&meters] (MeterState& meter) { meters.push_back (&meter); });
            }

            runtime.firstPairStores = firstPairWritesEveryAuxBus (runtime, channels, auxBusOf, numSamples);
            return true;
        }

        // Flattened: update is meant to inline into the loops closing many meters.
        [[gnu::flatten]] void updateChannelMetersAt (const Okari::ChannelConfig& config, ChannelRuntime& runtime,
                                                     const MeterState::Closing& closing) noexcept
        {
            forEachChannelMeter (config.channelType != 0, runtime, [&closing] (MeterState& meter) { meter.update (closing); });
        }

        /** The mixing of one mixer with its channel inputs and aux buses found by
            inputOf (j, channel) and auxBusOf (j, channel). Without settledRoads
            every channel takes the full road every block. */
        template <bool settledRoads, typename InputOf, typename AuxBusOf, typename RoutedOf>
        void mixMixer (const SnapshotMixer& mixer, InputOf&& inputOf, AuxBusOf&& auxBusOf, RoutedOf&& routedOf,
                       const void* resolvedBuffers, const std::vector<float*>* busInputs, float* busBuffer,
                       int numSamples, float sampleRate, const MeteringSettings& metering)
        {
            if (busBuffer == nullptr || numSamples < 0)
                return;

            // A mixer that is not mixed leaves its bus silent.
            if (mixer.config == nullptr || mixer.runtime == nullptr)
            {
                clearFloats (busBuffer, 2 * numSamples);
                return;
            }

            auto& runtime = *mixer.runtime;
            auto const& channels = mixer.channels;
            runtime.notedRoadsTaken = false;
            // The snapshot's channel list does not change during a block; held
            // here, its size is not worked out again after every call.
            auto const count = channels.size();
            auto const floats = static_cast<std::size_t> (2 * numSamples);

            if (runtime.channelCapacity < count || runtime.maxBlockSize < static_cast<std::uint64_t> (numSamples)
                || runtime.channelOutputs.size() < count)
            {
                clearFloats (busBuffer, 2 * numSamples);
                return;
            }

            // Read before the solo switches.
            auto const changes = Okari::LiveSettingChanges::current();
            auto& note = runtime.soloNote;
            auto anySolo = false;

            if (settledRoads && note.valid && note.atChange == changes && note.channels == channels.data()
                && note.count == count && note.floats == floats)
            {
                anySolo = note.anySolo;
            }
            else
            {
                note.valid = false;

                for (std::size_t j = 0; j < count; ++j)
                {
                    if (runtime.channelOutputs[j].size() < floats)
                        return;

                    if (channels[j].config != nullptr && channels[j].config->solo.load())
                        anySolo = true;
                }

                if (settledRoads)
                    note = { true, changes, channels.data(), count, floats, anySolo };
            }

            // A channel that is mixed writes every sample of its output; the
            // others reach the bus as silence.
            auto silenceOutput = [&] (std::size_t j) { clearFloats (runtime.channelOutputs[j].data(), static_cast<int> (floats)); };

            // The last block found every road noted and nothing they depend on
            // has moved since: each channel takes its road without checking it.
            auto& settledMixer = runtime.settledMixer;
            auto const allNoted = settledRoads && settledMixer.valid && settledMixer.atChange == changes
                                  && settledMixer.channels == channels.data() && settledMixer.count == count
                                  && settledMixer.buffers == resolvedBuffers && settledMixer.numSamples == numSamples;

            // The aux channels' positions, from the note when there is one.
            auto forEachAux = [&] (auto&& visit)
            {
                if (allNoted)
                {
                    for (auto const j : runtime.notedAux)
                        visit (j);
                }
                else
                {
                    for (std::size_t j = 0; j < count; ++j)
                        if (channels[j].role == 1)
                            visit (j);
                }
            };

            auto clearAuxBuses = [&]
            {
                forEachAux ([&] (std::size_t j)
                {
                    if (auto* auxBus = auxBusOf (j, channels[j]))
                        clearFloats (auxBus, static_cast<int> (floats));
                });
            };

            // A noted mixer whose first pair of channels writes every aux bus
            // first has that pair store into them instead.
            auto const firstPairStores = allNoted && runtime.firstPairStores;

            if (! firstPairStores)
                clearAuxBuses();

            auto const* auxBuses = runtime.auxBuses.empty() ? nullptr : &runtime.auxBuses;
            // Every meter this mixer closes in the block shares one clock reading
            // and the values the settings give.
            auto const now = MeterState::nowMs();

            if (! (metering.peakHoldTimeMs == runtime.closingHoldMs && metering.rmsWindowMs == runtime.closingWindowMs
                   && metering.peakDecayRate == runtime.closing.peakDecayRate && sampleRate == runtime.closingRate))
            {
                runtime.closing = MeterState::Closing (metering, sampleRate, now);
                runtime.closingHoldMs = metering.peakHoldTimeMs;
                runtime.closingWindowMs = metering.rmsWindowMs;
                runtime.closingRate = sampleRate;
            }

            runtime.closing.now = now;
            auto const& closing = runtime.closing;
            auto const meterType = metering.meterType;
            // Whether this block finds every road noted, for the next one.
            auto everyRoadNoted = settledRoads && resolvedBuffers != nullptr;
            NotedSends notedSends (numSamples, firstPairStores);

            // A regular channel's block by the road it finds; aux channels wait
            // for the buses.
            auto mixInFull = [&] (std::size_t j)
            {
                auto const& channel = channels[j];

                // Whatever else this block adds into the aux buses comes after
                // the noted sends before it.
                notedSends.flush();

                if (channel.role != 0 || channel.config == nullptr || channel.runtime == nullptr)
                {
                    if (channel.role != 1)
                    {
                        silenceOutput (j);
                        everyRoadNoted = false;
                    }

                    return;
                }

                auto const* input = inputOf (j, channel);
                auto* output = runtime.channelOutputs[j].data();

                if (input == nullptr || (channel.type != 0 && channel.type != 1))
                {
                    silenceOutput (j);
                    everyRoadNoted = false;

                    if (input == nullptr)
                        return;
                }

                const RoutedInput* const routed = routedOf (j);
                auto& config = *channel.config;
                auto& channelRuntime = *channel.runtime;

                // A settled channel's block is taken here, without a call to work it out.
                if (channel.type == 0)
                    everyRoadNoted &= mixChannel<monoLaws, settledRoads> (config, channelRuntime, input, output, numSamples,
                                                                          sampleRate, anySolo, metering, mixer.panLawDb,
                                                                          auxBuses, routed);
                else if (channel.type == 1)
                    everyRoadNoted &= mixChannel<stereoLaws, settledRoads> (config, channelRuntime, input, output, numSamples,
                                                                            sampleRate, anySolo, metering, 0.0f, auxBuses,
                                                                            routed);

                updateChannelMetersAt (*channel.config, *channel.runtime, closing);
            };

            if (allNoted)
            {
                // The block that noted the roads found each channel's config,
                // runtime, buffers and type usable, and they have not changed.
                for (auto const& noted : runtime.notedChannels)
                {
                    auto& channelRuntime = *noted.runtime;

                    // Its routed input is kept where its pre-fader sends read it.
                    auto const copyRouted = noted.sources.first != nullptr;

                    if (noted.stereo)
                        runNotedPass<stereoLaws> (channelRuntime, noted.input, noted.output, noted.routed, copyRouted,
                                                  numSamples, meterType);
                    else
                        runNotedPass<monoLaws> (channelRuntime, noted.input, noted.output, noted.routed, copyRouted,
                                                numSamples, meterType);

                    if (noted.sends)
                        notedSends.add (noted);
                }

                // Closed after all the passes in one loop: nothing in between reads the meters.
                for (auto* const meter : runtime.notedMeters)
                    meter->update (closing);

                runtime.notedRoadsTaken = true;
            }
            else
            {
                for (std::size_t j = 0; j < count; ++j)
                    mixInFull (j);
            }

            // The aux channels read the buses the sends add into.
            notedSends.flush();

            if (notedSends.busesUncleared())
                clearAuxBuses();

            forEachAux ([&] (std::size_t j)
            {
                auto const& channel = channels[j];

                // Aux channels never send, and are stereo whatever their type.
                auto* const output = runtime.channelOutputs[j].data();

                if (allNoted)
                {
                    runNotedPass<stereoLaws> (*channel.runtime, auxBusOf (j, channel), output, nullptr, false, numSamples,
                                              meterType);
                    updateChannelMetersAt (*channel.config, *channel.runtime, closing);
                    return;
                }

                auto const* auxBus = channel.config != nullptr && channel.runtime != nullptr ? auxBusOf (j, channel) : nullptr;

                if (auxBus == nullptr)
                {
                    silenceOutput (j);
                    everyRoadNoted = false;
                    return;
                }

                everyRoadNoted &= mixChannel<stereoLaws, settledRoads> (*channel.config, *channel.runtime, auxBus, output,
                                                                        numSamples, sampleRate, anySolo, metering, 0.0f,
                                                                        nullptr, nullptr);
                updateChannelMetersAt (*channel.config, *channel.runtime, closing);
            });

            if (everyRoadNoted && ! allNoted)
                everyRoadNoted = noteChannels (runtime, channels, inputOf, auxBusOf, routedOf, numSamples);

            if (everyRoadNoted)
                settledMixer = { true, changes, channels.data(), count, resolvedBuffers, numSamples };
            else
                settledMixer.valid = false;

            if (busInputs == nullptr)
            {
                // Filling stays within the capacity reserved when the buffers were sized.
                listBusInputs (mixer, runtime.busInputs, runtime.busInputs.capacity());
                busInputs = &runtime.busInputs;
            }

            processMainBus (*mixer.config, runtime, busInputs->data(),
                            static_cast<int> (busInputs->size()), busBuffer, numSamples, sampleRate, metering);

            runtime.busMeterLeft.update (closing);
            runtime.busMeterRight.update (closing);
        }
    } // namespace
} // namespace MixingSteps

void processMixer (const SnapshotMixer& mixer, const BufferPointerMap& channelInputs, float* busBuffer,
                   int numSamples, float sampleRate, const MeteringSettings& metering)
{
    if (mixer.runtime == nullptr)
    {
        MixingSteps::clearFloats (busBuffer, 2 * numSamples);
        return;
    }

    auto const& auxBusStorage = mixer.runtime->auxBusStorage;
    auto const floats = static_cast<std::size_t> (2 * std::max (0, numSamples));

    MixingSteps::mixMixer<false> (
        mixer,
        [&] (std::size_t, const SnapshotChannel& channel) { return MixingSteps::findMixerBuffer (channelInputs, channel.id); },
        [&] (std::size_t, const SnapshotChannel& channel) -> float*
        {
            auto* bus = MixingSteps::findMixerBuffer (mixer.runtime->auxBuses, channel.id);
            auto const storage = auxBusStorage.find (channel.id);
            return bus != nullptr && storage != auxBusStorage.end() && storage->second.size() >= floats ? bus : nullptr;
        },
        [] (std::size_t) -> const RoutedInput* { return nullptr; }, nullptr, nullptr, busBuffer, numSamples, sampleRate,
        metering);
}

void processMixer (const SnapshotMixer& mixer, const ResolvedMixerBuffers& buffers, float* busBuffer, int numSamples,
                   float sampleRate, const MeteringSettings& metering)
{
    auto const count = mixer.channels.size();

    if (buffers.channelInputs.size() < count || buffers.auxBuses.size() < count)
    {
        MixingSteps::clearFloats (busBuffer, 2 * numSamples);
        return;
    }

    // An entry has a buffer only where the callback routes the channel's input.
    auto const routedCount = buffers.routedInputs.size() >= count ? count : 0;

    MixingSteps::mixMixer<true> (
        mixer, [&] (std::size_t j, const SnapshotChannel&) { return buffers.channelInputs[j]; },
        [&] (std::size_t j, const SnapshotChannel&) { return buffers.auxBuses[j]; },
        [&] (std::size_t j) -> const RoutedInput*
        {
            if (j >= routedCount)
                return nullptr;

            auto const& routed = buffers.routedInputs[j];
            return routed.buffer != nullptr ? &routed : nullptr;
        },
        &buffers, buffers.busInputs.empty() ? nullptr : &buffers.busInputs, busBuffer, numSamples, sampleRate,
        metering);
}
