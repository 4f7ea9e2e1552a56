/*
 * Mixes one mono or stereo channel for a block, from its input to interleaved left and right
 * output, and then feeds its aux sends. Settings are turned into ramp targets first, because the
 * choice of loop depends on whether those ramps stand still afterwards. A block with standing
 * levels, full audibility and no inserts goes through one combined metered pass and is noted in
 * the runtime's settled road. Other blocks go step by step through meter, inserts, gain, inserts,
 * mute ramp and meters. The ramps, cached laws and insert buffers live in the ChannelRuntime and
 * carry over from block to block, so a channel's blocks must be mixed in order.
 */
#include "engine/MixerProcessing.h"

#include "engine/MixingSteps.h"

// The channel strips: input meter, pre-fader inserts, fader and pan or
// balance, post-fader inserts, mute and solo, output meters, then the sends.
namespace MixingSteps
{
    namespace
    {
        /** Fader and pan or balance to the ramps' targets; the laws run only when
            a setting changed since the last block. Inlined: with its kind known,
            its checks cost less than its call. */
        struct LevelSettings
        {
            // The values read once for this block, handed back so that noteRoad records what was
            // really used, even if a setting changes meanwhile.
            float gainDb;
            float pan;
        };

        // Caches the gain and the left and right factors in runtime.laws, then hands them to the
        // ramps. Must run before any isStanding check of the block, since a new target can set a
        // ramp moving.
        [[gnu::always_inline]] inline LevelSettings setLevelTargets (const Okari::ChannelConfig& config, ChannelRuntime& runtime, int kind,
                                                                     float panLawDb, float sampleRate) noexcept
        {
            auto& laws = runtime.laws;
            auto const gainDb = config.gainDb.load();

            // Written as a negated equality so that a NaN counts as changed: NaN equals nothing,
            // itself included, and the law runs again.
            if (! (gainDb == laws.gainDb))
            {
                laws.gainDb = gainDb;
                laws.gain = MixingLaws::decibelsToGain (gainDb);
            }

            auto const pan = config.pan.load();

            // Mono and stereo share laws.left and laws.right, so a change of kind must recompute
            // them even at the same pan. The pan law matters to mono only: going from -3 to -4.5
            // dB recomputes a mono channel, while a stereo one keeps its factors.
            if (! (pan == laws.pan && kind == laws.kind && (kind != monoLaws || panLawDb == laws.panLawDb)))
            {
                auto const gains = kind == monoLaws ? MixingLaws::monoPanGains (pan, panLawDb) : MixingLaws::stereoBalanceGains (pan);
                laws.pan = pan;
                laws.kind = kind;
                laws.panLawDb = panLawDb;
                laws.left = gains.left;
                laws.right = gains.right;
            }

            // Set on every call, not just after a change, so the ramps also get the current sample
            // rate.
            runtime.gainRamp.setTarget (laws.gain, sampleRate, rampDurationMs);

            // Each kind moves only its own pair of ramps; the callers test and advance that same
            // pair.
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

        // Records the settings and conditions a metered block was mixed under. Both mix methods
        // clear valid on entry and call this only in their metered branch, so a valid note stands
        // for a block with standing ramps, no running inserts and a channel heard in full.
        void noteRoad (ChannelRuntime& runtime, const Okari::ChannelConfig& config, int kind, LevelSettings settings,
                       float panLawDb, int numSamples, const BufferPointerMap* auxBuses, bool sends, bool tapFits,
                       std::uint64_t changes, bool anySolo) noexcept
        {
            auto& road = runtime.settledRoad;
            road.comparedAtChange = changes;
            road.comparedWithSolo = anySolo;
            road.kind = kind;
            road.numSamples = numSamples;
            // Levels are kept as bit patterns: compared that way, 0.0 and -0.0 differ and a NaN
            // matches itself, unlike with ==.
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
            // An empty block leaves both the audible ramp and the meters as they were.
            if (numSamples <= 0)
                return;

            if (! isHeard (runtime.audibleRamp))
                applyAudibleRamp (runtime.audibleRamp, output, numSamples);

            // Read after the mute ramp, so the output meters show what leaves the channel, fades
            // included.
            MeterAccumulation::addInterleaved (runtime.outputMeterLeft, runtime.outputMeterRight, output, numSamples, meterType);
        }

        bool feedsAuxSends (const Okari::ChannelConfig& config, const BufferPointerMap* auxBuses) noexcept
        {
            // False also spares the stereo road its copy into the pre-fader tap.
            return auxBuses != nullptr && ! config.auxSends.empty() && config.channelKind != 1;
        }
    } // namespace

    /** Writes a routed input into its buffer as its routes would have. */
    void storeRoutedInput (const RoutedInput& routed, bool stereo, int numSamples) noexcept
    {
        // A mono buffer takes its signal from routed.left alone; routed.right is not looked at.
        if (! stereo)
        {
            // Without a route the buffer must still be written, or the previous block's samples
            // would be heard again.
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
            // Exactly one side is routed here. With only right set, left is false, so side 1 gets
            // routed.right times rightFactor.
            auto const left = routed.left != nullptr;
            SampleLoops::storeScaledToSide (routed.buffer, left ? 0 : 1, left ? routed.left : routed.right,
                                            left ? routed.leftFactor : routed.rightFactor, numSamples);
        }
        else
        {
            clearFloats (routed.buffer, 2 * numSamples);
        }
    }

    /** The full road: every setting and buffer looked at anew. */
    void mixMonoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                         int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                         float panLawDb, const BufferPointerMap* auxBuses, const RoutedInput* routed,
                         std::uint64_t changes)
    {
        // Cleared first, so a block that ends up outside the metered pass leaves no earlier note
        // standing.
        runtime.settledRoad.valid = false;
        auto const settings = setLevelTargets (config, runtime, monoLaws, panLawDb, sampleRate);

        // Heard or silenced along a ramp: only a channel heard in full takes the metered pass.
        setAudibleTarget (runtime.audibleRamp, isAudible (config, anySolo), sampleRate);
        // Asked after the target is set: a mute pressed since the last block has to be seen here,
        // or the metered pass would skip its fade.
        auto const audible = isHeard (runtime.audibleRamp);
        auto const meterType = metering.meterType;
        // Pre-fader inserts work on the one mono channel, post-fader inserts on the panned pair,
        // hence 1 and 2 channels.
        auto const preInserts = runs (runtime.preInserts, runtime.preInsertBuffer, numSamples, 1);
        auto const postInserts = runs (runtime.postInserts, runtime.postInsertBuffer, numSamples, 2);
        auto const standing = runtime.gainRamp.isStanding() && runtime.panLeftRamp.isStanding()
                              && runtime.panRightRamp.isStanding();

        // With nothing between the input, the fader and the output meters, one
        // pass meters the input, applies gain and pan and meters the output.
        auto const metered = standing && audible && ! preInserts && ! postInserts
                             && MeterAccumulation::takesMeteredGain (numSamples);

        // From here on only the metered pass is given routed; the other branches read input alone.
        routed = routedForPass (routed, false, metered, numSamples);

        if (! metered)
            MeterAccumulation::addBlock (runtime.inputMeter, input, numSamples, meterType);

        const float* source = input;

        // The inserts work on a copy, so input itself keeps the signal as it arrived.
        if (preInserts)
        {
            // A negative count cast to size_t would become a huge length, so memcpy runs for
            // positive counts only.
            if (numSamples > 0)
                std::memcpy (runtime.preInsertBuffer.getWritePointer (0), input, sizeof (float) * static_cast<std::size_t> (numSamples));

            runInserts (*runtime.preInserts, runtime.preInsertBuffer, numSamples);
            source = runtime.preInsertBuffer.getReadPointer (0);
        }

        // The pre-fader signal stays untouched in source until the sends have
        // read it, so they read it there.
        auto const sends = feedsAuxSends (config, auxBuses);
        // The size of the tap storage only decides whether there is a tap; the samples come from
        // source. A block of 512 frames needs 512 floats. With fewer the tap is null, and
        // pre-fader sends are dropped while post-fader sends still read output.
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
            // Each ramp advances once per frame, so left and right of a frame share one gain. With
            // x 0.5, gain 0.5 and left 0.8, the left output is 0.2.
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

        // Runs before the mute ramp, so a mute also silences what the inserts add, such as an
        // echo's tail.
        if (postInserts)
            runStereoInserts (*runtime.postInserts, runtime.postInsertBuffer, output, numSamples);

        // The metered pass has already counted this block; doing it here too would count it twice.
        if (! metered)
            finishChannelOutput (runtime, output, numSamples, meterType);

        // Comes last because post-fader sends read the finished output, mute included. The
        // pre-fader tap never passes the mute ramp, so a muted channel still feeds its pre-fader
        // sends.
        if (sends)
            addAuxSends (config, runtime, preFaderTap, output, 1, numSamples, sampleRate, *auxBuses);
    }

    // The stereo counterpart of mixMonoChannel: the same order of steps, with balance ramps in
    // place of pan ramps and two floats per frame on the input side.
    void mixStereoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                           int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                           const BufferPointerMap* auxBuses, const RoutedInput* routed, std::uint64_t changes)
    {
        runtime.settledRoad.valid = false;
        // The 0.0f stands in the place of the pan law, which the stereo laws do not read.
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
        // With stride 2, frame 3 reads input[6] on the left and input[7] on the right; after
        // inserts, stride 1 reads index 3 of each channel.
        const float* sourceRight = input + 1;
        int stride = 2;
        auto const sends = feedsAuxSends (config, auxBuses);
        // The tap is interleaved here, so 512 frames need 1024 floats.
        auto const tapFits = runtime.preFaderTap != nullptr
                             && runtime.preFaderTapStorage.size() >= 2 * static_cast<std::size_t> (numSamples);

        // Without inserts the interleaved input is the pre-fader signal itself.
        const float* preFaderTap = tapFits ? input : nullptr;

        if (preInserts)
        {
            deinterleave (input, runtime.preInsertBuffer, numSamples);
            runInserts (*runtime.preInserts, runtime.preInsertBuffer, numSamples);

            // The inserts leave two separate channels, but the sends read interleaved frames, so
            // the result is woven together again. This must follow runInserts, or the sends would
            // miss the inserts.
            if (sends && tapFits)
                interleave (runtime.preInsertBuffer, runtime.preFaderTap, numSamples);

            // Without sends this buffer was not filled for the block, which does no harm, since
            // the tap is read only when sends is true.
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
                // Gain is multiplied in before balance, as in the ramped loop below;
                // floating-point products can round differently in another order.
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
            // One loop serves both layouts through stride, since the ramps have to be stepped
            // frame by frame anyway.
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

        // The 2 tells the sends that the pre-fader tap is interleaved stereo; the mono road passes
        // 1 and its tap is spread to both sides.
        if (sends)
            addAuxSends (config, runtime, preFaderTap, output, 2, numSamples, sampleRate, *auxBuses);
    }
} // namespace MixingSteps

// Floats per frame of the pre-fader signal. A channel of mono type whose kind is Aux still gives
// 2, matching the left and right pairs that sends add into an aux bus.
int preFaderChannels (const Okari::ChannelConfig& config) noexcept
{
    return config.channelType == Okari::ChannelConfig::Stereo || config.channelKind == Okari::ChannelConfig::Aux ? 2 : 1;
}

// The template argument fixes the laws at compile time. A null auxBuses switches the channel's
// sends off.
void processMonoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                         int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                         float panLawDb, const BufferPointerMap* auxBuses, const RoutedInput* routed)
{
    MixingSteps::mixChannel<MixingSteps::monoLaws> (config, runtime, input, output, numSamples, sampleRate, anySolo,
                                                    metering, panLawDb, auxBuses, routed);
}

// Takes no pan law, as balance does not use one, and passes 0.0f in its place, the same value
// mixStereoChannel notes in the settled road.
void processStereoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                           int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                           const BufferPointerMap* auxBuses, const RoutedInput* routed)
{
    MixingSteps::mixChannel<MixingSteps::stereoLaws> (config, runtime, input, output, numSamples, sampleRate, anySolo,
                                                      metering, 0.0f, auxBuses, routed);
}
