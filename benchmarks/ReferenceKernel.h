#pragma once

// The irreducible arithmetic of one block of a generated benchmark session,
// written as tightly as we can: what the callback's cost is compared with, so
// a ratio near 1 means the callback wastes nothing. DAW Return rings are
// copied in; each channel meters its input and output (peak and sum of
// squares), applies its gain and pan (mono) or balance (stereo and aux) as one
// factor per side, adds into the bus and feeds every aux send with one
// multiply-add per sample and side; aux channels run as stereo channels; the
// bus gets its gain and meters and is added into its hardware outputs and DAW
// Sends, and the DAW Send rings are copied out. Every level the console shows
// is closed once per block as the console must close it: the channel and bus
// meters with their ballistics (peak in dB, hold and its decay, the RMS window),
// the hardware inputs and outputs and the DAW Returns and Sends with their
// block peak in dB.
//
// Each channel is one pass over the block, four samples at a time, with its
// meters kept in registers and reduced once per block, and its sends are one
// more pass per four of them, their destinations in registers and the pre- or
// post-fader choice made at compile time (where a channel has more than two
// sends, two channels share passes of up to eight, so each bus float is read
// and written once for both); the first writer of a
// bus, an aux bus or an output stores instead of adding, so nothing is
// cleared per block (outputs no mixer feeds are cleared once and stay
// silent). Levels are fixed factors: no lookups, no ramps, no inserts. A
// source's block peak is the input peak of a channel that reads it unscaled
// and an output's the bus peak of its one writer, so only sources no channel
// reads and outputs several mixers add into take a pass of their own; an
// output no mixer feeds stays silent and costs nothing. A peak is turned into
// dB only when it differs from the last one converted. The one route between
// the buses of neighbouring mixers is left out (one channel side per mixer).

#include "engine/IPCManager.h"
#include "engine/MixingLaws.h"
#include "support/CallbackRig.h"

#include <emmintrin.h>

#include "model/MeterState.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace OkariBench
{
    class ReferenceKernel
    {
    public:
        ReferenceKernel (const OkariTest::CallbackSessionShape& shape, int maxFrames, const float* const* hardwareInputs,
                         int numHardwareInputs)
            : frames (paddedFrames (maxFrames))
        {
            // The levels makeCallbackSession gives every channel, send and bus.
            auto const gain = MixingLaws::decibelsToGain (-3.0f);
            auto const pan = MixingLaws::monoPanGains (0.25f, MixingLaws::monoPanLawDb);
            auto const balance = MixingLaws::stereoBalanceGains (0.25f);
            sendLevel = MixingLaws::decibelsToGain (-12.0f);
            busGain = MixingLaws::decibelsToGain (-1.0f);

            // The session's meter settings, as the callback reads them.
            MeteringSettings metering;
            holdMs = (std::uint64_t)metering.peakHoldTimeMs;
            decayPerMs = metering.peakDecayRate / 1000.0f;
            windowSamples = (int)std::floor (48000.0f * metering.rmsWindowMs / 1000.0f);

            hardwareInputLevels.assign ((std::size_t)numHardwareInputs, Level{});
            hardwareOutputLevels.assign ((std::size_t)numHardwareInputs, Level{});
            dawReturnLevels.assign ((std::size_t)shape.dawChannels, Level{});
            dawSendLevels.assign ((std::size_t)shape.dawChannels, Level{});
            std::vector<int> hardwareWriters ((std::size_t)numHardwareInputs, 0), sendWriters ((std::size_t)shape.dawChannels, 0);
            std::vector<bool> hardwareRead ((std::size_t)numHardwareInputs, false), returnRead ((std::size_t)shape.dawChannels, false);

            dawChannels = shape.dawChannels;
            dawReturns.assign ((std::size_t)dawChannels, std::vector<float> (frames, 0.0f));
            dawSends.assign ((std::size_t)dawChannels, std::vector<float> (frames, 0.0f));

            for (auto& buffer : dawReturns)
                dawReturnPointers.push_back (buffer.data());

            for (auto& buffer : dawSends)
                dawSendPointers.push_back (buffer.data());

            hardwareOutputs.assign ((std::size_t)numHardwareInputs, std::vector<float> (frames, 0.0f));
            std::vector<bool> hardwareFed ((std::size_t)numHardwareInputs, false), sendFed ((std::size_t)dawChannels, false);
            int feed = 0;

            // The source of a feed, and the level its peak closes: the first
            // channel that reads it unscaled has its peak as its input peak.
            auto sourceFor = [&] (int index) -> const float*
            {
                if (dawChannels > 0)
                    return dawReturnPointers[(std::size_t)(index % dawChannels)];

                return hardwareInputs[index % numHardwareInputs];
            };

            auto levelFor = [&] (int index) -> Level*
            {
                auto const daw = dawChannels > 0;
                auto const i = (std::size_t)(index % (daw ? dawChannels : numHardwareInputs));
                auto& read = daw ? returnRead : hardwareRead;

                if (read[i])
                    return nullptr;

                read[i] = true;
                return daw ? &dawReturnLevels[i] : &hardwareInputLevels[i];
            };

            // Whether this mixer is the first to write an output in a block.
            auto firstWriter = [] (std::vector<bool>& fed, std::size_t index)
            {
                auto const first = ! fed[index];
                fed[index] = true;
                return first;
            };

            mixers.resize ((std::size_t)shape.mixers);

            for (int m = 0; m < shape.mixers; ++m)
            {
                auto& mixer = mixers[(std::size_t)m];
                mixer.busLeft.assign (frames, 0.0f);
                mixer.busRight.assign (frames, 0.0f);

                auto const hardwareLeft = (std::size_t) ((2 * m) % numHardwareInputs);
                auto const hardwareRight = (std::size_t) ((2 * m + 1) % numHardwareInputs);
                mixer.hardwareLeft = hardwareOutputs[hardwareLeft].data();
                mixer.hardwareRight = hardwareOutputs[hardwareRight].data();
                mixer.hardwareLeftFirst = firstWriter (hardwareFed, hardwareLeft);
                mixer.hardwareRightFirst = firstWriter (hardwareFed, hardwareRight);
                ++hardwareWriters[hardwareLeft];
                ++hardwareWriters[hardwareRight];
                mixer.hardwareLeftIndex = hardwareLeft;
                mixer.hardwareRightIndex = hardwareRight;

                if (dawChannels > 0)
                {
                    auto const sendLeft = (std::size_t) ((2 * m) % dawChannels);
                    auto const sendRight = (std::size_t) ((2 * m + 1) % dawChannels);
                    mixer.sendLeft = dawSendPointers[sendLeft];
                    mixer.sendRight = dawSendPointers[sendRight];
                    mixer.sendLeftFirst = firstWriter (sendFed, sendLeft);
                    mixer.sendRightFirst = firstWriter (sendFed, sendRight);
                    ++sendWriters[sendLeft];
                    ++sendWriters[sendRight];
                    mixer.sendLeftIndex = sendLeft;
                    mixer.sendRightIndex = sendRight;
                }

                auto const numAux = std::min (shape.auxPerMixer, shape.channelsPerMixer);
                mixer.aux.resize ((std::size_t)numAux);
                mixer.auxLeft.resize ((std::size_t)numAux);
                mixer.auxRight.resize ((std::size_t)numAux);
                mixer.auxBuses.resize ((std::size_t)numAux);
                mixer.interleavedAux = (std::size_t)numAux > 2;

                for (int a = 0; a < numAux; ++a)
                {
                    auto& aux = mixer.aux[(std::size_t)a];
                    aux.strip.stereo = true;
                    aux.strip.leftFactor = gain * balance.left;
                    aux.strip.rightFactor = gain * balance.right;

                    if (mixer.interleavedAux)
                    {
                        aux.bus.assign (2 * frames, 0.0f);
                        aux.strip.inLeft = aux.bus.data();
                        mixer.auxBuses[(std::size_t)a] = aux.bus.data();
                    }
                    else
                    {
                        aux.busLeft.assign (frames, 0.0f);
                        aux.busRight.assign (frames, 0.0f);
                        aux.strip.inLeft = aux.busLeft.data();
                        aux.strip.inRight = aux.busRight.data();
                        mixer.auxLeft[(std::size_t)a] = aux.busLeft.data();
                        mixer.auxRight[(std::size_t)a] = aux.busRight.data();
                    }
                }

                for (int c = numAux; c < shape.channelsPerMixer; ++c)
                {
                    Strip strip;
                    strip.stereo = c % 2 == 1;
                    strip.leftFactor = gain * (strip.stereo ? balance.left : pan.left);
                    strip.rightFactor = gain * (strip.stereo ? balance.right : pan.right);
                    strip.inLeftLevel = levelFor (feed);
                    strip.inLeft = sourceFor (feed++);

                    if (strip.stereo)
                        strip.inRightLevel = levelFor (feed);

                    strip.inRight = strip.stereo ? sourceFor (feed++) : strip.inLeft;
                    mixer.strips.push_back (strip);
                }
            }

            // The peaks that need a pass of their own.
            for (int i = 0; i < numHardwareInputs; ++i)
                if (! hardwareRead[(std::size_t)i])
                    unreadSources.push_back ({ hardwareInputs[i], &hardwareInputLevels[(std::size_t)i], false });

            for (int i = 0; i < dawChannels; ++i)
                if (! returnRead[(std::size_t)i])
                    unreadSources.push_back ({ dawReturnPointers[(std::size_t)i], &dawReturnLevels[(std::size_t)i], true });

            for (int i = 0; i < numHardwareInputs; ++i)
                if (hardwareWriters[(std::size_t)i] > 1)
                    summedOutputs.push_back ({ hardwareOutputs[(std::size_t)i].data(), &hardwareOutputLevels[(std::size_t)i], false });

            for (int i = 0; i < dawChannels; ++i)
                if (sendWriters[(std::size_t)i] > 1)
                    summedOutputs.push_back ({ dawSendPointers[(std::size_t)i], &dawSendLevels[(std::size_t)i], true });

            for (auto& mixer : mixers)
            {
                mixer.hardwareLeftLevel = hardwareWriters[mixer.hardwareLeftIndex] == 1 ? &hardwareOutputLevels[mixer.hardwareLeftIndex] : nullptr;
                mixer.hardwareRightLevel = hardwareWriters[mixer.hardwareRightIndex] == 1 ? &hardwareOutputLevels[mixer.hardwareRightIndex] : nullptr;

                if (mixer.sendLeft != nullptr)
                {
                    mixer.sendLeftLevel = sendWriters[mixer.sendLeftIndex] == 1 ? &dawSendLevels[mixer.sendLeftIndex] : nullptr;
                    mixer.sendRightLevel = sendWriters[mixer.sendRightIndex] == 1 ? &dawSendLevels[mixer.sendRightIndex] : nullptr;
                }
            }
        }

        /** One block of numFrames (at most the frames it was made for, a
            multiple of four as every benchmarked block size is). */
        void process (IPCManager& ipc, int numFrames) noexcept
        {
            auto const n = (std::size_t)numFrames;

            if (dawChannels > 0)
                ipc.readDawReturns (dawReturnPointers.data(), dawChannels, numFrames);

            // One clock reading closes every meter of the block.
            now = MeterState::nowMs();

            for (auto& mixer : mixers)
                processMixer (mixer, n);

            auto const rounded = n / 4 * 4;

            for (auto const& source : unreadSources)
                closeLevel (*source.level, peakOf (source.samples, rounded), source.daw);

            for (auto const& output : summedOutputs)
                closeLevel (*output.level, peakOf (output.samples, rounded), output.daw);

            if (dawChannels > 0)
                ipc.writeDawSends (dawSendPointers.data(), dawChannels, numFrames);
        }

        /** Sums every meter, so the compiler cannot drop the work. */
        float checksum() const noexcept
        {
            float sum = 0.0f;

            for (auto const& mixer : mixers)
            {
                sum += mixer.meterLeft.peakDb + mixer.meterRight.holdDb + mixer.meterRight.rmsDb;

                for (auto const& strip : mixer.strips)
                    sum += strip.outMeterLeft.peakDb + strip.inMeterLeft.holdDb + strip.inMeterRight.rmsDb;
            }

            for (auto const* levels : { &hardwareInputLevels, &hardwareOutputLevels, &dawReturnLevels, &dawSendLevels })
                for (auto const& level : *levels)
                    sum += level.peakDb + level.rmsDb;

            return sum;
        }

    private:
        /** Whole groups of four, so the loops need no scalar tail. */
        static std::size_t paddedFrames (int maxFrames) { return ((std::size_t)std::max (maxFrames, 0) + 3) / 4 * 4; }

        /** The block peak in dB, converted only when the peak changed. */
        struct Level
        {
            float convertedPeak = -1.0f;
            float peakDb = MeterState::silentDb;
            float rmsDb = MeterState::silentDb;

            void close (float peak) noexcept
            {
                if (peak != convertedPeak)
                {
                    convertedPeak = peak;
                    peakDb = MeterState::toDb (peak);
                }
            }
        };

        /** A channel or bus meter: peak, hold with its stepped decay, and the
            RMS window. */
        struct Meter
        {
            float convertedPeak = -1.0f;
            float peakDb = MeterState::silentDb;
            float holdDb = MeterState::silentDb;
            float rmsDb = MeterState::silentDb;
            std::uint64_t holdStartMs = 0;
            float sumOfSquares = 0.0f;
            int sampleCount = 0;
        };

        /** A source or output whose peak takes a pass of its own. */
        struct LevelPass
        {
            const float* samples = nullptr;
            Level* level = nullptr;
            bool daw = false;
        };

        /** A meter's block in registers: the largest magnitude and the sum of
            squares, four lanes each. */
        struct MeterLanes
        {
            __m128 peak = _mm_setzero_ps();
            __m128 sum = _mm_setzero_ps();

            void add (__m128 x) noexcept
            {
                peak = _mm_max_ps (peak, _mm_and_ps (x, absMask()));
                sum = _mm_add_ps (sum, _mm_mul_ps (x, x));
            }

            /** Closes the block: the peak into dB, the hold, the RMS window.
                Returns the block peak. */
            [[gnu::always_inline]] float close (Meter& meter, const ReferenceKernel& kernel, int numSamples) const noexcept
            {
                auto p = _mm_max_ps (peak, _mm_movehl_ps (peak, peak));
                p = _mm_max_ss (p, _mm_shuffle_ps (p, p, 1));
                auto s = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
                s = _mm_add_ss (s, _mm_shuffle_ps (s, s, 1));
                auto const blockPeak = _mm_cvtss_f32 (p);

                if (blockPeak != meter.convertedPeak)
                {
                    meter.convertedPeak = blockPeak;
                    meter.peakDb = MeterState::toDb (blockPeak);
                }

                if (meter.peakDb > meter.holdDb)
                {
                    meter.holdDb = meter.peakDb;
                    meter.holdStartMs = kernel.now;
                }
                else if (kernel.now - meter.holdStartMs > kernel.holdMs)
                {
                    meter.holdDb = std::max (meter.peakDb, meter.holdDb - (float)(kernel.now - meter.holdStartMs) * kernel.decayPerMs);
                    meter.holdStartMs = kernel.now;
                }

                meter.sumOfSquares += _mm_cvtss_f32 (s);
                meter.sampleCount += numSamples;

                if (meter.sampleCount >= kernel.windowSamples)
                {
                    meter.rmsDb = MeterState::toDb (std::sqrt (meter.sumOfSquares / (float)meter.sampleCount));
                    meter.sumOfSquares = 0.0f;
                    meter.sampleCount = 0;
                }

                return blockPeak;
            }

            static __m128 absMask() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF)); }
        };

        struct Strip
        {
            bool stereo = true;
            float leftFactor = 1.0f, rightFactor = 1.0f;
            const float* inLeft = nullptr;
            const float* inRight = nullptr;
            Level* inLeftLevel = nullptr;  // the source's level, closed by this channel's input peak
            Level* inRightLevel = nullptr;
            Meter inMeterLeft, inMeterRight, outMeterLeft, outMeterRight;
        };

        struct Aux
        {
            std::vector<float> busLeft, busRight; // one buffer a side
            std::vector<float> bus;               // or both sides interleaved
            Strip strip;
        };

        struct Mixer
        {
            std::vector<Strip> strips;
            std::vector<Aux> aux;
            std::vector<float*> auxLeft, auxRight;
            // Where channels share their sends' passes the aux buses are
            // interleaved: a pass of eight sends then holds eight pointers.
            std::vector<float*> auxBuses;
            bool interleavedAux = false;
            std::vector<float> busLeft, busRight;
            float* hardwareLeft = nullptr;
            float* hardwareRight = nullptr;
            float* sendLeft = nullptr;
            float* sendRight = nullptr;
            bool hardwareLeftFirst = false, hardwareRightFirst = false, sendLeftFirst = false, sendRightFirst = false;
            std::size_t hardwareLeftIndex = 0, hardwareRightIndex = 0, sendLeftIndex = 0, sendRightIndex = 0;
            // Outputs this mixer alone writes: closed with its bus peaks.
            Level* hardwareLeftLevel = nullptr;
            Level* hardwareRightLevel = nullptr;
            Level* sendLeftLevel = nullptr;
            Level* sendRightLevel = nullptr;
            Meter meterLeft, meterRight;
        };

        /** A hardware level gets its peak; a DAW level shows it as RMS too. */
        static void closeLevel (Level& level, float peak, bool daw) noexcept
        {
            level.close (peak);

            if (daw)
                level.rmsDb = level.peakDb;
        }

        static float peakOf (const float* samples, std::size_t n) noexcept
        {
            auto peak = _mm_setzero_ps();

            for (std::size_t i = 0; i < n; i += 4)
                peak = _mm_max_ps (peak, _mm_and_ps (_mm_loadu_ps (samples + i), MeterLanes::absMask()));

            auto p = _mm_max_ps (peak, _mm_movehl_ps (peak, peak));
            p = _mm_max_ss (p, _mm_shuffle_ps (p, p, 1));
            return _mm_cvtss_f32 (p);
        }

        template <bool assign>
        static void write (float* destination, __m128 value) noexcept
        {
            _mm_storeu_ps (destination, assign ? value : _mm_add_ps (_mm_loadu_ps (destination), value));
        }

        /** One channel's block in one pass: input meters, gain and pan or
            balance, output meters and the bus sum. The first channel of a
            mixer stores into the bus; the others add. */
        template <bool stereo, bool first, int copy = 0, bool interleavedIn = false>
        void runStrip (Strip& strip, float* busLeft, float* busRight, std::size_t n) noexcept
        {
            MeterLanes inLeft, inRight, outLeft, outRight;
            auto const leftFactor = _mm_set1_ps (strip.leftFactor);
            auto const rightFactor = _mm_set1_ps (strip.rightFactor);
            auto const* sourceLeft = strip.inLeft;
            auto const* sourceRight = strip.inRight;

            for (std::size_t i = 0; i < n; i += 4)
            {
                __m128 xLeft, xRight;

                if constexpr (interleavedIn)
                {
                    // An interleaved aux bus: its sides picked out of two loads.
                    auto const low = _mm_loadu_ps (sourceLeft + 2 * i);
                    auto const high = _mm_loadu_ps (sourceLeft + 2 * i + 4);
                    xLeft = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
                    xRight = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
                }
                else
                {
                    xLeft = _mm_loadu_ps (sourceLeft + i);
                    xRight = stereo ? _mm_loadu_ps (sourceRight + i) : xLeft;
                }

                inLeft.add (xLeft);

                if (stereo)
                    inRight.add (xRight);

                auto const left = _mm_mul_ps (xLeft, leftFactor);
                auto const right = _mm_mul_ps (xRight, rightFactor);
                outLeft.add (left);
                outRight.add (right);
                write<first> (busLeft + i, left);
                write<first> (busRight + i, right);
            }

            auto const frames = (int)n;
            auto const inLeftPeak = inLeft.close (strip.inMeterLeft, *this, frames);

            if (strip.inLeftLevel != nullptr)
                closeLevel (*strip.inLeftLevel, inLeftPeak, dawChannels > 0);

            if (stereo)
            {
                auto const inRightPeak = inRight.close (strip.inMeterRight, *this, frames);

                if (strip.inRightLevel != nullptr)
                    closeLevel (*strip.inRightLevel, inRightPeak, dawChannels > 0);
            }

            outLeft.close (strip.outMeterLeft, *this, frames);
            outRight.close (strip.outMeterRight, *this, frames);
        }

        /** The products one channel's sends add in four frames: pre-fader
            level × x, post-fader level × (x × factor); a mono channel's the
            same on both sides. */
        struct SendProducts
        {
            __m128 preLeft, preRight, postLeft, postRight;
        };

        /** A channel's sources and factors, read once before a pass. */
        struct SendSource
        {
            explicit SendSource (const Strip& strip) noexcept
                : left (strip.inLeft)
                , right (strip.inRight)
                , leftFactor (_mm_set1_ps (strip.leftFactor))
                , rightFactor (_mm_set1_ps (strip.rightFactor))
            {
            }

            const float* left;
            const float* right;
            __m128 leftFactor, rightFactor;
        };

        template <bool stereo, int count>
        [[gnu::always_inline]] static SendProducts sendProducts (const SendSource& source, __m128 level, std::size_t i) noexcept
        {
            auto const xLeft = _mm_loadu_ps (source.left + i);
            auto const xRight = stereo ? _mm_loadu_ps (source.right + i) : xLeft;
            SendProducts p;
            p.preLeft = _mm_mul_ps (level, xLeft);
            p.preRight = stereo ? _mm_mul_ps (level, xRight) : p.preLeft;
            p.postLeft = p.preLeft;
            p.postRight = p.preRight;

            if (count > 1)
            {
                p.postLeft = _mm_mul_ps (level, _mm_mul_ps (xLeft, source.leftFactor));
                p.postRight = _mm_mul_ps (level, _mm_mul_ps (xRight, source.rightFactor));
            }

            return p;
        }

        /** Up to sendsPerPass of a channel's sends in one pass, alternately
            pre- and post-fader as the session's are (a pass starts at an even
            send). The destinations live in registers for the whole pass and
            the pre- or post-fader choice is made at compile time; the post-
            fader value is the channel's output times the send level, as in
            the channel pass. A mono channel's pre-fader send is the same on
            both sides. */
        template <bool stereo, bool first, int count>
        static void runSends (const Strip& strip, float* const* auxLeft, float* const* auxRight, float sendLevel,
                              std::size_t n) noexcept
        {
            float* left[count];
            float* right[count];

            for (int a = 0; a < count; ++a)
            {
                left[a] = auxLeft[a];
                right[a] = auxRight[a];
            }

            auto const level = _mm_set1_ps (sendLevel);
            SendSource const source (strip);

            for (std::size_t i = 0; i < n; i += 4)
            {
                auto const p = sendProducts<stereo, count> (source, level, i);

                for (int a = 0; a < count; ++a)
                {
                    write<first> (left[a] + i, (a & 1) != 0 ? p.postLeft : p.preLeft);
                    write<first> (right[a] + i, (a & 1) != 0 ? p.postRight : p.preRight);
                }
            }
        }

        /** A step's products, both sides interleaved: frames i and i + 1,
            then i + 2 and i + 3, as an interleaved aux bus holds them. */
        struct InterleavedProducts
        {
            __m128 preLow, preHigh, postLow, postHigh;
        };

        template <bool stereo, int count>
        [[gnu::always_inline]] static InterleavedProducts interleavedProducts (const SendSource& source, __m128 level,
                                                                               std::size_t i) noexcept
        {
            auto const p = sendProducts<stereo, count> (source, level, i);
            InterleavedProducts q;
            q.preLow = _mm_unpacklo_ps (p.preLeft, p.preRight);
            q.preHigh = _mm_unpackhi_ps (p.preLeft, p.preRight);
            q.postLow = count > 1 ? _mm_unpacklo_ps (p.postLeft, p.postRight) : q.preLow;
            q.postHigh = count > 1 ? _mm_unpackhi_ps (p.postLeft, p.postRight) : q.preHigh;
            return q;
        }

        /** runSends into interleaved aux buses: each bus's eight floats of
            a step get the channel's products. */
        template <bool stereo, bool first, int count>
        static void runSendsInterleaved (const Strip& strip, float* const* auxBuses, float sendLevel, std::size_t n) noexcept
        {
            float* buses[count];

            for (int k = 0; k < count; ++k)
                buses[k] = auxBuses[k];

            auto const level = _mm_set1_ps (sendLevel);
            SendSource const source (strip);

            for (std::size_t i = 0; i < n; i += 4)
            {
                auto const p = interleavedProducts<stereo, count> (source, level, i);

                for (int k = 0; k < count; ++k)
                {
                    auto const post = (k & 1) != 0;
                    write<first> (buses[k] + 2 * i, post ? p.postLow : p.preLow);
                    write<first> (buses[k] + 2 * i + 4, post ? p.postHigh : p.preHigh);
                }
            }
        }

        /** runSends of two channels that feed the same interleaved aux
            buses, in one pass: each bus float is read and written once and
            gets a's product, then b's, as two passes would give it. */
        template <bool stereoA, bool stereoB, bool first, int count>
        static void runSendsOfTwo (const Strip& a, const Strip& b, float* const* auxBuses, float sendLevel,
                                   std::size_t n) noexcept
        {
            float* buses[count];

            for (int k = 0; k < count; ++k)
                buses[k] = auxBuses[k];

            auto const level = _mm_set1_ps (sendLevel);
            SendSource const sourceA (a), sourceB (b);

            for (std::size_t i = 0; i < n; i += 4)
            {
                auto const pa = interleavedProducts<stereoA, count> (sourceA, level, i);
                auto const pb = interleavedProducts<stereoB, count> (sourceB, level, i);

                for (int k = 0; k < count; ++k)
                {
                    auto const post = (k & 1) != 0;
                    auto* const low = buses[k] + 2 * i;
                    auto* const high = low + 4;
                    auto const aLow = post ? pa.postLow : pa.preLow, bLow = post ? pb.postLow : pb.preLow;
                    auto const aHigh = post ? pa.postHigh : pa.preHigh, bHigh = post ? pb.postHigh : pb.preHigh;
                    _mm_storeu_ps (low, _mm_add_ps (first ? aLow : _mm_add_ps (_mm_loadu_ps (low), aLow), bLow));
                    _mm_storeu_ps (high, _mm_add_ps (first ? aHigh : _mm_add_ps (_mm_loadu_ps (high), aHigh), bHigh));
                }
            }
        }

        static constexpr std::size_t sendsPerPass = 4;
        static constexpr std::size_t pairSendsPerPass = 8;

        /** Two channels' passes, then their sends together. */
        template <bool stereoA, bool stereoB, bool first>
        void runTwoChannels (Mixer& mixer, Strip& a, Strip& b, std::size_t numSends, std::size_t n) noexcept
        {
            // Copies of their own, so the single road's code stays as it is.
            runStrip<stereoA, first, 1> (a, mixer.busLeft.data(), mixer.busRight.data(), n);
            runStrip<stereoB, false, 1> (b, mixer.busLeft.data(), mixer.busRight.data(), n);

            for (std::size_t s = 0; s < numSends; s += pairSendsPerPass)
            {
                auto* const* buses = mixer.auxBuses.data() + s;

                switch (std::min (pairSendsPerPass, numSends - s))
                {
                    case 1: runSendsOfTwo<stereoA, stereoB, first, 1> (a, b, buses, sendLevel, n); break;
                    case 2: runSendsOfTwo<stereoA, stereoB, first, 2> (a, b, buses, sendLevel, n); break;
                    case 3: runSendsOfTwo<stereoA, stereoB, first, 3> (a, b, buses, sendLevel, n); break;
                    case 4: runSendsOfTwo<stereoA, stereoB, first, 4> (a, b, buses, sendLevel, n); break;
                    case 5: runSendsOfTwo<stereoA, stereoB, first, 5> (a, b, buses, sendLevel, n); break;
                    case 6: runSendsOfTwo<stereoA, stereoB, first, 6> (a, b, buses, sendLevel, n); break;
                    case 7: runSendsOfTwo<stereoA, stereoB, first, 7> (a, b, buses, sendLevel, n); break;
                    default: runSendsOfTwo<stereoA, stereoB, first, 8> (a, b, buses, sendLevel, n); break;
                }
            }
        }

        template <bool first>
        void runPair (Mixer& mixer, Strip& a, Strip& b, std::size_t numSends, std::size_t n) noexcept
        {
            if (a.stereo && b.stereo)
                runTwoChannels<true, true, first> (mixer, a, b, numSends, n);
            else if (a.stereo)
                runTwoChannels<true, false, first> (mixer, a, b, numSends, n);
            else if (b.stereo)
                runTwoChannels<false, true, first> (mixer, a, b, numSends, n);
            else
                runTwoChannels<false, false, first> (mixer, a, b, numSends, n);
        }

        template <bool stereo, bool first, int copy = 0>
        [[gnu::always_inline]] void runChannelSides (Mixer& mixer, Strip& strip, std::size_t numSends, std::size_t n) noexcept
        {
            runStrip<stereo, first, copy> (strip, mixer.busLeft.data(), mixer.busRight.data(), n);

            for (std::size_t a = 0; a < numSends; a += sendsPerPass)
            {
                auto* const* auxLeft = mixer.auxLeft.data() + a;
                auto* const* auxRight = mixer.auxRight.data() + a;

                switch (std::min (sendsPerPass, numSends - a))
                {
                    case 1: runSends<stereo, first, 1> (strip, auxLeft, auxRight, sendLevel, n); break;
                    case 2: runSends<stereo, first, 2> (strip, auxLeft, auxRight, sendLevel, n); break;
                    case 3: runSends<stereo, first, 3> (strip, auxLeft, auxRight, sendLevel, n); break;
                    default: runSends<stereo, first, 4> (strip, auxLeft, auxRight, sendLevel, n); break;
                }
            }
        }

        template <bool first, int copy = 0>
        [[gnu::always_inline]] void runChannel (Mixer& mixer, Strip& strip, std::size_t numSends, std::size_t n) noexcept
        {
            if (strip.stereo)
                runChannelSides<true, first, copy> (mixer, strip, numSends, n);
            else
                runChannelSides<false, first, copy> (mixer, strip, numSends, n);
        }

        /** Bus gain, bus meters and the outputs in one pass. */
        template <bool hasSends>
        void runBus (Mixer& mixer, std::size_t n) noexcept
        {
            MeterLanes left, right;
            auto const gain = _mm_set1_ps (busGain);
            auto* busLeft = mixer.busLeft.data();
            auto* busRight = mixer.busRight.data();

            for (std::size_t i = 0; i < n; i += 4)
            {
                auto const l = _mm_mul_ps (_mm_loadu_ps (busLeft + i), gain);
                auto const r = _mm_mul_ps (_mm_loadu_ps (busRight + i), gain);
                left.add (l);
                right.add (r);
                _mm_storeu_ps (mixer.hardwareLeft + i, mixer.hardwareLeftFirst ? l : _mm_add_ps (_mm_loadu_ps (mixer.hardwareLeft + i), l));
                _mm_storeu_ps (mixer.hardwareRight + i, mixer.hardwareRightFirst ? r : _mm_add_ps (_mm_loadu_ps (mixer.hardwareRight + i), r));

                if (hasSends)
                {
                    _mm_storeu_ps (mixer.sendLeft + i, mixer.sendLeftFirst ? l : _mm_add_ps (_mm_loadu_ps (mixer.sendLeft + i), l));
                    _mm_storeu_ps (mixer.sendRight + i, mixer.sendRightFirst ? r : _mm_add_ps (_mm_loadu_ps (mixer.sendRight + i), r));
                }
            }

            auto const peakLeft = left.close (mixer.meterLeft, *this, (int)n);
            auto const peakRight = right.close (mixer.meterRight, *this, (int)n);

            if (mixer.hardwareLeftLevel != nullptr)
                closeLevel (*mixer.hardwareLeftLevel, peakLeft, false);

            if (mixer.hardwareRightLevel != nullptr)
                closeLevel (*mixer.hardwareRightLevel, peakRight, false);

            if (hasSends && mixer.sendLeftLevel != nullptr)
                closeLevel (*mixer.sendLeftLevel, peakLeft, true);

            if (hasSends && mixer.sendRightLevel != nullptr)
                closeLevel (*mixer.sendRightLevel, peakRight, true);
        }

        /** A mixer's channels two at a time; true when any was run. Out of
            line, so the single road keeps the code it had. */
        [[gnu::noinline]] bool runChannelsInPairs (Mixer& mixer, std::size_t numSends, std::size_t n) noexcept
        {
            auto& strips = mixer.strips;
            std::size_t k = 0;

            for (; k + 1 < strips.size(); k += 2)
            {
                if (k > 0)
                    runPair<false> (mixer, strips[k], strips[k + 1], numSends, n);
                else
                    runPair<true> (mixer, strips[k], strips[k + 1], numSends, n);
            }

            if (k < strips.size())
            {
                if (k > 0)
                    runLoneChannel<false> (mixer, strips[k], numSends, n);
                else
                    runLoneChannel<true> (mixer, strips[k], numSends, n);
            }

            return ! strips.empty();
        }

        /** The channel left over when a mixer's channels go two at a time:
            its pass, then its sends into the interleaved buses. */
        template <bool stereo, bool first>
        void runLoneChannelSides (Mixer& mixer, Strip& strip, std::size_t numSends, std::size_t n) noexcept
        {
            runStrip<stereo, first, 1> (strip, mixer.busLeft.data(), mixer.busRight.data(), n);

            for (std::size_t s = 0; s < numSends; s += sendsPerPass)
            {
                auto* const* buses = mixer.auxBuses.data() + s;

                switch (std::min (sendsPerPass, numSends - s))
                {
                    case 1: runSendsInterleaved<stereo, first, 1> (strip, buses, sendLevel, n); break;
                    case 2: runSendsInterleaved<stereo, first, 2> (strip, buses, sendLevel, n); break;
                    case 3: runSendsInterleaved<stereo, first, 3> (strip, buses, sendLevel, n); break;
                    default: runSendsInterleaved<stereo, first, 4> (strip, buses, sendLevel, n); break;
                }
            }
        }

        template <bool first>
        void runLoneChannel (Mixer& mixer, Strip& strip, std::size_t numSends, std::size_t n) noexcept
        {
            if (strip.stereo)
                runLoneChannelSides<true, first> (mixer, strip, numSends, n);
            else
                runLoneChannelSides<false, first> (mixer, strip, numSends, n);
        }

        [[gnu::always_inline]] void processMixer (Mixer& mixer, std::size_t n) noexcept
        {
            auto const numSends = mixer.aux.size();
            auto const rounded = n / 4 * 4;
            bool busWritten = false;

            // Channels two at a time where their sends share one pass: each
            // bus float is then read and written once for two channels, which
            // pays where a channel has more than two sends.
            if (numSends > 2)
            {
                busWritten = runChannelsInPairs (mixer, numSends, rounded);
            }
            else
            {
                for (auto& strip : mixer.strips)
                {
                    if (busWritten)
                        runChannel<false> (mixer, strip, numSends, rounded);
                    else
                        runChannel<true> (mixer, strip, numSends, rounded);

                    busWritten = true;
                }
            }

            for (auto& aux : mixer.aux)
            {
                if (mixer.interleavedAux)
                {
                    if (busWritten)
                        runStrip<true, false, 0, true> (aux.strip, mixer.busLeft.data(), mixer.busRight.data(), rounded);
                    else
                        runStrip<true, true, 0, true> (aux.strip, mixer.busLeft.data(), mixer.busRight.data(), rounded);
                }
                else if (busWritten)
                {
                    runChannel<false> (mixer, aux.strip, 0, rounded);
                }
                else
                {
                    runChannel<true> (mixer, aux.strip, 0, rounded);
                }

                busWritten = true;
            }

            if (mixer.sendLeft != nullptr)
                runBus<true> (mixer, rounded);
            else
                runBus<false> (mixer, rounded);
        }

        std::size_t frames;
        int dawChannels = 0;
        std::uint64_t now = 0, holdMs = 0;
        float decayPerMs = 0.0f;
        int windowSamples = 1;
        std::vector<Level> hardwareInputLevels, hardwareOutputLevels, dawReturnLevels, dawSendLevels;
        std::vector<LevelPass> unreadSources, summedOutputs;
        float sendLevel = 0.0f;
        float busGain = 1.0f;
        std::vector<std::vector<float>> dawReturns, dawSends, hardwareOutputs;
        std::vector<float*> dawReturnPointers, dawSendPointers;
        std::vector<Mixer> mixers;
    };
} // namespace OkariBench
