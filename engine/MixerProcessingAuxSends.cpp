#include "engine/MixerProcessing.h"

#include "engine/MixingSteps.h"

#include <algorithm>

// The aux sends: each send's level along its ramp into its aux bus, the
// settled ones grouped so a product formed once feeds every bus it goes to.
namespace MixingSteps
{
    namespace
    {
        constexpr std::size_t maxGroupedSends = ChannelRuntime::SettledSends::capacity;

        /** The buses of settled sends that read one source at one level: the
            products are the same for all of them, so they are formed once. */
        struct SendGroup
        {
            float* buses[maxGroupedSends];
            int count = 0;
            float level = 0.0f;

            bool takes (float sendLevel) const noexcept
            {
                return count == 0 || std::memcmp (&level, &sendLevel, sizeof (float)) == 0;
            }

            void add (float* bus, float sendLevel) noexcept
            {
                level = sendLevel;
                buses[count++] = bus;
            }

            void addInto (const float* source, bool stereo, int numSamples) noexcept
            {
                addToBuses (buses, count, level, source, stereo, numSamples);
                count = 0;
            }
        };

        bool outsideRange (const float* data, std::size_t numFloats, std::uintptr_t begin, std::uintptr_t end) noexcept
        {
            auto const at = reinterpret_cast<std::uintptr_t> (data);
            return data == nullptr || at >= end || at + numFloats * sizeof (float) <= begin;
        }

        /** Whether a source of numFloats overlaps none of the noted aux buses in
            the floats a block of frames adds into. The buses are separate
            allocations, so the span from the lowest to the highest also covers
            whatever the allocator put between them: only outside it is the
            answer known without asking each bus. */
        bool clearOfAuxBuses (const ChannelRuntime& runtime, const float* source, std::size_t numFloats,
                              std::size_t frames) noexcept
        {
            if (outsideRange (source, numFloats, runtime.auxBusesBegin, runtime.auxBusesEnd))
                return true;

            for (auto const& state : runtime.auxSendStates)
            {
                if (state.auxBus == nullptr)
                    continue;

                auto const bus = reinterpret_cast<std::uintptr_t> (state.auxBus);

                if (! outsideRange (source, numFloats, bus, bus + 2 * frames * sizeof (float)))
                    return false;
            }

            return true;
        }

        /** Where one send adds this block: its bus (null when the send is off,
            has no bus or no source) and source; sets its ramp's target level. */
        struct SendTarget
        {
            float* auxBus = nullptr;
            const float* source = nullptr;
            bool postFader = false;
            bool noted = false; // the bus is the one noted for this send at sizing
        };

        // Inlined: its call and the returned target cost as much as its own work.
        forcedinline SendTarget resolveSend (const Okari::AuxSend* send, AuxSendState& state, const float* preFaderTap,
                                             const float* output, float sampleRate, const BufferPointerMap& auxBuses) noexcept
        {
            if (send == nullptr || ! send->sendEnabled.load())
                return {};

            SendTarget target;
            target.noted = state.auxBus != nullptr && state.notedFor == send;
            target.auxBus = target.noted ? state.auxBus : findMixerBuffer (auxBuses, send->targetAuxId);

            if (target.auxBus == nullptr)
                return {};

            target.postFader = send->tapPoint.load() != 0;
            target.source = target.postFader ? output : preFaderTap;

            if (target.source == nullptr)
                return {};

            auto const levelDb = send->sendLevel.load();

            if (! (levelDb == state.levelDb))
            {
                state.levelDb = levelDb;
                state.levelFactor = MixingLaws::decibelsToGain (levelDb);
            }

            state.gainRamp.setTarget (state.levelFactor, sampleRate, rampDurationMs);
            return target;
        }

        void noteGroup (const SendGroup& group, float** into, int& count, float& level) noexcept
        {
            std::copy (group.buses, group.buses + group.count, into);
            count = group.count;
            level = group.level;
        }

        /** The sends of one channel with the settled ones grouped by source and
            level; only called while grouping changes no sample. */
        void addGroupedAuxSends (Okari::ChannelConfig& config, ChannelRuntime& runtime, std::size_t count,
                                 const float* preFaderTap, const float* output, int sourceChannels, int numSamples,
                                 float sampleRate, const BufferPointerMap& auxBuses) noexcept
        {
            auto const* const sends = config.auxSends.data();
            auto& settled = runtime.settledSends;

            SendGroup preFaderGroup, postFaderGroup;
            auto* const states = runtime.auxSendStates.data();
            auto allSettled = true;

            for (std::size_t i = 0; i < count; ++i)
            {
                auto& state = states[i];
                auto const* const send = sends[i].get();

                // A settled send whose level is the one its ramp already stands
                // on: resolveSend would change nothing, so it joins its group at once.
                if (send != nullptr && state.notedFor == send && state.auxBus != nullptr && send->sendEnabled.load())
                {
                    auto const postFader = send->tapPoint.load() != 0;
                    auto& group = postFader ? postFaderGroup : preFaderGroup;
                    auto const& ramp = state.gainRamp;
                    auto const levelDb = send->sendLevel.load();

                    if ((postFader ? output : preFaderTap) != nullptr && levelDb == state.levelDb
                        && ramp.isStanding() && ramp.target == state.levelFactor && group.takes (ramp.current))
                    {
                        group.add (state.auxBus, ramp.current);
                        settled.sends[i] = send;
                        settled.postFader[i] = postFader;
                        settled.levelBits[i] = bitsOf (levelDb);
                        continue;
                    }
                }

                allSettled = false;
                auto const target = resolveSend (send, state, preFaderTap, output, sampleRate, auxBuses);

                if (target.auxBus == nullptr)
                    continue;

                auto* const auxBus = target.auxBus;
                auto const* const source = target.source;
                auto const postFader = target.postFader;

                if (! target.noted)
                {
                    // A bus looked up by id may be one a held send adds into: the
                    // held sends go first, as they came first.
                    preFaderGroup.addInto (preFaderTap, sourceChannels == 2, numSamples);
                    postFaderGroup.addInto (output, true, numSamples);
                }
                else if (state.gainRamp.isStanding())
                {
                    auto& group = postFader ? postFaderGroup : preFaderGroup;
                    auto const level = state.gainRamp.current;

                    if (group.takes (level))
                    {
                        group.add (auxBus, level);
                        continue;
                    }
                }

                if (postFader || sourceChannels == 2)
                    addAuxSendStereo (state, source, auxBus, numSamples);
                else
                    addAuxSendMono (state, source, auxBus, numSamples);
            }

            if (allSettled)
            {
                settled.count = count;
                settled.sendsSize = config.auxSends.size();
                settled.numSamples = numSamples;
                settled.preFaderTap = preFaderTap;
                settled.output = output;
                noteGroup (preFaderGroup, settled.preFaderBuses, settled.preFaderCount, settled.preFaderLevel);
                noteGroup (postFaderGroup, settled.postFaderBuses, settled.postFaderCount, settled.postFaderLevel);
                settled.compared = false;
                settled.valid = true;
            }

            preFaderGroup.addInto (preFaderTap, sourceChannels == 2, numSamples);
            postFaderGroup.addInto (output, true, numSamples);
        }
    } // namespace

    void addAuxSendsInFull (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* preFaderTap,
                            const float* output, int sourceChannels, int numSamples, float sampleRate,
                            const BufferPointerMap& auxBuses) noexcept
    {
        // Whatever this block does to the ramps, the noted grouping no longer
        // speaks for them; the grouped road notes it again when all stand.
        runtime.settledSends.valid = false;

        if (config.auxSends.empty() || config.channelKind == 1)
            return;

        // A send without a state has nowhere to keep its ramp and is not heard.
        auto const count = std::min (config.auxSends.size(), runtime.auxSendStates.size());

        // Grouping adds a channel's sends out of their order, which changes no
        // sample only while no two of them share a bus and no bus overlaps a
        // source they read.
        if (runtime.auxBusesDistinct && count <= maxGroupedSends)
        {
            auto const frames = static_cast<std::size_t> (std::max (0, numSamples));

            if (clearOfAuxBuses (runtime, preFaderTap, frames * static_cast<std::size_t> (sourceChannels), frames)
                && clearOfAuxBuses (runtime, output, 2 * frames, frames))
            {
                addGroupedAuxSends (config, runtime, count, preFaderTap, output, sourceChannels, numSamples, sampleRate,
                                    auxBuses);
                return;
            }
        }

        for (std::size_t i = 0; i < count; ++i)
        {
            auto& state = runtime.auxSendStates[i];
            auto const target = resolveSend (config.auxSends[i].get(), state, preFaderTap, output, sampleRate, auxBuses);

            if (target.auxBus == nullptr)
                continue;

            // A standing send's loop is called here directly: the call around it cost as much as its checks.
            auto const stereo = target.postFader || sourceChannels == 2;

            if (state.gainRamp.isStanding() && stereo)
                SampleLoops::addScaled (target.auxBus, target.source, state.gainRamp.current, 2 * numSamples);
            else if (state.gainRamp.isStanding())
                SampleLoops::addMonoToStereo (target.auxBus, target.source, state.gainRamp.current, numSamples);
            else if (stereo)
                addAuxSendStereo (state, target.source, target.auxBus, numSamples);
            else
                addAuxSendMono (state, target.source, target.auxBus, numSamples);
        }
    }
} // namespace MixingSteps

void processAuxSends (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* preFaderTap,
                      const float* output, int sourceChannels, int numSamples, float sampleRate,
                      const BufferPointerMap& auxBuses)
{
    MixingSteps::addAuxSends (config, runtime, preFaderTap, output, sourceChannels, numSamples, sampleRate, auxBuses);
}

void addAuxSendStereo (AuxSendState& state, const float* stereoSource, float* auxBus, int numSamples)
{
    if (state.gainRamp.isStanding())
    {
        SampleLoops::addScaled (auxBus, stereoSource, state.gainRamp.current, 2 * numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        auto const level = state.gainRamp.getNextValue();
        auxBus[2 * i] += level * stereoSource[2 * i];
        auxBus[2 * i + 1] += level * stereoSource[2 * i + 1];
    }
}

void addAuxSendMono (AuxSendState& state, const float* monoSource, float* auxBus, int numSamples)
{
    if (state.gainRamp.isStanding())
    {
        SampleLoops::addMonoToStereo (auxBus, monoSource, state.gainRamp.current, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        auto const value = monoSource[i] * state.gainRamp.getNextValue();
        auxBus[2 * i] += value;
        auxBus[2 * i + 1] += value;
    }
}
