#pragma once

#include "platform/Asio.h"
#include "platform/ComRefCount.h"
#include "tools/SimulatedInterface/OutputCapture.h"
#include "tools/SimulatedInterface/SimulatedInterfaceSettings.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
    The simulated interface's driver object: an ASIO driver standing in for
    audio hardware and its vendor's driver. A clock thread plays the
    hardware: it fills the input half of the double buffer from each input's
    test signal, calls the host's buffer switch, and captures what the host
    left in the output half. In real-time mode it does so once per buffer
    period on absolute deadlines; in test mode as fast as the host returns.

    The host's calls arrive on its own threads and are serialised by a mutex
    the clock thread never takes; the clock thread reads only what cannot
    change while it runs (buffers, signals, sizes) plus a few atomics.
*/
class SimulatedAsioDriver final : public IASIO
{
public:
    static const CLSID classId;
    static constexpr const char* driverName = "Simulated Interface";
    static constexpr LONG driverVersion = 1;

    /** Live driver objects and class factories of this library. */
    static std::atomic<int> objectCount;

    SimulatedAsioDriver();

    OKARI_IASIO_DRIVER_OPERATIONS

private:
    struct BufferRecord
    {
        bool isInput = false;
        int channel = 0;
        std::array<std::vector<float>, 2> halves;
    };

    ~SimulatedAsioDriver();

    bool isAllowedBufferSize (int size) const noexcept;
    void setError (const std::string& text);
    bool applySettings (const SimulatedInterfaceSettings& newSettings);
    bool isClockThread() const noexcept;
    void joinClockThread();
    void releaseBuffers();

    /** Sends a message to the host when it says it understands it. */
    LONG tellHost (LONG selector, LONG value);

    void runClock() noexcept;
    void switchBlock (int index, std::uint64_t position, std::uint64_t timeNs) noexcept;
    void publishPosition (std::uint64_t position, std::uint64_t timeNs) noexcept;

    ComRefCount refCount;
    std::mutex hostCallLock;
    std::string errorText;

    bool initialised = false;
    SimulatedInterfaceSettings settings;
    SimulatedInterfaceSettings pendingSettings;
    bool hasPendingSettings = false;
    double sampleRate = 48000.0;
    std::vector<TestSignal> inputSignals;
    std::atomic<LONG> inputLatency{ 0 };
    std::atomic<LONG> outputLatency{ 0 };

    std::vector<BufferRecord> records;
    std::vector<const BufferRecord*> outputRecordByChannel;
    std::vector<bool> inputActive;
    ASIOCallbacks hostCallbacks{};
    bool buffersCreated = false;
    bool hostWantsTimeInfo = false;
    int bufferSize = 0;

    OutputCapture capture;
    std::thread clockThread;
    std::atomic<std::thread::id> clockThreadId{};
    std::atomic<bool> running{ false };
    std::atomic<bool> stopRequested{ false };
    ASIOTime timeInfo{};

    // Sample position and its system time, published as one pair by a
    // sequence counter: odd while the clock thread is writing.
    std::atomic<std::uint64_t> positionSequence{ 0 };
    std::atomic<std::uint64_t> publishedPosition{ 0 };
    std::atomic<std::uint64_t> publishedTimeNs{ 0 };

    SimulatedAsioDriver (const SimulatedAsioDriver&) = delete;
    SimulatedAsioDriver& operator= (const SimulatedAsioDriver&) = delete;
};
