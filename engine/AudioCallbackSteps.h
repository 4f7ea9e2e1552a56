#pragma once

#include "engine/AudioCallbackProcessor.h"
#include "engine/MeterAccumulation.h"
#include "engine/RuntimeSnapshot.h"

#include <algorithm>
#include <memory>
#include <vector>

// What the callback's block steps share: silencing buffers, the written
// flags of its outputs and DAW Sends, and writing the device's levels. Not an
// API: only the AudioCallbackProcessor sources include it.
namespace AudioCallbackSteps
{
    // An output or DAW Send flag: written by its bus tap, whose pass found its peak.
    constexpr unsigned char writtenByTap = 2;

    inline void silence (float* const* outputs, int numOutputs, int numSamples) noexcept
    {
        if (outputs == nullptr || numSamples <= 0)
            return;

        for (int i = 0; i < numOutputs; ++i)
            if (outputs[i] != nullptr)
                std::fill (outputs[i], outputs[i] + numSamples, 0.0f);
    }

    inline void zero (float* buffer, int numFloats) noexcept
    {
        if (buffer != nullptr && numFloats > 0)
            std::fill (buffer, buffer + numFloats, 0.0f);
    }

    inline MeterState* meterAt (const std::vector<std::unique_ptr<MeterState>>& meters, std::size_t index) noexcept
    {
        return index < meters.size() ? meters[index].get() : nullptr;
    }

    /** The flags and the taps' peaks of count channels: null where not at
        hand for every one of them. */
    struct WrittenFlags
    {
        WrittenFlags (const std::vector<unsigned char>* written, const std::vector<float>* tapPeaks,
                      std::size_t count) noexcept
            : flags (written != nullptr && written->size() >= count ? written->data() : nullptr)
            , peaks (tapPeaks != nullptr && tapPeaks->size() >= count ? tapPeaks->data() : nullptr)
        {
        }

        /** Channel i's block peak: silent when flagged as not written (0),
            its tap's when written by one, else read. */
        float peakOf (const float* channel, int numSamples, std::size_t i) const noexcept
        {
            if (flags != nullptr && flags[i] == 0)
                return 0.0f;

            if (flags != nullptr && flags[i] == writtenByTap && peaks != nullptr)
                return peaks[i];

            return MeterAccumulation::blockPeak (channel, numSamples);
        }

        const unsigned char* flags;
        const float* peaks;
    };

    /** DAW meters show the block peak as both peak and RMS; their hold is left alone. */
    inline void writeDawLevel (MeterState* meter, float levelDb) noexcept
    {
        if (meter != nullptr)
        {
            meter->peakDb.store (levelDb, std::memory_order_relaxed);
            meter->rmsDb.store (levelDb, std::memory_order_relaxed);
        }
    }

    /** writeDawLevel of a linear block peak, converted only when it changed. */
    inline void writeDawPeak (MeterState* meter, float peak) noexcept
    {
        if (meter != nullptr)
            writeDawLevel (meter, meter->convertPeakDb (peak));
    }
} // namespace AudioCallbackSteps

// Inlined: the block asks it before each of its route passes.
inline bool AudioCallbackProcessor::routesResolvedFor (const RuntimeSnapshot& snapshot) const noexcept
{
    return resolvedSnapshot == &snapshot && resolvedGeneration == snapshot.generation
           && resolvedRouteCount == snapshot.connections.size();
}
