#pragma once

#include "engine/MeterAccumulation.h"
#include "engine/MixerProcessing.h"
#include "engine/MixerRuntime.h"
#include "engine/MixingLaws.h"
#include "engine/SampleLoops.h"
#include "model/ChannelConfig.h"
#include "model/LiveSetting.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

// The steps the channel strips, the aux sends, the main bus and the mixer's
// loop share. Kept inline here, not behind calls: a settled block runs them
// per channel, and their checks cost less than a call would. Not an API:
// only the MixerProcessing sources include it.
namespace MixingSteps
{
    using MixingLaws::rampDurationMs;

    inline void clearFloats (float* data, int count) noexcept
    {
        if (count > 0)
            std::fill (data, data + count, 0.0f);
    }

    inline bool holdsFrames (const juce::AudioBuffer<float>& buffer, int numSamples, int numChannels) noexcept
    {
        return buffer.getNumSamples() >= numSamples && buffer.getNumChannels() >= numChannels;
    }

    // The insert buffers are sized for the largest block; the plug-ins see only
    // the frames of this block. Referring to existing channel data does not
    // allocate for fewer than 32 channels.
    inline void runInserts (InsertChainProcessor& processor, juce::AudioBuffer<float>& buffer, int numSamples)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
        processor.process (block);
    }

    inline void deinterleave (const float* stereo, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = stereo[2 * i];
            right[i] = stereo[2 * i + 1];
        }
    }

    inline void interleave (const juce::AudioBuffer<float>& buffer, float* stereo, int numSamples) noexcept
    {
        auto const* left = buffer.getReadPointer (0);
        auto const* right = buffer.getReadPointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            stereo[2 * i] = left[i];
            stereo[2 * i + 1] = right[i];
        }
    }

    /** Runs a processor over an interleaved stereo block through a two-channel
        insert buffer. */
    inline void runStereoInserts (InsertChainProcessor& processor, juce::AudioBuffer<float>& buffer, float* stereo, int numSamples)
    {
        deinterleave (stereo, buffer, numSamples);
        runInserts (processor, buffer, numSamples);
        interleave (buffer, stereo, numSamples);
    }

    /** A processor with a plug-in to run or a chain to take over, and a
        buffer that holds the block; an empty chain is skipped with the copies
        around it. */
    [[gnu::always_inline]] inline bool runs (const std::unique_ptr<InsertChainProcessor>& processor,
                                             const juce::AudioBuffer<float>& buffer, int numSamples,
                                             int numChannels) noexcept
    {
        return processor != nullptr && processor->needsProcessing() && holdsFrames (buffer, numSamples, numChannels);
    }

    [[gnu::always_inline]] inline bool isAudible (const Okari::ChannelConfig& config, bool anySolo) noexcept
    {
        return ! config.mute.load() && (! anySolo || config.solo.load());
    }

    /** Points a mute ramp at heard (1) or silenced (0). A record's first
        block sets it there at once: its other ramps fade the record in. */
    [[gnu::always_inline]] inline void setAudibleTarget (ParameterRamp& ramp, bool audible, float sampleRate) noexcept
    {
        auto const target = audible ? 1.0f : 0.0f;

        // A NaN target matches nothing, so a new record's first block gets past here.
        if (target == ramp.target)
            return;

        if (ramp.current != ramp.current)
            ramp = { target, target, 0.0f, 0 };
        else
            ramp.startRamp (target, sampleRate, rampDurationMs);
    }

    /** A mute ramp standing at 1: the signal passes as it is. */
    [[gnu::always_inline]] inline bool isHeard (const ParameterRamp& ramp) noexcept
    {
        return ramp.isStanding() && ramp.current == 1.0f;
    }

    /** A stereo block through a mute ramp: untouched while it stands at 1,
        scaled frame by frame while it moves, and exact zeros from where it
        stands at 0 (a negative sample times 0 would be -0). */
    inline void applyAudibleRamp (ParameterRamp& ramp, float* stereo, int numSamples) noexcept
    {
        auto i = 0;

        for (; i < numSamples && ! ramp.isStanding(); ++i)
        {
            auto const level = ramp.getNextValue();
            stereo[2 * i] *= level;
            stereo[2 * i + 1] *= level;
        }

        if (ramp.current == 0.0f)
            clearFloats (stereo + 2 * i, 2 * (numSamples - i));
    }

    constexpr int monoLaws = 0;
    constexpr int stereoLaws = 1;

    inline std::uint32_t bitsOf (float value) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    /** The road noted for this channel still holds: same settings (compared
        bit for bit, so a NaN matches itself and -0 does not match +0), block
        size, config and aux buses, and the channel is audible with no insert
        to run (as the full road decides it). setLevelTargets would then
        change nothing. The settings are compared only when a live setting
        changed, or "any solo" did, since they were last found as noted;
        changes is the count read before them. */
    [[gnu::always_inline]] inline bool roadHolds (const Okari::ChannelConfig& config, ChannelRuntime& runtime, int kind,
                                                  float panLawDb, int numSamples, const BufferPointerMap* auxBuses,
                                                  bool anySolo, std::uint64_t changes) noexcept
    {
        auto& road = runtime.settledRoad;

        if (! (road.valid && road.numSamples == numSamples && road.kind == kind && road.config == &config
               && road.auxBuses == auxBuses && (kind != monoLaws || road.panLawDbBits == bitsOf (panLawDb))
               && ! runs (runtime.preInserts, runtime.preInsertBuffer, numSamples, kind == monoLaws ? 1 : 2)
               && ! runs (runtime.postInserts, runtime.postInsertBuffer, numSamples, 2)))
            return false;

        if (road.comparedAtChange == changes && road.comparedWithSolo == anySolo)
            return true;

        if (! (road.gainDbBits == bitsOf (config.gainDb.load()) && road.panBits == bitsOf (config.pan.load())
               && isAudible (config, anySolo)))
            return false;

        road.comparedAtChange = changes;
        road.comparedWithSolo = anySolo;
        return true;
    }

    /** Writes a routed input into its buffer as its routes would have. */
    void storeRoutedInput (const RoutedInput& routed, bool stereo, int numSamples) noexcept;

    /** Only the metered pass reads a routed input from its sources; any
        other road gets it stored in its buffer first, and no longer sees it. */
    [[gnu::always_inline]] inline const RoutedInput* routedForPass (const RoutedInput* routed, bool stereo, bool metered,
                                                                    int numSamples) noexcept
    {
        if (routed == nullptr || (metered && (stereo ? routed->isSet() : routed->left != nullptr)))
            return routed;

        storeRoutedInput (*routed, stereo, numSamples);
        return nullptr;
    }

    inline float* findMixerBuffer (const BufferPointerMap& map, const std::string& id) noexcept
    {
        auto const found = map.find (id);
        return found != map.end() ? found->second : nullptr;
    }

    void addAuxSendsInFull (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* preFaderTap,
                            const float* output, int sourceChannels, int numSamples, float sampleRate,
                            const BufferPointerMap& auxBuses) noexcept;

    /** Adds one source at one level into each of count buses. */
    [[gnu::always_inline]] inline void addToBuses (float* const* buses, int count, float level, const float* source,
                                                   bool stereo, int numSamples) noexcept
    {
        if (count == 1 && stereo)
            SampleLoops::addScaled (buses[0], source, level, 2 * numSamples);
        else if (count == 1)
            SampleLoops::addMonoToStereo (buses[0], source, level, numSamples);
        else if (count > 1 && stereo)
            SampleLoops::addScaledToEach (buses, count, source, level, 2 * numSamples);
        else if (count > 1)
            SampleLoops::addMonoToStereoToEach (buses, count, source, level, numSamples);
    }

    /** The grouping noted for this channel still holds: same sources, block
        size and sends, and every send has the switch, tap point and level it
        had then. No ramp can have moved since, as only a block that does not
        take the noted groups touches them; the buses were noted then too, and
        preallocation, which notes them anew, clears the note. The sends are
        compared only when some live setting changed (or a send was made)
        since they were last found as noted. */
    [[gnu::always_inline]] inline bool stillSettled (const Okari::ChannelConfig& config, ChannelRuntime::SettledSends& settled,
                                                     const float* preFaderTap, const float* output, int numSamples) noexcept
    {
        if (! settled.valid || settled.numSamples != numSamples || settled.preFaderTap != preFaderTap
            || settled.output != output || config.auxSends.size() != settled.sendsSize || config.channelKind == 1)
            return false;

        // Read before the settings: a change written after it shows in the next block.
        auto const changes = Okari::LiveSettingChanges::current();

        if (settled.compared && settled.comparedAtChange == changes)
            return true;

        auto const* const sends = config.auxSends.data();

        for (std::size_t i = 0; i < settled.count; ++i)
        {
            auto const* const send = sends[i].get();

            if (send != settled.sends[i] || ! send->sendEnabled.load() || (send->tapPoint.load() != 0) != settled.postFader[i]
                || bitsOf (send->sendLevel.load()) != settled.levelBits[i])
                return false;
        }

        settled.compared = true;
        settled.comparedAtChange = changes;
        return true;
    }

    /** The noted groups of a channel's sends, added. */
    [[gnu::always_inline]] inline void addNotedSends (const ChannelRuntime::SettledSends& settled, const float* preFaderTap,
                                                      const float* output, int sourceChannels, int numSamples) noexcept
    {
        // As many sends before as after the fader: one pass over the block
        // for both groups.
        if (settled.preFaderCount == settled.postFaderCount
            && SampleLoops::addToEachOfTwo (settled.preFaderBuses, preFaderTap, settled.preFaderLevel, sourceChannels != 2,
                                            settled.postFaderBuses, output, settled.postFaderLevel,
                                            settled.preFaderCount, numSamples))
            return;

        addToBuses (settled.preFaderBuses, settled.preFaderCount, settled.preFaderLevel, preFaderTap, sourceChannels == 2,
                    numSamples);
        addToBuses (settled.postFaderBuses, settled.postFaderCount, settled.postFaderLevel, output, true, numSamples);
    }

    /** A channel's sends: the noted groups while they still hold, inlined so
        a settled channel pays no call for its checks; the full road otherwise.
        True when the noted groups were taken. */
    [[gnu::always_inline]] inline bool addAuxSends (Okari::ChannelConfig& config, ChannelRuntime& runtime,
                                                    const float* preFaderTap, const float* output, int sourceChannels,
                                                    int numSamples, float sampleRate,
                                                    const BufferPointerMap& auxBuses) noexcept
    {
        auto& settled = runtime.settledSends;

        if (! stillSettled (config, settled, preFaderTap, output, numSamples))
        {
            addAuxSendsInFull (config, runtime, preFaderTap, output, sourceChannels, numSamples, sampleRate, auxBuses);
            return false;
        }

        addNotedSends (settled, preFaderTap, output, sourceChannels, numSamples);
        return true;
    }

    /** The one pass of a channel with nothing between its input, fader and
        output meters; a routed input is read from its sources, copied into
        its buffer when copyRouted. */
    [[gnu::always_inline]] inline void meteredMono (ChannelRuntime& runtime, const float* input, float* output,
                                                    const RoutedInput* routed, bool copyRouted, int numSamples,
                                                    int meterType) noexcept
    {
        if (routed != nullptr)
            MeterAccumulation::gainAndPanMeteredFrom (runtime.inputMeter, runtime.outputMeterLeft, runtime.outputMeterRight,
                                                      output, routed->left, routed->leftFactor,
                                                      copyRouted ? routed->buffer : nullptr, runtime.gainRamp.current,
                                                      runtime.panLeftRamp.current, runtime.panRightRamp.current,
                                                      numSamples, meterType);
        else
            MeterAccumulation::gainAndPanMetered (runtime.inputMeter, runtime.outputMeterLeft, runtime.outputMeterRight,
                                                  output, input, runtime.gainRamp.current, runtime.panLeftRamp.current,
                                                  runtime.panRightRamp.current, numSamples, meterType);
    }

    [[gnu::always_inline]] inline void meteredStereo (ChannelRuntime& runtime, const float* input, float* output,
                                                      const RoutedInput* routed, bool copyRouted, int numSamples,
                                                      int meterType) noexcept
    {
        if (routed != nullptr)
            MeterAccumulation::gainAndBalanceMeteredFrom (runtime.inputMeterLeft, runtime.inputMeterRight,
                                                          runtime.outputMeterLeft, runtime.outputMeterRight, output,
                                                          routed->left, routed->leftFactor, routed->right,
                                                          routed->rightFactor, copyRouted ? routed->buffer : nullptr,
                                                          runtime.gainRamp.current, runtime.balanceLeftRamp.current,
                                                          runtime.balanceRightRamp.current, numSamples, meterType);
        else
            MeterAccumulation::gainAndBalanceMetered (runtime.inputMeterLeft, runtime.inputMeterRight,
                                                      runtime.outputMeterLeft, runtime.outputMeterRight, output, input,
                                                      runtime.gainRamp.current, runtime.balanceLeftRamp.current,
                                                      runtime.balanceRightRamp.current, numSamples, meterType);
    }

    /** The metered pass of a channel whose noted road holds, its routed
        input copied for its pre-fader sends when copyRouted. A settled
        mixer takes it for every channel without looking at anything: an
        insert processor that could start running wakes with a live change. */
    template <int kind>
    [[gnu::always_inline]] inline void runNotedPass (ChannelRuntime& runtime, const float* input, float* output,
                                                     const RoutedInput* routed, bool copyRouted, int numSamples,
                                                     int meterType) noexcept
    {
        constexpr auto stereo = kind != monoLaws;
        routed = routedForPass (routed, stereo, true, numSamples);

        if (stereo)
            meteredStereo (runtime, input, output, routed, copyRouted, numSamples, meterType);
        else
            meteredMono (runtime, input, output, routed, copyRouted, numSamples, meterType);
    }

    /** The block of a channel whose noted road holds (roadHolds): its
        metered pass and its sends, nothing worked out again. True when its
        sends, if it has any, took their noted groups too. */
    template <int kind>
    [[gnu::always_inline]] inline bool runSettledRoad (Okari::ChannelConfig& config, ChannelRuntime& runtime,
                                                       const float* input, float* output, const RoutedInput* routed,
                                                       int numSamples, float sampleRate, int meterType,
                                                       const BufferPointerMap* auxBuses) noexcept
    {
        constexpr auto stereo = kind != monoLaws;
        auto const& road = runtime.settledRoad;
        auto const* const preFaderTap = road.tapFits ? input : nullptr;

        runNotedPass<kind> (runtime, input, output, routed, road.sends && preFaderTap != nullptr, numSamples, meterType);

        return ! road.sends
               || addAuxSends (config, runtime, preFaderTap, output, stereo ? 2 : 1, numSamples, sampleRate, *auxBuses);
    }

    void mixMonoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                         int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                         float panLawDb, const BufferPointerMap* auxBuses, const RoutedInput* routed,
                         std::uint64_t changes);

    void mixStereoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                           int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                           const BufferPointerMap* auxBuses, const RoutedInput* routed, std::uint64_t changes);

    /** A channel's block: its noted road when that still holds, else the full
        road. Without settledRoads it always takes the full road. True when
        the noted road held, its sends' noted groups too. */
    template <int kind, bool settledRoads = true>
    [[gnu::always_inline]] inline bool mixChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime,
                                                   const float* input, float* output, int numSamples, float sampleRate,
                                                   bool anySolo, const MeteringSettings& metering, float panLawDb,
                                                   const BufferPointerMap* auxBuses, const RoutedInput* routed)
    {
        // Read before any setting this block compares or notes.
        auto const changes = Okari::LiveSettingChanges::current();

        if (settledRoads && roadHolds (config, runtime, kind, panLawDb, numSamples, auxBuses, anySolo, changes))
            return runSettledRoad<kind> (config, runtime, input, output, routed, numSamples, sampleRate,
                                         metering.meterType, auxBuses);

        if constexpr (kind == monoLaws)
            mixMonoChannel (config, runtime, input, output, numSamples, sampleRate, anySolo, metering, panLawDb,
                            auxBuses, routed, changes);
        else
            mixStereoChannel (config, runtime, input, output, numSamples, sampleRate, anySolo, metering, auxBuses,
                              routed, changes);

        return false;
    }
} // namespace MixingSteps
