#pragma once

#include "tools/SimulatedInterface/TestSignal.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/**
    What the simulated interface looks like: channel counts, clock, buffer
    sizes, latencies, the signal on each input and where its outputs are
    captured. Read from a small "key = value" file (lines starting with '#'
    are comments) named by the environment variable SIMULATED_INTERFACE_CONFIG,
    else "SimulatedInterface/settings.conf" under the per-user configuration
    folder when that file exists; every key left out keeps its default.

    Keys: inputs, outputs (0..256), sampleRate (44100, 48000, 96000),
    bufferSize (the preferred size), minBufferSize, maxBufferSize (1..8192),
    inputLatency, outputLatency (samples), clock ("realtime": one block per
    period, on a thread at time-critical priority; "test": blocks as fast as
    the host returns, at normal priority), testBlocks (test
    clock only: stop switching after this many blocks, 0 = never), capture (a
    folder that receives one raw float file per output), input1..inputN (the
    signal of that input, see TestSignal).
*/
struct SimulatedInterfaceSettings
{
    enum class Clock
    {
        realTime,
        test
    };

    static constexpr const char* configVariable = "SIMULATED_INTERFACE_CONFIG";
    static constexpr int maxChannels = 256;
    static constexpr int maxBufferSizeLimit = 8192;

    int numInputs = 8;
    int numOutputs = 8;
    double sampleRate = 48000.0;
    int preferredBufferSize = 256;
    int minBufferSize = 32;
    int maxBufferSize = 2048;
    int inputLatency = 288;
    int outputLatency = 320;
    Clock clock = Clock::realTime;
    std::uint64_t testBlocks = 0;
    std::string captureFolder;
    std::map<int, std::string> inputSignalTexts; // by zero-based channel

    /** Where the settings came from, for messages; empty for the defaults. */
    std::string origin;

    static bool isSupportedSampleRate (double rate) noexcept;

    /** Reads the settings file as described above. */
    static bool load (SimulatedInterfaceSettings& result, std::string& error);

    static bool parse (const std::string& text, const std::string& origin, SimulatedInterfaceSettings& result, std::string& error);

    /** One signal per input for the given rate. */
    bool makeInputSignals (double rate, std::vector<TestSignal>& signals, std::string& error) const;

    /** The default settings file, whether or not it exists. */
    static std::string defaultFilePath();
};
