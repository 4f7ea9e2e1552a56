#include "engine/MeterAccumulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
# include <emmintrin.h>
# define OKARI_METERS_SSE2 1
#else
# define OKARI_METERS_SSE2 0
#endif

namespace
{
    bool wantsPeaks (int meterType) noexcept
    {
        return meterType == MeteringSettings::peakOnly || meterType == MeteringSettings::peakAndRms;
    }

    bool wantsSquares (int meterType) noexcept
    {
        return meterType == MeteringSettings::rmsOnly || meterType == MeteringSettings::peakAndRms;
    }

#if OKARI_METERS_SSE2
    /** Per-lane peaks and sums of squares over the first multiple of four of
        numFloats; lane k sees the floats at positions k, k + 4, ... Returns
        how many floats it took. */
    template <bool peaks, bool squares>
    int addLanes (const float* data, int numFloats, __m128& peak, __m128& sum) noexcept
    {
        auto const magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto peakA = peak, peakB = peak;
        auto sumA = _mm_setzero_ps(), sumB = _mm_setzero_ps();
        int i = 0;

        // Two independent chains, so each add waits for neither the other nor
        // the load.
#if defined(__GNUC__) && ! defined(__clang__)
# pragma GCC unroll 2
#endif
        for (; i + 8 <= numFloats; i += 8)
        {
            auto const a = _mm_loadu_ps (data + i);
            auto const b = _mm_loadu_ps (data + i + 4);

            // max (x, peak) keeps peak when x is NaN, as the one-sample path does.
            if (peaks)
            {
                peakA = _mm_max_ps (_mm_and_ps (a, magnitude), peakA);
                peakB = _mm_max_ps (_mm_and_ps (b, magnitude), peakB);
            }

            if (squares)
            {
                sumA = _mm_add_ps (sumA, _mm_mul_ps (a, a));
                sumB = _mm_add_ps (sumB, _mm_mul_ps (b, b));
            }
        }

        if (i + 4 <= numFloats)
        {
            auto const a = _mm_loadu_ps (data + i);

            if (peaks)
                peakA = _mm_max_ps (_mm_and_ps (a, magnitude), peakA);

            if (squares)
                sumA = _mm_add_ps (sumA, _mm_mul_ps (a, a));

            i += 4;
        }

        peak = _mm_max_ps (peakA, peakB);
        sum = _mm_add_ps (sumA, sumB);
        return i;
    }

    int addLanes (const float* data, int numFloats, int meterType, __m128& peak, __m128& sum) noexcept
    {
        if (wantsPeaks (meterType))
            return wantsSquares (meterType) ? addLanes<true, true> (data, numFloats, peak, sum)
                                            : addLanes<true, false> (data, numFloats, peak, sum);

        return wantsSquares (meterType) ? addLanes<false, true> (data, numFloats, peak, sum)
                                        : addLanes<false, false> (data, numFloats, peak, sum);
    }

    /** The largest of four lanes of magnitudes, which no order changes. */
    [[gnu::always_inline]] inline float largestLane (__m128 peaks) noexcept
    {
        auto const halves = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
        return _mm_cvtss_f32 (_mm_max_ss (halves, _mm_shuffle_ps (halves, halves, _MM_SHUFFLE (1, 1, 1, 1))));
    }

    /** (s0 + s1) + (s2 + s3) of four lanes of sums, each operand on its side. */
    [[gnu::always_inline]] inline float sumOfLanes (__m128 sums) noexcept
    {
        auto const pairs = _mm_add_ps (sums, _mm_shuffle_ps (sums, sums, _MM_SHUFFLE (2, 3, 0, 1)));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_movehl_ps (pairs, pairs)));
    }

    /** An interleaved block's lanes onto its sides' accumulators: left from
        lanes 0 and 2, right from 1 and 3; each side's sum + (its first lane
        + its second). */
    [[gnu::always_inline]] inline void finishSides (MeterState::Accumulators& l, MeterState::Accumulators& r, __m128 peaks,
                                                    __m128 sums) noexcept
    {
        auto const sidePeaks = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
        l.peak = _mm_cvtss_f32 (sidePeaks);
        r.peak = _mm_cvtss_f32 (_mm_shuffle_ps (sidePeaks, sidePeaks, _MM_SHUFFLE (1, 1, 1, 1)));

        auto const sides = _mm_add_ps (_mm_setr_ps (l.sum, r.sum, 0.0f, 0.0f), _mm_add_ps (sums, _mm_movehl_ps (sums, sums)));
        l.sum = _mm_cvtss_f32 (sides);
        r.sum = _mm_cvtss_f32 (_mm_shuffle_ps (sides, sides, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    /** addLanes' two chains of sums over 8 floats a step, each with the
        same per-lane operations in the same order, joined as it joins them.
        The peaks share one register: the largest magnitude is the same in
        whatever order the values come, and a register less leaves the
        metered passes' accumulators all in registers. */
    struct Chains
    {
        explicit Chains (__m128 start) noexcept
            : peak (start)
            , a (_mm_setzero_ps())
            , b (_mm_setzero_ps())
        {
        }

        // max (x, peak) keeps peak when x is NaN, as the one-sample path does.
        void addA (__m128 x, __m128 magnitude) noexcept
        {
            peak = _mm_max_ps (_mm_and_ps (x, magnitude), peak);
            a = _mm_add_ps (a, _mm_mul_ps (x, x));
        }

        void addB (__m128 x, __m128 magnitude) noexcept
        {
            peak = _mm_max_ps (_mm_and_ps (x, magnitude), peak);
            b = _mm_add_ps (b, _mm_mul_ps (x, x));
        }

        __m128 peak, a, b;
    };

    /** sumGainAndMeter's pass over eight inputs, its start (+0 or the
        floats themselves) and whether every input is 16-byte aligned known. */
    template <bool ontoZero, bool aligned>
    [[gnu::always_inline]] inline void sumGainAndMeterPass (Chains& chains, float* stereo, const float* const* in,
                                                            __m128 g, int numFrames) noexcept
    {
        auto const magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto step = [&] (int i)
        {
            auto sum = ontoZero ? _mm_setzero_ps() : _mm_loadu_ps (stereo + i);

            for (int k = 0; k < 8; ++k)
                sum = _mm_add_ps (sum, aligned ? _mm_load_ps (in[k] + i) : _mm_loadu_ps (in[k] + i));

            auto const v = _mm_mul_ps (sum, g);
            _mm_storeu_ps (stereo + i, v);
            return v;
        };

        // addInterleaved's two chains: the first four floats of each eight
        // to a, the next four to b.
        for (int i = 0; i < 2 * numFrames; i += 8)
        {
            chains.addA (step (i), magnitude);
            chains.addB (step (i + 4), magnitude);
        }
    }

    /** What addBlock does with the lanes of a mono block. */
    [[gnu::always_inline]] inline void finishMono (MeterState::Accumulators& block, const Chains& chains) noexcept
    {
        block.peak = largestLane (chains.peak);
        block.sum = block.sum + sumOfLanes (_mm_add_ps (chains.a, chains.b));
    }

    /** What addInterleaved does with the lanes of a stereo block. */
    [[gnu::always_inline]] inline void finishStereo (MeterState::Accumulators& l, MeterState::Accumulators& r, const Chains& chains) noexcept
    {
        finishSides (l, r, chains.peak, _mm_add_ps (chains.a, chains.b));
    }

    /** The metered gain and pan with the input's floats given by load (i),
        the four at frame i. */
    template <typename Load>
    [[gnu::always_inline]] inline void gainAndPanMeteredWith (MeterState& inputMeter, MeterState& outputLeft, MeterState& outputRight,
                                                   float* stereo, float gain, float left, float right, int numFrames,
                                                   int meterType, Load&& load) noexcept
    {
        // Peaks and squares are formed whatever the meter type; only the
        // ones the type wants are stored, as the separate calls store them.
        MeterState::Accumulators in (inputMeter, meterType), l (outputLeft, meterType), r (outputRight, meterType);
        auto const magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto const g = _mm_set1_ps (gain);
        auto const sides = _mm_setr_ps (left, right, left, right);
        Chains input (_mm_set1_ps (in.peak));
        Chains output (_mm_setr_ps (l.peak, r.peak, l.peak, r.peak));

        // Eight frames a step: the input's first four go to its chain a,
        // the next four to b; each four frames' eight outputs feed the
        // output's a and b.
        for (int i = 0; i < numFrames; i += 8)
        {
            auto const x0 = load (i);
            auto const x1 = load (i + 4);
            input.addA (x0, magnitude);
            input.addB (x1, magnitude);

            auto const v0 = _mm_mul_ps (x0, g);
            auto const v1 = _mm_mul_ps (x1, g);
            auto const o0 = _mm_mul_ps (sides, _mm_unpacklo_ps (v0, v0));
            auto const o1 = _mm_mul_ps (sides, _mm_unpackhi_ps (v0, v0));
            auto const o2 = _mm_mul_ps (sides, _mm_unpacklo_ps (v1, v1));
            auto const o3 = _mm_mul_ps (sides, _mm_unpackhi_ps (v1, v1));
            auto* out = stereo + 2 * i;
            _mm_storeu_ps (out, o0);
            _mm_storeu_ps (out + 4, o1);
            _mm_storeu_ps (out + 8, o2);
            _mm_storeu_ps (out + 12, o3);
            output.addA (o0, magnitude);
            output.addB (o1, magnitude);
            output.addA (o2, magnitude);
            output.addB (o3, magnitude);
        }

        finishMono (in, input);
        finishStereo (l, r, output);
        in.storeInto (inputMeter, numFrames);
        l.storeInto (outputLeft, numFrames);
        r.storeInto (outputRight, numFrames);
    }

    /** The metered gain and balance with the interleaved input's eight
        floats at float i, frame j, given by load (i, j, x0, x1). */
    template <typename Load>
    [[gnu::always_inline]] inline void gainAndBalanceMeteredWith (MeterState& inputLeft, MeterState& inputRight, MeterState& outputLeft,
                                                       MeterState& outputRight, float* out, float gain, float left,
                                                       float right, int numFrames, int meterType, Load&& load) noexcept
    {
        MeterState::Accumulators il (inputLeft, meterType), ir (inputRight, meterType), ol (outputLeft, meterType),
            orr (outputRight, meterType);
        auto const magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto const g = _mm_set1_ps (gain);
        auto const sides = _mm_setr_ps (left, right, left, right);
        Chains input (_mm_setr_ps (il.peak, ir.peak, il.peak, ir.peak));
        Chains output (_mm_setr_ps (ol.peak, orr.peak, ol.peak, orr.peak));
        auto step = [&] (int j)
        {
            auto const i = 2 * j;
            __m128 x0, x1;
            load (i, j, x0, x1);
            input.addA (x0, magnitude);
            input.addB (x1, magnitude);

            auto const o0 = _mm_mul_ps (_mm_mul_ps (x0, g), sides);
            auto const o1 = _mm_mul_ps (_mm_mul_ps (x1, g), sides);
            _mm_storeu_ps (out + i, o0);
            _mm_storeu_ps (out + i + 4, o1);
            output.addA (o0, magnitude);
            output.addB (o1, magnitude);
        };

        // Eight frames a step (takesMeteredGain's blocks are whole eights):
        // each chain takes two values a step, so its running peak need not
        // be moved back into its register after every max.
        for (int j = 0; j < numFrames; j += 8)
        {
            step (j);
            step (j + 4);
        }

        finishStereo (il, ir, input);
        finishStereo (ol, orr, output);
        il.storeInto (inputLeft, numFrames);
        ir.storeInto (inputRight, numFrames);
        ol.storeInto (outputLeft, numFrames);
        orr.storeInto (outputRight, numFrames);
    }
#endif

    /** nl stores from the left side and nr from the right in one pass (the
        frames past the last whole four, or all of them without SSE2, one at
        a time); a function of its own, so the dispatch keeps nothing of it
        on the stack. */
    template <int nl, int nr>
    [[gnu::noinline]] void storeSidePass (const float* stereo, const MeterAccumulation::SideStore* left,
                                          const MeterAccumulation::SideStore* right, int numFrames) noexcept
    {
        constexpr int count = nl + nr;
        constexpr auto slots = static_cast<std::size_t> (count);
        auto store = [left, right] (int t) -> const MeterAccumulation::SideStore& { return t < nl ? left[t] : right[t - nl]; };
        float* destinations[slots];
        float peaks[slots];

        for (int t = 0; t < count; ++t)
        {
            destinations[t] = store (t).destination;
            peaks[t] = 0.0f;
        }

        int j = 0;

#if OKARI_METERS_SSE2
        auto const magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto const zero = _mm_setzero_ps();
        __m128 factors[slots], lanes[slots];

        for (int t = 0; t < count; ++t)
        {
            factors[t] = _mm_set1_ps (store (t).factor);
            lanes[t] = zero;
        }

        auto step = [&] (int frame)
        {
            auto const a = _mm_loadu_ps (stereo + 2 * frame);
            auto const b = _mm_loadu_ps (stereo + 2 * frame + 4);
            auto const x = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
            auto const y = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));

            for (int t = 0; t < count; ++t)
            {
                // max (v, peak) keeps peak when v is NaN, as blockPeak does.
                auto const v = _mm_add_ps (zero, _mm_mul_ps (factors[t], t < nl ? x : y));
                _mm_storeu_ps (destinations[t] + frame, v);
                lanes[t] = _mm_max_ps (_mm_and_ps (v, magnitude), lanes[t]);
            }
        };

        // Eight frames a step: each peak takes two values, so it is not
        // moved back into its register after every max.
        for (; j + 8 <= numFrames; j += 8)
        {
            step (j);
            step (j + 4);
        }

        if (j + 4 <= numFrames)
        {
            step (j);
            j += 4;
        }

        for (int t = 0; t < count; ++t)
            peaks[t] = largestLane (lanes[t]);
#endif

        for (; j < numFrames; ++j)
        {
            for (int t = 0; t < count; ++t)
            {
                auto const v = 0.0f + store (t).factor * stereo[2 * j + (t < nl ? 0 : 1)];
                destinations[t][j] = v;
                peaks[t] = std::max (peaks[t], std::abs (v));
            }
        }

        for (int t = 0; t < count; ++t)
            *store (t).peak = peaks[t];
    }
} // namespace

namespace MeterAccumulation
{
    void addBlock (MeterState& meter, const float* samples, int numSamples, int meterType) noexcept
    {
        MeterState::Accumulators block (meter, meterType);
        int i = 0;

#if OKARI_METERS_SSE2
        if (numSamples >= 4)
        {
            auto peak = _mm_set1_ps (block.peak);
            auto sum = _mm_setzero_ps();
            i = addLanes (samples, numSamples, meterType, peak, sum);
            block.peak = largestLane (peak);
            block.sum = block.sum + sumOfLanes (sum);
        }
#endif

        for (; i < numSamples; ++i)
            block.add (samples[i]);

        block.storeInto (meter, numSamples);
    }

    void addInterleaved (MeterState& left, MeterState& right, const float* stereo, int numSamples, int meterType) noexcept
    {
        MeterState::Accumulators l (left, meterType), r (right, meterType);
        int frame = 0;

#if OKARI_METERS_SSE2
        if (numSamples >= 2)
        {
            // Lanes 0 and 2 hold left samples, 1 and 3 right ones.
            auto peak = _mm_setr_ps (l.peak, r.peak, l.peak, r.peak);
            auto sum = _mm_setzero_ps();
            frame = addLanes (stereo, 2 * numSamples, meterType, peak, sum) / 2;
            finishSides (l, r, peak, sum);
        }
#endif

        for (; frame < numSamples; ++frame)
        {
            l.add (stereo[2 * frame]);
            r.add (stereo[2 * frame + 1]);
        }

        l.storeInto (left, numSamples);
        r.storeInto (right, numSamples);
    }

    // Flattened: each pass is one loop with its meters in registers.
    [[gnu::flatten]] void gainAndPanMetered (MeterState& inputMeter, MeterState& outputLeft, MeterState& outputRight, float* stereo,
                            const float* mono, float gain, float left, float right, int numFrames, int meterType) noexcept
    {
#if OKARI_METERS_SSE2
        gainAndPanMeteredWith (inputMeter, outputLeft, outputRight, stereo, gain, left, right, numFrames, meterType,
                               [mono] (int i) { return _mm_loadu_ps (mono + i); });
#else
        // Never called: takesMeteredGain refuses every block.
        [] (auto&&...) {}(inputMeter, outputLeft, outputRight, stereo, mono, gain, left, right, numFrames, meterType);
#endif
    }

    // Flattened: each pass is one loop with its meters in registers.
    [[gnu::flatten]] void gainAndPanMeteredFrom (MeterState& inputMeter, MeterState& outputLeft, MeterState& outputRight, float* stereo,
                                const float* source, float factor, float* inputCopy, float gain, float left,
                                float right, int numFrames, int meterType) noexcept
    {
#if OKARI_METERS_SSE2
        // As SampleLoops::storeScaled forms each float.
        auto const f = _mm_set1_ps (factor);
        auto const zero = _mm_setzero_ps();

        auto run = [&] (auto&& formed)
        {
            if (inputCopy != nullptr)
                gainAndPanMeteredWith (inputMeter, outputLeft, outputRight, stereo, gain, left, right, numFrames, meterType,
                                       [&] (int i)
                                       {
                                           auto const x = formed (i);
                                           _mm_storeu_ps (inputCopy + i, x);
                                           return x;
                                       });
            else
                gainAndPanMeteredWith (inputMeter, outputLeft, outputRight, stereo, gain, left, right, numFrames, meterType,
                                       formed);
        };

        // A route at unity: 1 × x is x itself, so the product is skipped.
        if (factor == 1.0f)
            run ([=] (int i) { return _mm_add_ps (zero, _mm_loadu_ps (source + i)); });
        else
            run ([=] (int i) { return _mm_add_ps (zero, _mm_mul_ps (f, _mm_loadu_ps (source + i))); });
#else
        [] (auto&&...) {}(inputMeter, outputLeft, outputRight, stereo, source, factor, inputCopy, gain, left, right,
                          numFrames, meterType);
#endif
    }

    // Flattened: each pass is one loop with its meters in registers.
    [[gnu::flatten]] void gainAndBalanceMetered (MeterState& inputLeft, MeterState& inputRight, MeterState& outputLeft,
                                MeterState& outputRight, float* out, const float* in, float gain, float left,
                                float right, int numFrames, int meterType) noexcept
    {
#if OKARI_METERS_SSE2
        gainAndBalanceMeteredWith (inputLeft, inputRight, outputLeft, outputRight, out, gain, left, right, numFrames,
                                   meterType,
                                   [in] (int i, int, __m128& x0, __m128& x1)
                                   {
                                       x0 = _mm_loadu_ps (in + i);
                                       x1 = _mm_loadu_ps (in + i + 4);
                                   });
#else
        // Never called: takesMeteredGain refuses every block.
        [] (auto&&...) {}(inputLeft, inputRight, outputLeft, outputRight, out, in, gain, left, right, numFrames,
                          meterType);
#endif
    }

    // Flattened: each pass is one loop with its meters in registers.
    [[gnu::flatten]] void gainAndBalanceMeteredFrom (MeterState& inputLeft, MeterState& inputRight, MeterState& outputLeft,
                                    MeterState& outputRight, float* out, const float* leftSource, float leftFactor,
                                    const float* rightSource, float rightFactor, float* inputCopy, float gain,
                                    float left, float right, int numFrames, int meterType) noexcept
    {
#if OKARI_METERS_SSE2
        // As SampleLoops::storeScaledToBothSides or storeScaledToSide form
        // each float: four frames of each side, interleaved.
        auto const fl = _mm_set1_ps (leftFactor);
        auto const fr = _mm_set1_ps (rightFactor);
        auto const zero = _mm_setzero_ps();

        auto run = [&] (auto&& sides)
        {
            if (inputCopy != nullptr)
                gainAndBalanceMeteredWith (inputLeft, inputRight, outputLeft, outputRight, out, gain, left, right,
                                           numFrames, meterType,
                                           [&] (int i, int j, __m128& x0, __m128& x1)
                                           {
                                               __m128 l, r;
                                               sides (j, l, r);
                                               x0 = _mm_unpacklo_ps (l, r);
                                               x1 = _mm_unpackhi_ps (l, r);
                                               _mm_storeu_ps (inputCopy + i, x0);
                                               _mm_storeu_ps (inputCopy + i + 4, x1);
                                           });
            else
                gainAndBalanceMeteredWith (inputLeft, inputRight, outputLeft, outputRight, out, gain, left, right,
                                           numFrames, meterType,
                                           [&] (int, int j, __m128& x0, __m128& x1)
                                           {
                                               __m128 l, r;
                                               sides (j, l, r);
                                               x0 = _mm_unpacklo_ps (l, r);
                                               x1 = _mm_unpackhi_ps (l, r);
                                           });
        };

        // Routes at unity: 1 × x is x itself, so the products are skipped.
        if (leftSource != nullptr && rightSource != nullptr && leftFactor == 1.0f && rightFactor == 1.0f)
            run ([=] (int j, __m128& l, __m128& r)
                 {
                     l = _mm_add_ps (zero, _mm_loadu_ps (leftSource + j));
                     r = _mm_add_ps (zero, _mm_loadu_ps (rightSource + j));
                 });
        else if (leftSource != nullptr && rightSource != nullptr)
            run ([=] (int j, __m128& l, __m128& r)
                 {
                     l = _mm_add_ps (zero, _mm_mul_ps (fl, _mm_loadu_ps (leftSource + j)));
                     r = _mm_add_ps (zero, _mm_mul_ps (fr, _mm_loadu_ps (rightSource + j)));
                 });
        else if (leftSource != nullptr)
            run ([=] (int j, __m128& l, __m128& r)
                 {
                     l = _mm_add_ps (zero, _mm_mul_ps (fl, _mm_loadu_ps (leftSource + j)));
                     r = zero;
                 });
        else
            run ([=] (int j, __m128& l, __m128& r)
                 {
                     l = zero;
                     r = _mm_add_ps (zero, _mm_mul_ps (fr, _mm_loadu_ps (rightSource + j)));
                 });
#else
        [] (auto&&...) {}(inputLeft, inputRight, outputLeft, outputRight, out, leftSource, leftFactor, rightSource,
                          rightFactor, inputCopy, gain, left, right, numFrames, meterType);
#endif
    }

    bool sumGainAndMeter (MeterState& left, MeterState& right, float* stereo, const float* const* inputs,
                          int numInputs, bool ontoZero, float gain, int numFrames, int meterType) noexcept
    {
#if OKARI_METERS_SSE2
        constexpr int count = 8;

        if (numInputs != count || numFrames <= 0 || numFrames % 4 != 0)
            return false;

        const float* in[count];

        for (int k = 0; k < count; ++k)
        {
            if (inputs[k] == nullptr)
                return false;

            in[k] = inputs[k];
        }

        MeterState::Accumulators l (left, meterType), r (right, meterType);
        Chains chains (_mm_setr_ps (l.peak, r.peak, l.peak, r.peak));
        auto const g = _mm_set1_ps (gain);

        // Aligned inputs are read by the adds themselves.
        auto aligned = true;

        for (auto const* input : in)
            aligned = aligned && reinterpret_cast<std::uintptr_t> (input) % 16 == 0;

        if (ontoZero && aligned)
            sumGainAndMeterPass<true, true> (chains, stereo, in, g, numFrames);
        else if (ontoZero)
            sumGainAndMeterPass<true, false> (chains, stereo, in, g, numFrames);
        else if (aligned)
            sumGainAndMeterPass<false, true> (chains, stereo, in, g, numFrames);
        else
            sumGainAndMeterPass<false, false> (chains, stereo, in, g, numFrames);

        finishStereo (l, r, chains);
        l.storeInto (left, numFrames);
        r.storeInto (right, numFrames);
        return true;
#else
        [] (auto&&...) {}(left, right, stereo, inputs, numInputs, ontoZero, gain, numFrames, meterType);
        return false;
#endif
    }

    float blockPeak (const float* samples, int numSamples) noexcept
    {
        float peak = 0.0f;
        int i = 0;

#if OKARI_METERS_SSE2
        if (numSamples >= 4)
        {
            // The largest magnitude is the same in whatever order the samples
            // come: two chains, each taking two values a step, so neither's
            // running peak is moved back into its register after a max.
            auto const magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            auto a = _mm_setzero_ps(), b = _mm_setzero_ps();

            for (; i + 16 <= numSamples; i += 16)
            {
                a = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i), magnitude), a);
                b = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i + 4), magnitude), b);
                a = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i + 8), magnitude), a);
                b = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i + 12), magnitude), b);
            }

            for (; i + 4 <= numSamples; i += 4)
                a = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i), magnitude), a);

            peak = largestLane (_mm_max_ps (a, b));
        }
#endif

        for (; i < numSamples; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        return peak;
    }

    void storeSidesWithPeaks (const float* stereo, const SideStore* left, int numLeft, const SideStore* right,
                              int numRight, int numFrames) noexcept
    {
        while (numLeft > 0 || numRight > 0)
        {
            auto const nl = std::min (numLeft, 2);
            auto const nr = std::min (numRight, 2);

            switch (nl * 3 + nr)
            {
                case 1: storeSidePass<0, 1> (stereo, left, right, numFrames); break;
                case 2: storeSidePass<0, 2> (stereo, left, right, numFrames); break;
                case 3: storeSidePass<1, 0> (stereo, left, right, numFrames); break;
                case 4: storeSidePass<1, 1> (stereo, left, right, numFrames); break;
                case 5: storeSidePass<1, 2> (stereo, left, right, numFrames); break;
                case 6: storeSidePass<2, 0> (stereo, left, right, numFrames); break;
                case 7: storeSidePass<2, 1> (stereo, left, right, numFrames); break;
                default: storeSidePass<2, 2> (stereo, left, right, numFrames); break;
            }

            left += nl;
            right += nr;
            numLeft -= nl;
            numRight -= nr;
        }
    }
} // namespace MeterAccumulation
