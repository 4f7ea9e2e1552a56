#pragma once

/**
    The sample loops the mixing spends its time in, four floats at a time
    where the processor allows it. Each computes exactly what its one-line
    description says, in that order of operations for every sample, so the
    results equal those of the plain loop bit for bit. Audio thread; nothing
    here allocates.
*/
namespace SampleLoops
{
    /** destination[i] += level × source[i] for numFloats floats. */
    void addScaled (float* destination, const float* source, float level, int numFloats) noexcept;

    /** With v = mono[i] × level: stereo[2i] += v and stereo[2i + 1] += v. */
    void addMonoToStereo (float* stereo, const float* mono, float level, int numFrames) noexcept;

    /** addScaled into each of numDestinations buffers, each product formed
        once for all of them. No destination may overlap the source. */
    void addScaledToEach (float* const* destinations, int numDestinations, const float* source, float level,
                          int numFloats) noexcept;

    /** addMonoToStereo into each of numDestinations stereo buffers, each
        product formed once for all of them. No destination may overlap the
        source. */
    void addMonoToStereoToEach (float* const* stereos, int numDestinations, const float* mono, float level,
                                int numFrames) noexcept;

    /** addMonoToStereoToEach (firstIsMono) or addScaledToEach of first at
        firstLevel into count buffers, and addScaledToEach of the stereo second
        at secondLevel into count others, in one pass over the block: each
        buffer gets exactly what its own call gives. Takes 1 to 4 buffers a
        source and a whole number of four frames; returns false, having done
        nothing, for any other. No buffer may overlap another or a source. */
    bool addToEachOfTwo (float* const* firstDestinations, const float* first, float firstLevel, bool firstIsMono,
                         float* const* secondDestinations, const float* second, float secondLevel, int count,
                         int numFrames) noexcept;

    /** The sources and levels of one channel's two groups of sends, as
        addToEachOfTwo takes them. */
    struct SendPair
    {
        const float* first = nullptr;
        float firstLevel = 0.0f;
        bool firstIsMono = false;
        const float* second = nullptr;
        float secondLevel = 0.0f;
    };

    /** addToEachOfTwo of channel a and then of channel b into the same
        buffers, in one pass over the block: each buffer gets a's product and
        then b's, exactly as the two calls in that order give it, and is read
        and written once a step instead of twice. Takes what addToEachOfTwo
        takes and returns false, having done nothing, for any other. With
        ontoZero the buffers are taken as +0 and not read: (0 + a) + b, what
        they would get cleared. */
    bool addTwoToEachOfTwo (float* const* firstDestinations, float* const* secondDestinations, int count,
                            const SendPair& a, const SendPair& b, int numFrames, bool ontoZero = false) noexcept;

    /** destination[i] = 0 + level × source[i]: what addScaled gives into a
        buffer of +0 (a -0 product becomes +0). */
    void storeScaled (float* destination, const float* source, float level, int numFloats) noexcept;

    /** stereo[2j + side] = 0 + factor × mono[j] and the other side +0: what
        addScaledToSide gives into a buffer of +0. */
    void storeScaledToSide (float* stereo, int side, const float* mono, float factor, int numFrames) noexcept;

    /** stereo[2j] = 0 + leftFactor × left[j] and stereo[2j + 1] = 0 + rightFactor
        × right[j]: what storeScaledToSide of one side and addScaledToSide of
        the other give. */
    void storeScaledToBothSides (float* stereo, const float* left, float leftFactor, const float* right,
                                 float rightFactor, int numFrames) noexcept;

    /** stereo[2j + side] += factor × mono[j]; the other side is left exactly as it was. */
    void addScaledToSide (float* stereo, int side, const float* mono, float factor, int numFrames) noexcept;

    /** mono[j] += factor × stereo[2j + side], side 0 or 1. */
    void addScaledFromSide (float* mono, const float* stereo, int side, float factor, int numFrames) noexcept;

    /** mono[j] = 0 + factor × stereo[2j + side]: what addScaledFromSide gives
        into a buffer of +0. */
    void storeScaledFromSide (float* mono, const float* stereo, int side, float factor, int numFrames) noexcept;

    /** With g = mono[i] × gain: stereo[2i] = left × g and stereo[2i + 1] = right × g. */
    void gainAndPan (float* stereo, const float* mono, float gain, float left, float right, int numFrames) noexcept;

    /** out[2i] = (in[2i] × gain) × left and out[2i + 1] = (in[2i + 1] × gain) × right. */
    void gainAndBalance (float* out, const float* in, float gain, float left, float right, int numFrames) noexcept;

    /** destination[i] += inputs[0][i], then += inputs[1][i], ... in input
        order; a null input is skipped. */
    void addInputs (float* destination, const float* const* inputs, int numInputs, int numFloats) noexcept;

    /** destination[i] = 0 + inputs[0][i] + inputs[1][i] + ... in input order
        (what clearing it and addInputs give, the 0 included, so a -0 sum
        stays +0); a null input is skipped. Does not read destination. */
    void sumInputs (float* destination, const float* const* inputs, int numInputs, int numFloats) noexcept;
} // namespace SampleLoops
