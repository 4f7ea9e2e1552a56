#include "engine/AudioCallbackProcessor.h"

#include "engine/AudioCallbackSteps.h"
#include "engine/RuntimeState.h"

#include <limits>

// The device's levels: hardware inputs and outputs and DAW Returns, taken
// from a reader's meter or a tap's pass where one already holds them.
namespace
{
    /** Hardware meters get the block peak of channel i, for i below both
        counts; a null channel is skipped. A channel flagged as not written is
        silent, one written by a tap has its peak in tapPeaks. */
    void writeHardwarePeaks (const std::vector<std::unique_ptr<MeterState>>& meters, const float* const* channels,
                             int numChannels, int numSamples, const std::vector<unsigned char>* written,
                             const std::vector<float>* tapPeaks) noexcept
    {
        if (channels == nullptr)
            return;

        auto const count = std::min ((std::size_t)std::max (numChannels, 0), meters.size());
        auto const* const meterList = meters.data(); // held: the stores could otherwise be taken to move it
        AudioCallbackSteps::WrittenFlags const flags (written, tapPeaks, count);

        for (std::size_t i = 0; i < count; ++i)
            if (auto* const meter = meterList[i].get(); meter != nullptr && channels[i] != nullptr)
                meter->peakDb.store (meter->convertPeakDb (flags.peakOf (channels[i], numSamples, i)),
                                     std::memory_order_relaxed);
    }
} // namespace

inline float AudioCallbackProcessor::readLevelOf (std::size_t slot, const float* source, bool readersUsable) const noexcept
{
    if (! readersUsable || slot >= sourceReaders.size())
        return std::numeric_limits<float>::quiet_NaN();

    return levelFrom (sourceReaders[slot], source);
}

inline float AudioCallbackProcessor::levelFrom (const SourceReader& reader, const float* source) noexcept
{
    // The meter closed on 0 + 1 × the source: the source's own peak, its
    // blocks starting from zero as every block closes it.
    return reader.unitySource != nullptr && reader.unitySource == source && *reader.roadsTaken
               ? reader.meter->peakDb.load (std::memory_order_relaxed)
               : std::numeric_limits<float>::quiet_NaN();
}

void AudioCallbackProcessor::meterHardwareInputs (const float* const* inputs, int numInputs, int numSamples,
                                                  bool readersUsable) noexcept
{
    auto* const state = getRuntimeState();

    if (state == nullptr || ! state->hardwareMeters.active || inputs == nullptr)
        return;

    auto const& meters = state->hardwareMeters.inputMeters;
    auto const count = std::min ((std::size_t)std::max (numInputs, 0), meters.size());
    // The inputs whose readers may know their level: the slots are the first
    // of the readers.
    auto const read = readersUsable ? std::min ({ count, (std::size_t)readHardwareSlots, sourceReaders.size() }) : 0;
    // Held here: the meters' stores could otherwise be taken to move the lists.
    auto const* const meterList = meters.data();
    auto const* const readers = sourceReaders.data();

    for (std::size_t i = 0; i < count; ++i)
    {
        auto* const meter = meterList[i].get();

        if (inputs[i] == nullptr || meter == nullptr)
            continue;

        if (auto const known = i < read ? levelFrom (readers[i], inputs[i]) : std::numeric_limits<float>::quiet_NaN();
            known == known)
            meter->peakDb.store (known, std::memory_order_relaxed);
        else
            meter->peakDb.store (meter->convertPeakDb (MeterAccumulation::blockPeak (inputs[i], numSamples)),
                                 std::memory_order_relaxed);
    }
}

void AudioCallbackProcessor::meterHardwareOutputs (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    if (auto* const state = getRuntimeState(); state != nullptr && state->hardwareMeters.active)
        writeHardwarePeaks (state->hardwareMeters.outputMeters, outputs, numOutputs, numSamples,
                            outputsTracked ? &hardwareOutputWritten : nullptr, &hardwareOutputPeaks);
}

void AudioCallbackProcessor::meterDawReturns (int numSamples, bool readersUsable) noexcept
{
    auto* const state = getRuntimeState();

    if (state == nullptr)
        return;

    for (std::size_t k = 0; k < state->dawReturnBuffers.size(); ++k)
    {
        auto* const meter = AudioCallbackSteps::meterAt (state->dawMeters.outputMeters, k);
        auto const level = readLevelOf ((std::size_t)readHardwareSlots + k, state->dawReturnBuffers[k], readersUsable);

        if (level == level)
            AudioCallbackSteps::writeDawLevel (meter, level);
        else
            AudioCallbackSteps::writeDawPeak (meter, MeterAccumulation::blockPeak (state->dawReturnBuffers[k], numSamples));
    }
}
