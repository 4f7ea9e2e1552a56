#include "engine/MixerProcessing.h"

#include "engine/MeterAccumulation.h"
#include "engine/MixerRuntime.h"
#include "engine/MixingLaws.h"
#include "engine/RuntimeSnapshot.h"
#include "engine/SampleLoops.h"
#include "model/ChannelConfig.h"
#include "model/LiveSetting.h"
#include "model/MixerConfig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
    using MixingLaws::rampDurationMs;

    void clearFloats (float* data, int count) noexcept
    {
        if (count > 0)
            std::fill (data, data + count, 0.0f);
    }

    bool holdsFrames (const juce::AudioBuffer<float>& buffer, int numSamples, int numChannels) noexcept
    {
        return buffer.getNumSamples() >= numSamples && buffer.getNumChannels() >= numChannels;
    }

    // The insert buffers are sized for the largest block; the plug-ins see only
    // the frames of this block. Referring to existing channel data does not
    // allocate for fewer than 32 channels.
    void runInserts (InsertChainProcessor& processor, juce::AudioBuffer<float>& buffer, int numSamples)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
        processor.process (block);
    }

    void deinterleave (const float* stereo, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = stereo[2 * i];
            right[i] = stereo[2 * i + 1];
        }
    }

    void interleave (const juce::AudioBuffer<float>& buffer, float* stereo, int numSamples) noexcept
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
    void runStereoInserts (InsertChainProcessor& processor, juce::AudioBuffer<float>& buffer, float* stereo, int numSamples)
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
    void applyAudibleRamp (ParameterRamp& ramp, float* stereo, int numSamples) noexcept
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

    /** Fader and pan or balance to the ramps' targets; the laws run only when
        a setting changed since the last block. Inlined: with its kind known,
        its checks cost less than its call. */
    struct LevelSettings
    {
        float gainDb;
        float pan;
    };

    [[gnu::always_inline]] inline LevelSettings setLevelTargets (const Okari::ChannelConfig& config, ChannelRuntime& runtime, int kind,
                                                                 float panLawDb, float sampleRate) noexcept
    {
        auto& laws = runtime.laws;
        auto const gainDb = config.gainDb.load();

        if (! (gainDb == laws.gainDb))
        {
            laws.gainDb = gainDb;
            laws.gain = MixingLaws::decibelsToGain (gainDb);
        }

        auto const pan = config.pan.load();

        if (! (pan == laws.pan && kind == laws.kind && (kind != monoLaws || panLawDb == laws.panLawDb)))
        {
            auto const gains = kind == monoLaws ? MixingLaws::monoPanGains (pan, panLawDb) : MixingLaws::stereoBalanceGains (pan);
            laws.pan = pan;
            laws.kind = kind;
            laws.panLawDb = panLawDb;
            laws.left = gains.left;
            laws.right = gains.right;
        }

        runtime.gainRamp.setTarget (laws.gain, sampleRate, rampDurationMs);

        if (kind == monoLaws)
        {
            runtime.panLeftRamp.setTarget (laws.left, sampleRate, rampDurationMs);
            runtime.panRightRamp.setTarget (laws.right, sampleRate, rampDurationMs);
        }
        else
        {
            runtime.balanceLeftRamp.setTarget (laws.left, sampleRate, rampDurationMs);
            runtime.balanceRightRamp.setTarget (laws.right, sampleRate, rampDurationMs);
        }

        return { gainDb, pan };
    }

    std::uint32_t bitsOf (float value) noexcept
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

    void noteRoad (ChannelRuntime& runtime, const Okari::ChannelConfig& config, int kind, LevelSettings settings,
                   float panLawDb, int numSamples, const BufferPointerMap* auxBuses, bool sends, bool tapFits,
                   std::uint64_t changes, bool anySolo) noexcept
    {
        auto& road = runtime.settledRoad;
        road.comparedAtChange = changes;
        road.comparedWithSolo = anySolo;
        road.kind = kind;
        road.numSamples = numSamples;
        road.gainDbBits = bitsOf (settings.gainDb);
        road.panBits = bitsOf (settings.pan);
        road.panLawDbBits = bitsOf (panLawDb);
        road.config = &config;
        road.auxBuses = auxBuses;
        road.sends = sends;
        road.tapFits = tapFits;
        road.valid = true;
    }

    /** Mute and solo, then the output meters, after the post-fader inserts. */
    void finishChannelOutput (ChannelRuntime& runtime, float* output, int numSamples, int meterType) noexcept
    {
        if (numSamples <= 0)
            return;

        if (! isHeard (runtime.audibleRamp))
            applyAudibleRamp (runtime.audibleRamp, output, numSamples);

        MeterAccumulation::addInterleaved (runtime.outputMeterLeft, runtime.outputMeterRight, output, numSamples, meterType);
    }

    bool feedsAuxSends (const Okari::ChannelConfig& config, const BufferPointerMap* auxBuses) noexcept
    {
        return auxBuses != nullptr && ! config.auxSends.empty() && config.channelKind != 1;
    }

    /** Writes a routed input into its buffer as its routes would have. */
    void storeRoutedInput (const RoutedInput& routed, bool stereo, int numSamples) noexcept
    {
        if (! stereo)
        {
            if (routed.left != nullptr)
                SampleLoops::storeScaled (routed.buffer, routed.left, routed.leftFactor, numSamples);
            else
                clearFloats (routed.buffer, numSamples);
        }
        else if (routed.left != nullptr && routed.right != nullptr)
        {
            SampleLoops::storeScaledToBothSides (routed.buffer, routed.left, routed.leftFactor, routed.right,
                                                 routed.rightFactor, numSamples);
        }
        else if (routed.left != nullptr || routed.right != nullptr)
        {
            auto const left = routed.left != nullptr;
            SampleLoops::storeScaledToSide (routed.buffer, left ? 0 : 1, left ? routed.left : routed.right,
                                            left ? routed.leftFactor : routed.rightFactor, numSamples);
        }
        else
        {
            clearFloats (routed.buffer, 2 * numSamples);
        }
    }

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

    float* findMixerBuffer (const BufferPointerMap& map, const std::string& id) noexcept
    {
        auto const found = map.find (id);
        return found != map.end() ? found->second : nullptr;
    }
} // namespace

namespace
{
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
} // namespace

namespace
{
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

    /** The noted sends of the channels taking their noted roads, added in
        channel order. One channel's wait for the next one's: when both feed
        the same buses in one pass each, one pass adds both, each bus getting
        the first one's products and then the second's as two passes would
        give them. Anything else that adds into the buses must come after
        flush. */
    class NotedSends
    {
    public:
        /** With storesFirst, the aux buses were not cleared: the first pair
            of channels' sends stores into them (the mixer's note found that
            pair writing every one of them first). */
        NotedSends (int frames, bool storesFirst) noexcept
            : numSamples (frames)
            , storesFirstPair (storesFirst)
        {
        }

        /** Whether the buses still wait for the first pair's store. */
        bool busesUncleared() const noexcept { return storesFirstPair; }

        /** A channel of a settled mixer, whose passes were worked out when
            the mixer was noted: waits for the next one, adds with the waiting
            one, or adds alone. */
        void add (const MixerRuntime::NotedChannel& noted) noexcept
        {
            auto const& settled = noted.runtime->settledSends;

            if (waiting != nullptr && noted.pairsWithPrevious)
            {
                if (SampleLoops::addTwoToEachOfTwo (settled.preFaderBuses, settled.postFaderBuses, settled.preFaderCount,
                                                    *waitingSources, noted.sources, numSamples, storesFirstPair))
                {
                    waiting = nullptr;
                    storesFirstPair = false;
                    return;
                }

                // Refused: the buses are cleared and the sends added as before.
                clearIfUncleared (settled);
            }

            flush();

            if (noted.onePass)
            {
                waiting = &settled;
                waitingSources = &noted.sources;
                return;
            }

            clearIfUncleared (settled);
            addNotedSends (settled, noted.sources.first, noted.output, noted.stereo ? 2 : 1, numSamples);
        }

        /** The sources and levels of a channel's sends as noted: its
            pre-fader tap (null where it has none) and its output. */
        static SampleLoops::SendPair sourcesOf (const ChannelRuntime::SettledSends& settled, const float* preFaderTap,
                                                const float* output, bool stereo) noexcept
        {
            return { preFaderTap, settled.preFaderLevel, ! stereo, output, settled.postFaderLevel };
        }

        /** Whether a channel's sends, as noted, take one pass for both groups. */
        static bool takesOnePass (const ChannelRuntime::SettledSends& settled, const float* preFaderTap,
                                  const float* output) noexcept
        {
            return settled.preFaderCount == settled.postFaderCount && settled.preFaderCount > 0
                   && settled.preFaderCount <= 4 && preFaderTap != nullptr && output != nullptr;
        }

        // Compared pointer by pointer: a library compare of so few bytes costs more than the loop.
        static bool sameBuses (const ChannelRuntime::SettledSends& a, const ChannelRuntime::SettledSends& b) noexcept
        {
            if (a.preFaderCount != b.preFaderCount || a.postFaderCount != b.postFaderCount)
                return false;

            for (int k = 0; k < a.preFaderCount; ++k)
                if (a.preFaderBuses[k] != b.preFaderBuses[k] || a.postFaderBuses[k] != b.postFaderBuses[k])
                    return false;

            return true;
        }

        void flush() noexcept
        {
            if (waiting == nullptr)
                return;

            clearIfUncleared (*waiting);
            addNotedSends (*waiting, waitingSources->first, waitingSources->second, waitingSources->firstIsMono ? 1 : 2,
                           numSamples);
            waiting = nullptr;
        }

    private:
        /** Before anything but the first pair's store writes the buses: the
            first sends to add, which write every one, clear them first. */
        void clearIfUncleared (const ChannelRuntime::SettledSends& settled) noexcept
        {
            if (! storesFirstPair)
                return;

            for (int k = 0; k < settled.preFaderCount; ++k)
                clearFloats (settled.preFaderBuses[k], 2 * numSamples);

            for (int k = 0; k < settled.postFaderCount; ++k)
                clearFloats (settled.postFaderBuses[k], 2 * numSamples);

            storesFirstPair = false;
        }

        int numSamples;
        bool storesFirstPair;
        const ChannelRuntime::SettledSends* waiting = nullptr;
        const SampleLoops::SendPair* waitingSources = nullptr; // the waiting channel's tap, output and levels
    };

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
} // namespace

int preFaderChannels (const Okari::ChannelConfig& config) noexcept
{
    return config.channelType == Okari::ChannelConfig::Stereo || config.channelKind == Okari::ChannelConfig::Aux ? 2 : 1;
}

void processMonoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                         int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                         float panLawDb, const BufferPointerMap* auxBuses, const RoutedInput* routed)
{
    mixChannel<monoLaws> (config, runtime, input, output, numSamples, sampleRate, anySolo, metering, panLawDb, auxBuses,
                          routed);
}

void processStereoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                           int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                           const BufferPointerMap* auxBuses, const RoutedInput* routed)
{
    mixChannel<stereoLaws> (config, runtime, input, output, numSamples, sampleRate, anySolo, metering, 0.0f, auxBuses,
                            routed);
}

namespace
{
    /** The full road: every setting and buffer looked at anew. */
    void mixMonoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                         int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                         float panLawDb, const BufferPointerMap* auxBuses, const RoutedInput* routed,
                         std::uint64_t changes)
    {
        runtime.settledRoad.valid = false;
        auto const settings = setLevelTargets (config, runtime, monoLaws, panLawDb, sampleRate);

        // Heard or silenced along a ramp: only a channel heard in full takes the metered pass.
        setAudibleTarget (runtime.audibleRamp, isAudible (config, anySolo), sampleRate);
        auto const audible = isHeard (runtime.audibleRamp);
        auto const meterType = metering.meterType;
        auto const preInserts = runs (runtime.preInserts, runtime.preInsertBuffer, numSamples, 1);
        auto const postInserts = runs (runtime.postInserts, runtime.postInsertBuffer, numSamples, 2);
        auto const standing = runtime.gainRamp.isStanding() && runtime.panLeftRamp.isStanding()
                              && runtime.panRightRamp.isStanding();

        // With nothing between the input, the fader and the output meters, one
        // pass meters the input, applies gain and pan and meters the output.
        auto const metered = standing && audible && ! preInserts && ! postInserts
                             && MeterAccumulation::takesMeteredGain (numSamples);

        routed = routedForPass (routed, false, metered, numSamples);

        if (! metered)
            MeterAccumulation::addBlock (runtime.inputMeter, input, numSamples, meterType);

        const float* source = input;

        if (preInserts)
        {
            if (numSamples > 0)
                std::memcpy (runtime.preInsertBuffer.getWritePointer (0), input, sizeof (float) * static_cast<std::size_t> (numSamples));

            runInserts (*runtime.preInserts, runtime.preInsertBuffer, numSamples);
            source = runtime.preInsertBuffer.getReadPointer (0);
        }

        // The pre-fader signal stays untouched in source until the sends have
        // read it, so they read it there.
        auto const sends = feedsAuxSends (config, auxBuses);
        auto const* const preFaderTap = runtime.preFaderTap != nullptr
                                                && runtime.preFaderTapStorage.size() >= static_cast<std::size_t> (numSamples)
                                            ? source
                                            : nullptr;

        if (metered)
        {
            // The sends read the pre-fader signal from the input buffer.
            meteredMono (runtime, input, output, routed, sends && preFaderTap != nullptr, numSamples, meterType);
            noteRoad (runtime, config, monoLaws, settings, panLawDb, numSamples, auxBuses, sends, preFaderTap != nullptr,
                      changes, anySolo);
        }
        else if (standing)
        {
            // Settled levels: the same products with constant factors.
            SampleLoops::gainAndPan (output, source, runtime.gainRamp.current, runtime.panLeftRamp.current,
                                     runtime.panRightRamp.current, numSamples);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                auto const gain = runtime.gainRamp.getNextValue();
                auto const left = runtime.panLeftRamp.getNextValue();
                auto const right = runtime.panRightRamp.getNextValue();
                auto const x = source[i];
                output[2 * i] = left * (x * gain);
                output[2 * i + 1] = right * (x * gain);
            }
        }

        if (postInserts)
            runStereoInserts (*runtime.postInserts, runtime.postInsertBuffer, output, numSamples);

        if (! metered)
            finishChannelOutput (runtime, output, numSamples, meterType);

        if (sends)
            addAuxSends (config, runtime, preFaderTap, output, 1, numSamples, sampleRate, *auxBuses);
    }

    void mixStereoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                           int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                           const BufferPointerMap* auxBuses, const RoutedInput* routed, std::uint64_t changes)
    {
        runtime.settledRoad.valid = false;
        auto const settings = setLevelTargets (config, runtime, stereoLaws, 0.0f, sampleRate);

        // Heard or silenced along a ramp: only a channel heard in full takes the metered pass.
        setAudibleTarget (runtime.audibleRamp, isAudible (config, anySolo), sampleRate);
        auto const audible = isHeard (runtime.audibleRamp);
        auto const meterType = metering.meterType;
        auto const preInserts = runs (runtime.preInserts, runtime.preInsertBuffer, numSamples, 2);
        auto const postInserts = runs (runtime.postInserts, runtime.postInsertBuffer, numSamples, 2);
        auto const standing = runtime.gainRamp.isStanding() && runtime.balanceLeftRamp.isStanding()
                              && runtime.balanceRightRamp.isStanding();
        auto const metered = standing && audible && ! preInserts && ! postInserts
                             && MeterAccumulation::takesMeteredGain (numSamples);

        routed = routedForPass (routed, true, metered, numSamples);

        if (! metered)
            MeterAccumulation::addInterleaved (runtime.inputMeterLeft, runtime.inputMeterRight, input, numSamples, meterType);

        // The source is either the interleaved input or the insert buffer's two
        // channels; a stride covers both.
        const float* sourceLeft = input;
        const float* sourceRight = input + 1;
        int stride = 2;
        auto const sends = feedsAuxSends (config, auxBuses);
        auto const tapFits = runtime.preFaderTap != nullptr
                             && runtime.preFaderTapStorage.size() >= 2 * static_cast<std::size_t> (numSamples);

        // Without inserts the interleaved input is the pre-fader signal itself.
        const float* preFaderTap = tapFits ? input : nullptr;

        if (preInserts)
        {
            deinterleave (input, runtime.preInsertBuffer, numSamples);
            runInserts (*runtime.preInserts, runtime.preInsertBuffer, numSamples);

            if (sends && tapFits)
                interleave (runtime.preInsertBuffer, runtime.preFaderTap, numSamples);

            preFaderTap = tapFits ? runtime.preFaderTap : nullptr;
            sourceLeft = runtime.preInsertBuffer.getReadPointer (0);
            sourceRight = runtime.preInsertBuffer.getReadPointer (1);
            stride = 1;
        }

        if (metered)
        {
            // The sends read the pre-fader signal from the input buffer.
            meteredStereo (runtime, input, output, routed, sends && preFaderTap != nullptr, numSamples, meterType);
            noteRoad (runtime, config, stereoLaws, settings, 0.0f, numSamples, auxBuses, sends, tapFits, changes,
                      anySolo);
        }
        else if (standing)
        {
            auto const gain = runtime.gainRamp.current;
            auto const left = runtime.balanceLeftRamp.current;
            auto const right = runtime.balanceRightRamp.current;

            // Separate loops for the two strides let the compiler vectorise each.
            if (stride == 1)
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    output[2 * i] = (sourceLeft[i] * gain) * left;
                    output[2 * i + 1] = (sourceRight[i] * gain) * right;
                }
            }
            else
            {
                SampleLoops::gainAndBalance (output, sourceLeft, gain, left, right, numSamples);
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                auto const gain = runtime.gainRamp.getNextValue();
                auto const left = runtime.balanceLeftRamp.getNextValue();
                auto const right = runtime.balanceRightRamp.getNextValue();
                output[2 * i] = (sourceLeft[stride * i] * gain) * left;
                output[2 * i + 1] = (sourceRight[stride * i] * gain) * right;
            }
        }

        if (postInserts)
            runStereoInserts (*runtime.postInserts, runtime.postInsertBuffer, output, numSamples);

        if (! metered)
            finishChannelOutput (runtime, output, numSamples, meterType);

        if (sends)
            addAuxSends (config, runtime, preFaderTap, output, 2, numSamples, sampleRate, *auxBuses);
    }
} // namespace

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
} // namespace

namespace
{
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

namespace
{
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
} // namespace

void processAuxSends (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* preFaderTap,
                      const float* output, int sourceChannels, int numSamples, float sampleRate,
                      const BufferPointerMap& auxBuses)
{
    addAuxSends (config, runtime, preFaderTap, output, sourceChannels, numSamples, sampleRate, auxBuses);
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

void processMainBus (Okari::MixerConfig& config, MixerRuntime& runtime, float* const* inputs, int numInputs,
                     float* busBuffer, int numSamples, float sampleRate, const MeteringSettings& metering)
{
    auto const floats = 2 * numSamples;
    auto const busGainDb = config.mainBusGainDb.load();

    if (! (busGainDb == runtime.busGainDb))
    {
        runtime.busGainDb = busGainDb;
        runtime.busGain = MixingLaws::decibelsToGain (busGainDb);
    }

    runtime.busGainRamp.setTarget (runtime.busGain, sampleRate, rampDurationMs);
    setAudibleTarget (runtime.busAudibleRamp, ! config.mainBusMute.load(), sampleRate);
    auto const heard = isHeard (runtime.busAudibleRamp);

    // With no insert to run, a standing gain and the bus heard, the pass of
    // the last eight inputs (sumInputs takes eight a pass while none is null)
    // applies the gain and meters too: the same floats, one pass for three.
    // That pass refuses a null among its eight, and sumInputs' passes, like
    // the road after a refusal, take any input.
    auto const fused = heard && runtime.busGainRamp.isStanding() && numInputs >= 8 && numInputs % 8 == 0
                       && ! runs (runtime.busPreInserts, runtime.busInsertBuffer, numSamples, 2)
                       && ! runs (runtime.busPostInserts, runtime.busInsertBuffer, numSamples, 2);

    if (fused)
    {
        auto const first = numInputs - 8;

        if (first > 0)
            SampleLoops::sumInputs (busBuffer, inputs, first, floats);

        if (MeterAccumulation::sumGainAndMeter (runtime.busMeterLeft, runtime.busMeterRight, busBuffer, inputs + first, 8,
                                                first == 0, runtime.busGainRamp.current, numSamples,
                                                metering.meterType))
            return;

        // A block it does not take (not whole fours of frames): the sum
        // finished as sumInputs would have, then the separate passes.
        if (first > 0)
            SampleLoops::addInputs (busBuffer, inputs + first, 8, floats);
        else
            SampleLoops::sumInputs (busBuffer, inputs, numInputs, floats);
    }
    else
    {
        SampleLoops::sumInputs (busBuffer, inputs, numInputs, floats);
    }

    // An unprepared processor leaves the buffer as it is, so the copy in and
    // out is all it costs.
    auto runBusInserts = [&] (std::unique_ptr<InsertChainProcessor>& processor)
    {
        if (runs (processor, runtime.busInsertBuffer, numSamples, 2))
            runStereoInserts (*processor, runtime.busInsertBuffer, busBuffer, numSamples);
    };

    runBusInserts (runtime.busPreInserts);

    if (runtime.busGainRamp.isStanding())
    {
        auto const gain = runtime.busGainRamp.current;

        for (int i = 0; i < 2 * numSamples; ++i)
            busBuffer[i] *= gain;
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto const gain = runtime.busGainRamp.getNextValue();
            busBuffer[2 * i] *= gain;
            busBuffer[2 * i + 1] *= gain;
        }
    }

    runBusInserts (runtime.busPostInserts);

    if (numSamples <= 0)
        return;

    if (! heard)
        applyAudibleRamp (runtime.busAudibleRamp, busBuffer, numSamples);

    auto const meterType = metering.meterType;

    MeterAccumulation::addInterleaved (runtime.busMeterLeft, runtime.busMeterRight, busBuffer, numSamples, meterType);
}

void listBusInputs (const SnapshotMixer& mixer, std::vector<float*>& into, std::size_t limit)
{
    into.clear();

    for (std::size_t j = 0; j < mixer.channels.size() && into.size() < limit; ++j)
        if (mixer.channels[j].config != nullptr && mixer.channels[j].runtime != nullptr)
            into.push_back (mixer.runtime->channelOutputs[j].data());
}

namespace
{
    // Flattened: update is meant to inline into the loops closing many meters.
    [[gnu::flatten]] void updateChannelMetersAt (const Okari::ChannelConfig& config, ChannelRuntime& runtime,
                                                 const MeterState::Closing& closing) noexcept
    {
        forEachChannelMeter (config.channelType != 0, runtime, [&closing] (MeterState& meter) { meter.update (closing); });
    }
} // namespace

namespace
{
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

void processMixer (const SnapshotMixer& mixer, const BufferPointerMap& channelInputs, float* busBuffer,
                   int numSamples, float sampleRate, const MeteringSettings& metering)
{
    if (mixer.runtime == nullptr)
    {
        clearFloats (busBuffer, 2 * numSamples);
        return;
    }

    auto const& auxBusStorage = mixer.runtime->auxBusStorage;
    auto const floats = static_cast<std::size_t> (2 * std::max (0, numSamples));

    mixMixer<false> (
        mixer,
        [&] (std::size_t, const SnapshotChannel& channel) { return findMixerBuffer (channelInputs, channel.id); },
        [&] (std::size_t, const SnapshotChannel& channel) -> float*
        {
            auto* bus = findMixerBuffer (mixer.runtime->auxBuses, channel.id);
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
        clearFloats (busBuffer, 2 * numSamples);
        return;
    }

    // An entry has a buffer only where the callback routes the channel's input.
    auto const routedCount = buffers.routedInputs.size() >= count ? count : 0;

    mixMixer<true> (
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
