/*
 * Scales, pans, interleaves and sums blocks of float samples, between mono buffers and stereo ones
 * whose left and right floats alternate. Where SSE2 is built in, vector loops step through four or
 * more floats at a time and scalar loops finish what is left; without it the scalar loops do the
 * whole block. The two functions for paired sources have no scalar form: they pick a kernel by
 * count and source layout and return false, with nothing written, when none fits, so the caller
 * must then do the work. Nothing is kept between calls, and the order of additions is fixed, as
 * float rounding depends on it.
 */
#include "engine/SampleLoops.h"

#include <algorithm>
#include <cstddef>
#include <tuple>

#if defined(__SSE2__) || defined(_M_X64)
# include <emmintrin.h>
// _M_X64 covers x64 builds whose compiler does not define __SSE2__. Both branches define the
// switch, as 1 or 0, because the code below tests its value with #if; the intrinsics and the
// __m128 helpers exist only where it is 1.
# define OKARI_SAMPLE_LOOPS_SSE2 1
#else
# define OKARI_SAMPLE_LOOPS_SSE2 0
#endif

// Unrolling the short vector loops halves their counting and branching.
#if defined(__GNUC__) && ! defined(__clang__)
# define OKARI_UNROLL_2 _Pragma ("GCC unroll 2")
# define OKARI_UNROLL_4 _Pragma ("GCC unroll 4")
# define OKARI_UNROLL_8 _Pragma ("GCC unroll 8")
#else
# define OKARI_UNROLL_2
# define OKARI_UNROLL_4
# define OKARI_UNROLL_8
#endif

namespace
{
    // Guards the grouped loops, which read through their inputs without a test. A count of zero or
    // less gives true, and the caller must make sure that count entries of inputs can be read.
    bool noneNull (const float* const* inputs, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
            if (inputs[k] == nullptr)
                return false;

        return true;
    }

    /** destination[i] = (start + inputs[0][i]) + inputs[1][i] + ... in input
        order, where start is 0 or destination[i]: count inputs per pass over
        the destination, so its running sums are stored and read back once
        per count inputs instead of once per input. */
    template <std::size_t count, bool ontoZero>
    void addInputGroup (float* destination, const float* const* inputs, int numFloats) noexcept
    {
        // Local copies of the pointers spare the inner loops a second lookup through the caller's
        // array.
        const float* in[count];

        for (std::size_t k = 0; k < count; ++k)
            in[k] = inputs[k];

        int i = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        // Leaves i at the first float not yet done: with numFloats 10 this loop runs at i = 0 and
        // 4, and the scalar loop below finishes floats 8 and 9. The loads and stores are the
        // unaligned kind, so the buffers may start at any float.
        for (; i + 4 <= numFloats; i += 4)
        {
            // Each addition rounds, so the order is part of the result: onto a destination of 1e8,
            // inputs 1 and then -1e8 give 0, while -1e8 and then 1 give 1. With ontoZero the old
            // destination is not read and may be uninitialised.
            auto sum = ontoZero ? _mm_setzero_ps() : _mm_loadu_ps (destination + i);

            OKARI_UNROLL_8
            for (std::size_t k = 0; k < count; ++k)
                sum = _mm_add_ps (sum, _mm_loadu_ps (in[k] + i));

            _mm_storeu_ps (destination + i, sum);
        }
#endif

        for (; i < numFloats; ++i)
        {
            // Same start and same order as the vector loop, so a float's sum does not depend on
            // which of the two loops reaches it.
            auto sum = ontoZero ? 0.0f : destination[i];

            OKARI_UNROLL_8
            for (std::size_t k = 0; k < count; ++k)
                sum += in[k][i];

            destination[i] = sum;
        }
    }

#if OKARI_SAMPLE_LOOPS_SSE2
    /** The two products of four frames of one group's source: a mono
        source's spread to both sides, as addMonoToStereo forms them. */
    template <bool isMono>
    [[gnu::always_inline]] inline void productsOf (const float* source, __m128 factor, std::size_t j, __m128& p0,
                                                   __m128& p1) noexcept
    {
        if (isMono)
        {
            // Unpacking v with itself doubles each product: v = {1, 2, 3, 4} gives p0 = {1, 1, 2,
            // 2} and p1 = {3, 3, 4, 4}, so both sides of a frame get the same value.
            auto const v = _mm_mul_ps (_mm_loadu_ps (source + j), factor);
            p0 = _mm_unpacklo_ps (v, v);
            p1 = _mm_unpackhi_ps (v, v);
        }
        else
        {
            // An interleaved source has two floats a frame, so frame j starts at float 2 * j: j =
            // 4 reads floats 8 to 15, which are frames 4 to 7.
            p0 = _mm_mul_ps (factor, _mm_loadu_ps (source + 2 * j));
            p1 = _mm_mul_ps (factor, _mm_loadu_ps (source + 2 * j + 4));
        }
    }

    /** addToEachOfTwo for count buffers a source: the buffers' pointers stay
        in registers for the whole block, and each four frames' products are
        formed as addMonoToStereoToEach and addScaledToEach form them. */
    template <std::size_t count, bool firstIsMono>
    void addToEachOfTwoGroups (float* const* firstDestinations, const float* first, float firstLevel,
                               float* const* secondDestinations, const float* second, float secondLevel,
                               int numFrames) noexcept
    {
        float* a[count];
        float* b[count];

        for (std::size_t k = 0; k < count; ++k)
        {
            a[k] = firstDestinations[k];
            b[k] = secondDestinations[k];
        }

        auto const firstFactor = _mm_set1_ps (firstLevel);
        auto const secondFactor = _mm_set1_ps (secondLevel);

        // No scalar loop follows, so numFrames must be a multiple of four, which addToEachOfTwo
        // checks first. With six frames, the pass at j = 4 would read and write frames 6 and 7
        // beyond the end.
        for (int j = 0; j < numFrames; j += 4)
        {
            auto const offset = 2 * static_cast<std::size_t> (j);
            __m128 p0, p1, q0, q1;
            // Both sources are read before anything of these four frames is stored. firstIsMono
            // describes the first source alone; the second is read as interleaved stereo in either
            // case.
            productsOf<firstIsMono> (first, firstFactor, static_cast<std::size_t> (j), p0, p1);
            productsOf<false> (second, secondFactor, static_cast<std::size_t> (j), q0, q1);

            for (std::size_t k = 0; k < count; ++k)
            {
                // The buffer is loaded afresh for each k, so one that stands twice in a list, or
                // in both lists, collects the products once per entry.
                auto* out = a[k] + offset;
                _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), p0));
                _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), p1));
            }

            for (std::size_t k = 0; k < count; ++k)
            {
                auto* out = b[k] + offset;
                _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), q0));
                _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), q1));
            }
        }
    }

    /** Eight floats of each of count buffers at offset: a's products added,
        then b's. */
    template <std::size_t count, bool ontoZero = false>
    [[gnu::always_inline]] inline void addBoth (float* const* buffers, std::size_t offset, __m128 a0, __m128 a1,
                                                __m128 b0, __m128 b1) noexcept
    {
        for (std::size_t k = 0; k < count; ++k)
        {
            auto* out = buffers[k] + offset;
            // With ontoZero the old content is replaced by 0 + a + b, so a buffer listed twice
            // would keep one sum instead of collecting two. The zero also turns a sum of -0
            // products into +0, just as adding to a cleared buffer would.
            auto const low = ontoZero ? _mm_setzero_ps() : _mm_loadu_ps (out);
            auto const high = ontoZero ? _mm_setzero_ps() : _mm_loadu_ps (out + 4);
            _mm_storeu_ps (out, _mm_add_ps (_mm_add_ps (low, a0), b0));
            _mm_storeu_ps (out + 4, _mm_add_ps (_mm_add_ps (high, a1), b1));
        }
    }

    /** addToEachOfTwoGroups of two channels into the same buffers: each
        float gets a's product, then b's. */
    template <std::size_t count, bool aIsMono, bool bIsMono, bool ontoZero>
    void addTwoToEachOfTwoGroups (float* const* firstDestinations, float* const* secondDestinations,
                                  const SampleLoops::SendPair& a, const SampleLoops::SendPair& b, int numFrames) noexcept
    {
        float* first[count];
        float* second[count];

        for (std::size_t k = 0; k < count; ++k)
        {
            first[k] = firstDestinations[k];
            second[k] = secondDestinations[k];
        }

        // Sources and levels are taken out of the pairs once, so the passes below do not go back
        // through the two references.
        auto const* const aFirst = a.first;
        auto const* const aSecond = a.second;
        auto const* const bFirst = b.first;
        auto const* const bSecond = b.second;
        auto const aFirstFactor = _mm_set1_ps (a.firstLevel);
        auto const aSecondFactor = _mm_set1_ps (a.secondLevel);
        auto const bFirstFactor = _mm_set1_ps (b.firstLevel);
        auto const bSecondFactor = _mm_set1_ps (b.secondLevel);

        // The cast would turn a negative numFrames into a huge count, and a count that is no
        // multiple of four would run past the end. addTwoToEachOfTwo turns both away before this
        // point.
        for (std::size_t j = 0; j < static_cast<std::size_t> (numFrames); j += 4)
        {
            auto const offset = 2 * j;
            __m128 pa0, pa1, pb0, pb1;
            productsOf<aIsMono> (aFirst, aFirstFactor, j, pa0, pa1);
            productsOf<bIsMono> (bFirst, bFirstFactor, j, pb0, pb1);

            // The first buffers are stored here, before the second sources are read, so a second
            // source must not overlap a first buffer. With ontoZero the two lists must not share a
            // buffer either, as the later store would replace this sum.
            addBoth<count, ontoZero> (first, offset, pa0, pa1, pb0, pb1);
            productsOf<false> (aSecond, aSecondFactor, j, pa0, pa1);
            productsOf<false> (bSecond, bSecondFactor, j, pb0, pb1);
            addBoth<count, ontoZero> (second, offset, pa0, pa1, pb0, pb1);
        }
    }

    // Turns the run-time count into a template argument, which gives the kernel's loops over the
    // buffers a fixed length. A count outside 1 to 4 returns false before anything is written.
    template <bool aIsMono, bool bIsMono, bool ontoZero>
    bool addTwoToEachOfTwoOfCount (float* const* firstDestinations, float* const* secondDestinations, int count,
                                   const SampleLoops::SendPair& a, const SampleLoops::SendPair& b, int numFrames) noexcept
    {
        switch (count)
        {
            case 1: addTwoToEachOfTwoGroups<1, aIsMono, bIsMono, ontoZero> (firstDestinations, secondDestinations, a, b, numFrames); return true;
            case 2: addTwoToEachOfTwoGroups<2, aIsMono, bIsMono, ontoZero> (firstDestinations, secondDestinations, a, b, numFrames); return true;
            case 3: addTwoToEachOfTwoGroups<3, aIsMono, bIsMono, ontoZero> (firstDestinations, secondDestinations, a, b, numFrames); return true;
            case 4: addTwoToEachOfTwoGroups<4, aIsMono, bIsMono, ontoZero> (firstDestinations, secondDestinations, a, b, numFrames); return true;
            default: return false;
        }
    }

    // Settles the two mono flags in the same way, outside the loops: a mono with b stereo leads to
    // <true, false, ontoZero>. The false for an unsupported count is passed on unchanged.
    template <bool ontoZero>
    bool addTwoToEachOfTwoOnto (float* const* firstDestinations, float* const* secondDestinations, int count,
                                const SampleLoops::SendPair& a, const SampleLoops::SendPair& b, int numFrames) noexcept
    {
        if (a.firstIsMono)
            return b.firstIsMono ? addTwoToEachOfTwoOfCount<true, true, ontoZero> (firstDestinations, secondDestinations, count, a, b, numFrames)
                                 : addTwoToEachOfTwoOfCount<true, false, ontoZero> (firstDestinations, secondDestinations, count, a, b, numFrames);

        return b.firstIsMono ? addTwoToEachOfTwoOfCount<false, true, ontoZero> (firstDestinations, secondDestinations, count, a, b, numFrames)
                             : addTwoToEachOfTwoOfCount<false, false, ontoZero> (firstDestinations, secondDestinations, count, a, b, numFrames);
    }

    // The counterpart of addTwoToEachOfTwoOfCount for one pair of sources, with the same limit of
    // 1 to 4 buffers a list and the same false, with nothing written, beyond it.
    template <bool firstIsMono>
    bool addToEachOfTwoOfCount (float* const* firstDestinations, const float* first, float firstLevel,
                                float* const* secondDestinations, const float* second, float secondLevel, int count,
                                int numFrames) noexcept
    {
        // Holds the arguments the four cases share, in the kernel's parameter order, for
        // std::apply to unpack. A change to the parameters of addToEachOfTwoGroups has to be made
        // here too.
        auto const args = std::make_tuple (firstDestinations, first, firstLevel, secondDestinations, second, secondLevel,
                                           numFrames);

        switch (count)
        {
            case 1: std::apply (addToEachOfTwoGroups<1, firstIsMono>, args); return true;
            case 2: std::apply (addToEachOfTwoGroups<2, firstIsMono>, args); return true;
            case 3: std::apply (addToEachOfTwoGroups<3, firstIsMono>, args); return true;
            case 4: std::apply (addToEachOfTwoGroups<4, firstIsMono>, args); return true;
            default: return false;
        }
    }
#endif
} // namespace

namespace SampleLoops
{
    // Adds to what destination already holds, so that must be initialised. numFloats counts single
    // floats, not frames: a stereo block of 64 frames needs 128. Zero or less does nothing.
    void addScaled (float* destination, const float* source, float level, int numFloats) noexcept
    {
        int i = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const factor = _mm_set1_ps (level);

        OKARI_UNROLL_4
        for (; i + 4 <= numFloats; i += 4)
            _mm_storeu_ps (destination + i, _mm_add_ps (_mm_loadu_ps (destination + i), _mm_mul_ps (factor, _mm_loadu_ps (source + i))));
#endif

        for (; i < numFloats; ++i)
            destination[i] += level * source[i];
    }

    // numFrames counts the floats of mono, and stereo must hold twice as many. With level 0.5,
    // mono {2, 4} adds 1 to both sides of frame 0 and 2 to both sides of frame 1.
    void addMonoToStereo (float* stereo, const float* mono, float level, int numFrames) noexcept
    {
        int i = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const factor = _mm_set1_ps (level);

        OKARI_UNROLL_2
        for (; i + 4 <= numFrames; i += 4)
        {
            auto const v = _mm_mul_ps (_mm_loadu_ps (mono + i), factor);
            // The output moves twice as fast as the input, so the buffers must not overlap: the
            // first pass writes eight floats while just four of mono have been read.
            auto* out = stereo + 2 * i;
            _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), _mm_unpacklo_ps (v, v)));
            _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), _mm_unpackhi_ps (v, v)));
        }
#endif

        for (; i < numFrames; ++i)
        {
            auto const value = mono[i] * level;
            stereo[2 * i] += value;
            stereo[2 * i + 1] += value;
        }
    }

    // Does the work of addScaled for several destinations but multiplies once, however many there
    // are. The steps shrink from 32 floats to 16, 4 and 1: a block of 55 is done as 32 + 16 + 4 +
    // 3.
    void addScaledToEach (float* const* destinations, int numDestinations, const float* source, float level,
                          int numFloats) noexcept
    {
        // The 32-float loop walks the destinations until its pointer equals the end, so a negative
        // count would send it past the array. Returning here rules that out, and with no
        // destinations it also saves the multiplications.
        if (numDestinations <= 0)
            return;

        int i = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const factor = _mm_set1_ps (level);

        // Thirty-two products in registers, then added to every destination,
        // so each destination pays its pointer and loop once per 32 floats.
        for (; i + 32 <= numFloats; i += 32)
        {
            auto const* in = source + i;
            auto const p0 = _mm_mul_ps (factor, _mm_loadu_ps (in));
            auto const p1 = _mm_mul_ps (factor, _mm_loadu_ps (in + 4));
            auto const p2 = _mm_mul_ps (factor, _mm_loadu_ps (in + 8));
            auto const p3 = _mm_mul_ps (factor, _mm_loadu_ps (in + 12));
            auto const p4 = _mm_mul_ps (factor, _mm_loadu_ps (in + 16));
            auto const p5 = _mm_mul_ps (factor, _mm_loadu_ps (in + 20));
            auto const p6 = _mm_mul_ps (factor, _mm_loadu_ps (in + 24));
            auto const p7 = _mm_mul_ps (factor, _mm_loadu_ps (in + 28));
            auto const offset = static_cast<std::size_t> (i);

            for (auto* const* d = destinations; d != destinations + numDestinations; ++d)
            {
                auto* out = *d + offset;
                _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), p0));
                _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), p1));
                _mm_storeu_ps (out + 8, _mm_add_ps (_mm_loadu_ps (out + 8), p2));
                _mm_storeu_ps (out + 12, _mm_add_ps (_mm_loadu_ps (out + 12), p3));
                _mm_storeu_ps (out + 16, _mm_add_ps (_mm_loadu_ps (out + 16), p4));
                _mm_storeu_ps (out + 20, _mm_add_ps (_mm_loadu_ps (out + 20), p5));
                _mm_storeu_ps (out + 24, _mm_add_ps (_mm_loadu_ps (out + 24), p6));
                _mm_storeu_ps (out + 28, _mm_add_ps (_mm_loadu_ps (out + 28), p7));
            }
        }

        // Runs at most once, as the loop above leaves fewer than 32 floats; the four-float loop
        // after it then runs at most three times.
        for (; i + 16 <= numFloats; i += 16)
        {
            auto const a = _mm_mul_ps (factor, _mm_loadu_ps (source + i));
            auto const b = _mm_mul_ps (factor, _mm_loadu_ps (source + i + 4));
            auto const c = _mm_mul_ps (factor, _mm_loadu_ps (source + i + 8));
            auto const d = _mm_mul_ps (factor, _mm_loadu_ps (source + i + 12));

            for (int k = 0; k < numDestinations; ++k)
            {
                auto* out = destinations[k] + i;
                _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), a));
                _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), b));
                _mm_storeu_ps (out + 8, _mm_add_ps (_mm_loadu_ps (out + 8), c));
                _mm_storeu_ps (out + 12, _mm_add_ps (_mm_loadu_ps (out + 12), d));
            }
        }

        for (; i + 4 <= numFloats; i += 4)
        {
            auto const a = _mm_mul_ps (factor, _mm_loadu_ps (source + i));

            for (int k = 0; k < numDestinations; ++k)
                _mm_storeu_ps (destinations[k] + i, _mm_add_ps (_mm_loadu_ps (destinations[k] + i), a));
        }
#endif

        for (; i < numFloats; ++i)
        {
            // The product is formed once and shared, as in the vector loops. With SSE2 at most
            // three floats are left for this loop.
            auto const value = level * source[i];

            for (int k = 0; k < numDestinations; ++k)
                destinations[k][i] += value;
        }
    }

    // Does the work of addMonoToStereo for several stereo buffers, with one set of products for
    // all of them. The steps are counted in mono frames: 31 frames are done as 16 + 8 + 4 + 3.
    void addMonoToStereoToEach (float* const* stereos, int numDestinations, const float* mono, float level,
                                int numFrames) noexcept
    {
        // Needed for the same reason as in addScaledToEach: the loop over stereos below ends on
        // equality, which a negative count would miss.
        if (numDestinations <= 0)
            return;

        int i = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const factor = _mm_set1_ps (level);

        // Sixteen frames' 32 floats in registers, as in addScaledToEach.
        for (; i + 16 <= numFrames; i += 16)
        {
            auto const* in = mono + i;
            auto const v0 = _mm_mul_ps (_mm_loadu_ps (in), factor);
            auto const v1 = _mm_mul_ps (_mm_loadu_ps (in + 4), factor);
            auto const v2 = _mm_mul_ps (_mm_loadu_ps (in + 8), factor);
            auto const v3 = _mm_mul_ps (_mm_loadu_ps (in + 12), factor);
            // The registers a to h are in output order with two frames in each: a holds frames 0
            // and 1 of the sixteen, and h holds frames 14 and 15, which go to floats 28 to 31.
            auto const a = _mm_unpacklo_ps (v0, v0);
            auto const b = _mm_unpackhi_ps (v0, v0);
            auto const c = _mm_unpacklo_ps (v1, v1);
            auto const d = _mm_unpackhi_ps (v1, v1);
            auto const e = _mm_unpacklo_ps (v2, v2);
            auto const f = _mm_unpackhi_ps (v2, v2);
            auto const g = _mm_unpacklo_ps (v3, v3);
            auto const h = _mm_unpackhi_ps (v3, v3);
            auto const offset = 2 * static_cast<std::size_t> (i);

            for (auto* const* s = stereos; s != stereos + numDestinations; ++s)
            {
                auto* out = *s + offset;
                _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), a));
                _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), b));
                _mm_storeu_ps (out + 8, _mm_add_ps (_mm_loadu_ps (out + 8), c));
                _mm_storeu_ps (out + 12, _mm_add_ps (_mm_loadu_ps (out + 12), d));
                _mm_storeu_ps (out + 16, _mm_add_ps (_mm_loadu_ps (out + 16), e));
                _mm_storeu_ps (out + 20, _mm_add_ps (_mm_loadu_ps (out + 20), f));
                _mm_storeu_ps (out + 24, _mm_add_ps (_mm_loadu_ps (out + 24), g));
                _mm_storeu_ps (out + 28, _mm_add_ps (_mm_loadu_ps (out + 28), h));
            }
        }

        for (; i + 8 <= numFrames; i += 8)
        {
            auto const v = _mm_mul_ps (_mm_loadu_ps (mono + i), factor);
            auto const w = _mm_mul_ps (_mm_loadu_ps (mono + i + 4), factor);
            auto const a = _mm_unpacklo_ps (v, v);
            auto const b = _mm_unpackhi_ps (v, v);
            auto const c = _mm_unpacklo_ps (w, w);
            auto const d = _mm_unpackhi_ps (w, w);

            for (int k = 0; k < numDestinations; ++k)
            {
                auto* out = stereos[k] + 2 * i;
                _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), a));
                _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), b));
                _mm_storeu_ps (out + 8, _mm_add_ps (_mm_loadu_ps (out + 8), c));
                _mm_storeu_ps (out + 12, _mm_add_ps (_mm_loadu_ps (out + 12), d));
            }
        }

        for (; i + 4 <= numFrames; i += 4)
        {
            auto const v = _mm_mul_ps (_mm_loadu_ps (mono + i), factor);
            auto const a = _mm_unpacklo_ps (v, v);
            auto const b = _mm_unpackhi_ps (v, v);

            for (int k = 0; k < numDestinations; ++k)
            {
                auto* out = stereos[k] + 2 * i;
                _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), a));
                _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), b));
            }
        }
#endif

        for (; i < numFrames; ++i)
        {
            auto const value = mono[i] * level;

            for (int k = 0; k < numDestinations; ++k)
            {
                stereos[k][2 * i] += value;
                stereos[k][2 * i + 1] += value;
            }
        }
    }

    // True means that the whole block was added; false means that no buffer was touched and the
    // caller must add both sources by other means. It takes 1 to 4 entries in each list and a
    // positive multiple of four frames: 64 will do, while 62 or 0 gives false.
    bool addToEachOfTwo (float* const* firstDestinations, const float* first, float firstLevel, bool firstIsMono,
                         float* const* secondDestinations, const float* second, float secondLevel, int count,
                         int numFrames) noexcept
    {
#if OKARI_SAMPLE_LOOPS_SSE2
        if (numFrames <= 0 || numFrames % 4 != 0)
            return false;

        return firstIsMono ? addToEachOfTwoOfCount<true> (firstDestinations, first, firstLevel, secondDestinations, second,
                                                          secondLevel, count, numFrames)
                           : addToEachOfTwoOfCount<false> (firstDestinations, first, firstLevel, secondDestinations,
                                                           second, secondLevel, count, numFrames);
#else
        // Uses up the parameters, which are not needed here: without SSE2 each call returns false
        // and the caller's own path does the adding.
        [] (auto&&...) {}(firstDestinations, first, firstLevel, firstIsMono, secondDestinations, second, secondLevel,
                          count, numFrames);
        return false;
#endif
    }

    // Takes two channels in one pass, so a buffer is loaded and stored once for both. The first
    // sources of a and b go to the first list, their second sources to the second. The limits are
    // those of addToEachOfTwo. When ontoZero is set and the result is false, the buffers have not
    // been cleared either.
    bool addTwoToEachOfTwo (float* const* firstDestinations, float* const* secondDestinations, int count,
                            const SendPair& a, const SendPair& b, int numFrames, bool ontoZero) noexcept
    {
#if OKARI_SAMPLE_LOOPS_SSE2
        if (numFrames <= 0 || numFrames % 4 != 0)
            return false;

        return ontoZero ? addTwoToEachOfTwoOnto<true> (firstDestinations, secondDestinations, count, a, b, numFrames)
                        : addTwoToEachOfTwoOnto<false> (firstDestinations, secondDestinations, count, a, b, numFrames);
#else
        [] (auto&&...) {}(firstDestinations, secondDestinations, count, a, b, numFrames, ontoZero);
        return false;
#endif
    }

    // Gives what clearing destination and then adding the scaled source would, without reading the
    // old content, which may be uninitialised.
    void storeScaled (float* destination, const float* source, float level, int numFloats) noexcept
    {
        int i = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const factor = _mm_set1_ps (level);
        // Adding +0 changes just one value, -0, which becomes +0: a level of -1 times a sample of
        // 0 is -0, and a cleared buffer would end up with +0 after that addition. Dropping the
        // addition would let -0 through.
        auto const zero = _mm_setzero_ps();

        OKARI_UNROLL_4
        for (; i + 4 <= numFloats; i += 4)
            _mm_storeu_ps (destination + i, _mm_add_ps (zero, _mm_mul_ps (factor, _mm_loadu_ps (source + i))));
#endif

        for (; i < numFloats; ++i)
            destination[i] = 0.0f + level * source[i];
    }

    // Writes both sides of each frame: the chosen one gets the scaled sample and the other gets
    // zero. side must be 0 for the first float of a frame or 1 for the second, as the scalar loop
    // uses it as an index.
    void storeScaledToSide (float* stereo, int side, const float* mono, float factor, int numFrames) noexcept
    {
        int j = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const f = _mm_set1_ps (factor);
        auto const zero = _mm_setzero_ps();

        OKARI_UNROLL_2
        for (; j + 4 <= numFrames; j += 4)
        {
            auto const v = _mm_add_ps (zero, _mm_mul_ps (f, _mm_loadu_ps (mono + j)));
            // Interleaves the products with zeros: v = {1, 2, 3, 4} gives low = {1, 0, 2, 0} for
            // side 0 and {0, 1, 0, 2} for side 1, and high carries 3 and 4 likewise.
            auto const low = side == 0 ? _mm_unpacklo_ps (v, zero) : _mm_unpacklo_ps (zero, v);
            auto const high = side == 0 ? _mm_unpackhi_ps (v, zero) : _mm_unpackhi_ps (zero, v);
            _mm_storeu_ps (stereo + 2 * j, low);
            _mm_storeu_ps (stereo + 2 * j + 4, high);
        }
#endif

        for (; j < numFrames; ++j)
        {
            stereo[2 * j + side] = 0.0f + factor * mono[j];
            // 1 - side is the other float of the frame: with j = 3 and side 1, the sample goes to
            // float 7 and the zero to float 6.
            stereo[2 * j + 1 - side] = 0.0f;
        }
    }

    // Replaces the stereo block with two mono sources, each scaled by its own factor. In one pass
    // it does what storeScaledToSide for one side and addScaledToSide for the other would do in
    // two.
    void storeScaledToBothSides (float* stereo, const float* left, float leftFactor, const float* right,
                                 float rightFactor, int numFrames) noexcept
    {
        int j = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const fl = _mm_set1_ps (leftFactor);
        auto const fr = _mm_set1_ps (rightFactor);
        auto const zero = _mm_setzero_ps();

        OKARI_UNROLL_2
        for (; j + 4 <= numFrames; j += 4)
        {
            auto const l = _mm_add_ps (zero, _mm_mul_ps (fl, _mm_loadu_ps (left + j)));
            auto const r = _mm_add_ps (zero, _mm_mul_ps (fr, _mm_loadu_ps (right + j)));
            // Interleaving l and r gives l0, r0, l1, r1 here and l2, r2, l3, r3 in the next store,
            // which is the order of the stereo buffer.
            _mm_storeu_ps (stereo + 2 * j, _mm_unpacklo_ps (l, r));
            _mm_storeu_ps (stereo + 2 * j + 4, _mm_unpackhi_ps (l, r));
        }
#endif

        for (; j < numFrames; ++j)
        {
            stereo[2 * j] = 0.0f + leftFactor * left[j];
            stereo[2 * j + 1] = 0.0f + rightFactor * right[j];
        }
    }

    // Picks one side out of a stereo buffer and adds it to mono. numFrames is the length of mono,
    // and stereo must hold twice as many floats; side must be 0 or 1.
    void addScaledFromSide (float* mono, const float* stereo, int side, float factor, int numFrames) noexcept
    {
        int j = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const f = _mm_set1_ps (factor);

        // Four frames from two loads, their side's floats picked out.
        OKARI_UNROLL_2
        for (; j + 4 <= numFrames; j += 4)
        {
            auto const a = _mm_loadu_ps (stereo + 2 * j);
            auto const b = _mm_loadu_ps (stereo + 2 * j + 4);
            // With a = {L0, R0, L1, R1} and b = {L2, R2, L3, R3}, the mask (2, 0, 2, 0) takes the
            // even places, L0 to L3, and (3, 1, 3, 1) the odd ones, R0 to R3.
            auto const x = side == 0 ? _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)) : _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
            _mm_storeu_ps (mono + j, _mm_add_ps (_mm_loadu_ps (mono + j), _mm_mul_ps (f, x)));
        }
#endif

        for (; j < numFrames; ++j)
            mono[j] += factor * stereo[2 * j + side];
    }

    // The overwriting form of addScaledFromSide: mono need not be initialised, and the added zero
    // turns -0 into +0 as in storeScaled.
    void storeScaledFromSide (float* mono, const float* stereo, int side, float factor, int numFrames) noexcept
    {
        int j = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const f = _mm_set1_ps (factor);
        auto const zero = _mm_setzero_ps();

        OKARI_UNROLL_2
        for (; j + 4 <= numFrames; j += 4)
        {
            auto const a = _mm_loadu_ps (stereo + 2 * j);
            auto const b = _mm_loadu_ps (stereo + 2 * j + 4);
            auto const x = side == 0 ? _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)) : _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
            _mm_storeu_ps (mono + j, _mm_add_ps (zero, _mm_mul_ps (f, x)));
        }
#endif

        for (; j < numFrames; ++j)
            mono[j] = 0.0f + factor * stereo[2 * j + side];
    }

    // Adds to one side and keeps the value of the other. The vector loop still loads and stores
    // both sides, so no other thread may write the other side at the same time, though its value
    // does not change.
    void addScaledToSide (float* stereo, int side, const float* mono, float factor, int numFrames) noexcept
    {
        int j = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        // The other side gets -0, which leaves every float as it was, -0 and
        // NaN included (+0 would turn -0 into +0).
        auto const f = _mm_set1_ps (factor);
        auto const untouched = _mm_set1_ps (-0.0f);

        OKARI_UNROLL_2
        for (; j + 4 <= numFrames; j += 4)
        {
            auto const v = _mm_mul_ps (f, _mm_loadu_ps (mono + j));
            auto const low = side == 0 ? _mm_unpacklo_ps (v, untouched) : _mm_unpacklo_ps (untouched, v);
            auto const high = side == 0 ? _mm_unpackhi_ps (v, untouched) : _mm_unpackhi_ps (untouched, v);
            auto* out = stereo + 2 * j;
            _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), low));
            _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), high));
        }
#endif

        // Touches the chosen side alone, so the other needs no -0 here.
        for (; j < numFrames; ++j)
            stereo[2 * j + side] += factor * mono[j];
    }

    // Overwrites stereo with the mono source at one gain and a level for each side: a sample of
    // 0.5 with gain 2, left 1 and right 0.25 becomes the frame {1, 0.25}. The two buffers must not
    // overlap, as the output outruns the input.
    void gainAndPan (float* stereo, const float* mono, float gain, float left, float right, int numFrames) noexcept
    {
        int i = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const g = _mm_set1_ps (gain);
        auto const sides = _mm_setr_ps (left, right, left, right);

        OKARI_UNROLL_2
        for (; i + 4 <= numFrames; i += 4)
        {
            auto const v = _mm_mul_ps (_mm_loadu_ps (mono + i), g);
            _mm_storeu_ps (stereo + 2 * i, _mm_mul_ps (sides, _mm_unpacklo_ps (v, v)));
            _mm_storeu_ps (stereo + 2 * i + 4, _mm_mul_ps (sides, _mm_unpackhi_ps (v, v)));
        }
#endif

        for (; i < numFrames; ++i)
        {
            auto const x = mono[i];
            // The gain is applied before the side level, as in the vector loop; multiplying the
            // two factors together first could round differently.
            stereo[2 * i] = left * (x * gain);
            stereo[2 * i + 1] = right * (x * gain);
        }
    }

    // The stereo counterpart of gainAndPan: both sides get the gain and then their own level. out
    // may be the same buffer as in, as each step reads its floats before it writes the same
    // places.
    void gainAndBalance (float* out, const float* in, float gain, float left, float right, int numFrames) noexcept
    {
        int i = 0;

#if OKARI_SAMPLE_LOOPS_SSE2
        auto const g = _mm_set1_ps (gain);
        auto const sides = _mm_setr_ps (left, right, left, right);

        OKARI_UNROLL_2
        for (; i + 4 <= 2 * numFrames; i += 4)
            _mm_storeu_ps (out + i, _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (in + i), g), sides));
#endif

        // i counts floats here, and the vector loop moves it by whole frames, so it stays even and
        // in[i] is a left sample. Five frames are ten floats: eight go through the vector loop and
        // the last frame comes here.
        for (; i < 2 * numFrames; i += 2)
        {
            out[i] = (in[i] * gain) * left;
            out[i + 1] = (in[i + 1] * gain) * right;
        }
    }

    // Adds the inputs to what destination holds and skips null entries. A null costs speed, not
    // correctness, as the groups around it are broken into smaller ones.
    void addInputs (float* destination, const float* const* inputs, int numInputs, int numFloats) noexcept
    {
        // n is the first input not yet added and is handed from loop to loop. A null among the
        // next eight ends the loop of eights for good: with 16 inputs and a null at 2, inputs 0 to
        // 3 go one by one and the other twelve in three groups of four.
        int n = 0;

        // Eight, then four inputs per pass over the destination, each float
        // still summed in input order.
        for (; n + 8 <= numInputs && noneNull (inputs + n, 8); n += 8)
            addInputGroup<8, false> (destination, inputs + n, numFloats);

        for (; n + 4 <= numInputs; n += 4)
        {
            if (noneNull (inputs + n, 4))
            {
                addInputGroup<4, false> (destination, inputs + n, numFloats);
                continue;
            }

            // A group with a null in it falls back to one pass per input, still in input order. A
            // level of 1 leaves the samples as they are, so addScaled serves as a plain addition.
            for (int k = n; k < n + 4; ++k)
                if (inputs[k] != nullptr)
                    addScaled (destination, inputs[k], 1.0f, numFloats);
        }

        // At most three inputs are left here, each added in a pass of its own unless it is null.
        for (; n < numInputs; ++n)
            if (auto const* input = inputs[n])
                for (int i = 0; i < numFloats; ++i)
                    destination[i] += input[i];
    }

    // Sets destination to the sum of the inputs that are not null, whatever it held before. With
    // no inputs, or with nulls alone, it comes out as zeros.
    void sumInputs (float* destination, const float* const* inputs, int numInputs, int numFloats) noexcept
    {
        // The first inputs summed onto a zero in registers: the cleared
        // destination is neither stored nor read back.
        if (numInputs >= 8 && noneNull (inputs, 8))
        {
            addInputGroup<8, true> (destination, inputs, numFloats);
            // Just the first group may start from zero; the rest has to add to the sums it stored.
            // With 13 inputs, eight are stored here, then addInputs takes four together and the
            // last one alone.
            addInputs (destination, inputs + 8, numInputs - 8, numFloats);
        }
        else if (numInputs >= 4 && noneNull (inputs, 4))
        {
            // Also taken with eight inputs or more when a null sits among the second four: the
            // first four are then still summed from zero.
            addInputGroup<4, true> (destination, inputs, numFloats);
            addInputs (destination, inputs + 4, numInputs - 4, numFloats);
        }
        else
        {
            // A null among the first four, or fewer than four inputs, leaves no group to start
            // from, so the buffer is cleared first. std::max keeps a negative numFloats from
            // putting the end of the range before its beginning.
            std::fill (destination, destination + std::max (0, numFloats), 0.0f);
            addInputs (destination, inputs, numInputs, numFloats);
        }
    }
} // namespace SampleLoops
