#include "engine/MeterAccumulation.h"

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

    struct Lanes
    {
        float values[4];
    };

    Lanes lanesOf (__m128 v) noexcept
    {
        Lanes lanes;
        _mm_storeu_ps (lanes.values, v);
        return lanes;
    }

    float maxOf (float a, float b) noexcept
    {
        return std::max (a, b);
    }
#endif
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
            auto const p = lanesOf (peak);
            auto const s = lanesOf (sum);
            block.peak = maxOf (maxOf (p.values[0], p.values[1]), maxOf (p.values[2], p.values[3]));
            block.sum = block.sum + ((s.values[0] + s.values[1]) + (s.values[2] + s.values[3]));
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
            auto const p = lanesOf (peak);
            auto const s = lanesOf (sum);
            l.peak = maxOf (p.values[0], p.values[2]);
            r.peak = maxOf (p.values[1], p.values[3]);
            l.sum = l.sum + (s.values[0] + s.values[2]);
            r.sum = r.sum + (s.values[1] + s.values[3]);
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

    float blockPeak (const float* samples, int numSamples) noexcept
    {
        float peak = 0.0f;
        int i = 0;

#if OKARI_METERS_SSE2
        if (numSamples >= 4)
        {
            auto lanes = _mm_setzero_ps();
            auto unused = _mm_setzero_ps();
            i = addLanes<true, false> (samples, numSamples, lanes, unused);
            auto const p = lanesOf (lanes);
            peak = maxOf (maxOf (p.values[0], p.values[1]), maxOf (p.values[2], p.values[3]));
        }
#endif

        for (; i < numSamples; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        return peak;
    }
} // namespace MeterAccumulation
