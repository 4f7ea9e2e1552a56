#pragma once

#include "platform/Asio.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

/**
    A small ASIO host standing in for a DAW. It opens a registered driver by
    name through COM and drives it in the published order (init,
    getChannels, getBufferSize, canSampleRate/setSampleRate, getChannelInfo,
    createBuffers, getLatencies, start ... stop, disposeBuffers, Release),
    plays a known signal on its outputs, checks or records what arrives on
    its inputs, and counts switches, dropped and repeated blocks from the
    sample positions the driver reports.
*/
class AsioTestHost
{
public:
    struct Options
    {
        std::string driverName;
        double sampleRate = 0.0; // 0: the driver's current rate
        int bufferSize = 0;      // 0: the driver's preferred size
        int numInputs = -1;      // channels to open from the first; -1: all
        int numOutputs = -1;
        std::uint64_t blocks = 0;                  // stop after this many switches...
        double seconds = 0.0;                      // ...or after this long on the interface's clock (one must be set)
        std::map<int, std::string> outputSignals;  // by output channel; others get defaultOutputSignal
        std::map<int, std::string> expectedInputs; // input channel -> signal it must carry, checked sample by sample
        bool recordInputs = false;                 // keep every input sample (needs blocks or seconds)
        bool followResets = false;                 // when the driver asks, open it again and rebuild the stream at its new size and rate, as DAWs do
        const std::atomic<bool>* ended = nullptr;  // once it reads true, the stream ends blocksAfterEnd switches later (or sooner, as set above)
        std::uint64_t blocksAfterEnd = 0;
    };

    struct Report
    {
        bool success = false;
        std::string error;

        std::string driverName;
        long driverVersion = 0;
        int totalInputs = 0, totalOutputs = 0;
        int activeInputs = 0, activeOutputs = 0;
        std::vector<std::string> inputNames, outputNames; // of the active channels
        double sampleRate = 0.0;
        int bufferSize = 0;
        long minBufferSize = 0, maxBufferSize = 0, preferredBufferSize = 0, granularity = 0;
        long inputLatency = 0, outputLatency = 0;

        std::uint64_t switches = 0;
        std::uint64_t droppedBlocks = 0;  // blocks the sample position skipped
        std::uint64_t repeatedBlocks = 0; // switches that did not advance the position
        std::uint64_t halfErrors = 0;     // a switch that did not alternate the buffer half
        std::uint64_t firstSamplePosition = 0;
        bool usedTimeInfo = false;
        bool calledOutputReady = false;
        std::uint64_t inputMismatches = 0; // samples that differed from expectedInputs
        int resetRequests = 0;
        int latencyChanges = 0;
        int sampleRateChanges = 0;
        double reportedSampleRate = 0.0; // the last rate sampleRateDidChange gave
        int rebuilds = 0;                // streams rebuilt after a reset request (followResets)
        std::string formats;             // each stream's rate and buffer size, "48000/256 -> 44100/256"
        int rateFlags = 0;               // switches whose time info flagged a new sample rate
        double timeInfoRate = 0.0;       // the rate the last switch's time info gave
        bool libraryUnloaded = false;    // after the release, COM let the driver's library go

        /** Every sample of each active input when recordInputs was set. */
        std::vector<std::vector<float>> inputs;
    };

    /** The signal played on an output nobody configured: a ramp whose
        period tells the channels apart. */
    static std::string defaultOutputSignal (int channel);

    /** The registered drivers' names. */
    static std::vector<std::string> listDrivers();

    AsioTestHost() = default;
    ~AsioTestHost();

    Report run (const Options& options);

    // Called by the driver through the callback slots.
    void asioBufferSwitch (LONG index, ASIOBool directProcess) noexcept;
    ASIOTime* asioBufferSwitchTimeInfo (ASIOTime* time, LONG index, ASIOBool directProcess) noexcept;
    void asioSampleRateDidChange (ASIOSampleRate rate) noexcept;
    LONG asioMessage (LONG selector, LONG value, void* message, double* opt) noexcept;

    static constexpr LONG engineVersion = 2;

private:
    bool stream (const Options& options, Report& report);
    std::string failure (const std::string& operation, ASIOError error);
    /** Creates the driver of classId and initialises it; false with the error in report. */
    bool createAndInit (const Options& options, Report& report);
    bool rebuild (std::vector<ASIOBufferInfo>& infos, ASIOCallbacks& callbacks, const Options& options, Report& report);
    /** The outputs' and checked inputs' signals at the report's sample rate;
        false with the error in report. */
    bool makeSignals (const Options& options, Report& report);
    void bindBuffers (const std::vector<ASIOBufferInfo>& infos);
    void processBlock (LONG index, bool positionValid, std::uint64_t position) noexcept;

    struct Channel
    {
        int number = 0;
        void* buffers[2]{};
        TestSignal signal;
        bool checked = false;
        std::vector<float>* recording = nullptr;
    };

    IASIO* driver = nullptr;
    CLSID classId{};
    Report* report = nullptr;
    std::vector<Channel> inputs, outputs;
    std::vector<float> expected;
    int bufferSize = 0;
    std::atomic<std::uint64_t> targetBlocks{ 0 }; // read by the driver's thread while the stream may be cut short
    std::uint64_t hostPosition = 0;
    std::uint64_t previousPosition = 0;
    LONG previousIndex = -1;
    bool wantsOutputReady = false;
    std::atomic<std::uint64_t> switches{ 0 };
    std::atomic<bool> restarted{ false }; // the next switch starts a rebuilt stream: its position is not compared
    std::atomic<int> rateFlags{ 0 };
    std::atomic<double> timeInfoRate{ 0.0 };
    std::atomic<int> resetRequests{ 0 };
    std::atomic<int> latencyChanges{ 0 };
    std::atomic<int> sampleRateChanges{ 0 };
    std::atomic<double> reportedSampleRate{ 0.0 };

    AsioTestHost (const AsioTestHost&) = delete;
    AsioTestHost& operator= (const AsioTestHost&) = delete;
};
