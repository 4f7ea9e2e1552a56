#pragma once

#include "engine/MixerRuntime.h"
#include "model/MeterState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

/** The meters of one group of inputs and outputs: the hardware channels, or
    the DAW Send (inputs) and DAW Return (outputs) channels. */
struct IoMeterSet
{
    /** The buffers of the block being processed; kept for the hardware only. */
    const float* const* inputBuffers = nullptr;
    float* const* outputBuffers = nullptr;

    bool active = false;
    std::vector<std::unique_ptr<MeterState>> inputMeters;
    std::vector<std::unique_ptr<MeterState>> outputMeters;
};

/**
    The mutable side of what the audio thread mixes from: one MixerRuntime per
    session mixer, the meters of the hardware and DAW channels, and every
    per-block buffer and lookup, all sized before audio runs so that the audio
    thread only reads the maps and writes into the buffers.
*/
struct RuntimeState
{
    RuntimeState() = default;

    IoMeterSet hardwareMeters;
    IoMeterSet dawMeters;

    /** Indexed like the session's mixer list, an entry for every entry. */
    std::vector<std::unique_ptr<MixerRuntime>> mixers;

    std::atomic<bool> isProcessing{ false };
    std::atomic<std::int32_t> errorCount{ 0 };

    std::int32_t maxBlockSize = 0;
    std::int32_t totalChannelCount = 0;

    std::vector<std::vector<float>> dawReturnStorage;
    std::vector<float*> dawReturnBuffers;
    std::unordered_map<std::string, float*> dawReturnBuffersById;

    std::vector<std::vector<float>> channelInputStorage;
    std::unordered_map<std::string, float*> channelInputBuffersById;

    std::vector<std::vector<float>> dawSendStorage;
    std::vector<float*> dawSendBuffers;

    /** Snapshot mixer indexes in the order the mixers are mixed. */
    std::vector<std::uint64_t> mixerOrder;
    std::unordered_map<std::string, std::size_t> channelMixerIndex;
    std::unordered_map<std::string, float*> busBuffersByMixerId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuntimeState)
};
