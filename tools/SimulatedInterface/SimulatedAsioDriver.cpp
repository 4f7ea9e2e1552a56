/*
 * Plays the part of an audio interface towards an ASIO host, with a thread in place of hardware.
 * The host calls init, createBuffers and start; from there runClock calls switchBlock for block
 * after block, which fills the inputs, lets the host compute and captures the outputs. Host calls
 * that change the configuration take hostCallLock, but the clock thread works without it, so the
 * settings, records and signals it uses must stay put until joinClockThread has ended it.
 * Positions cross between the threads through a sequence counter.
 */
#include "tools/SimulatedInterface/SimulatedAsioDriver.h"

#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// {12555C08-F0C6-4C96-A53E-B70832B5BD0A}
const CLSID SimulatedAsioDriver::classId = { 0x12555c08, 0xf0c6, 0x4c96, { 0xa5, 0x3e, 0xb7, 0x08, 0x32, 0xb5, 0xbd, 0x0a } };

std::atomic<int> SimulatedAsioDriver::objectCount{ 0 };

namespace
{
    constexpr std::size_t nameFieldSize = 32;
    constexpr std::size_t errorFieldSize = 124;

    // How far the real-time clock may fall behind (a stalled thread, a slow
    // host) and still deliver every block.
    constexpr std::uint64_t maxCatchUpNs = 500000000;

    std::uint64_t steadyNanoseconds() noexcept
    {
        return (std::uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds> (
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Cuts the text to fit and ends it with a zero: a 32-byte field keeps at most 31 bytes.
    // fieldSize must be at least 1, since 0 - 1 would wrap to a huge length.
    void copyText (char* destination, const std::string& text, std::size_t fieldSize)
    {
        const auto length = std::min (text.size(), fieldSize - 1);
        std::memcpy (destination, text.data(), length);
        destination[length] = 0;
    }

    bool isPowerOfTwo (int value) noexcept
    {
        // 64 & 63 is 0, but 96 & 95 is 64, so 96 fails. The test for a positive value keeps out 0,
        // which the bit test alone would accept.
        return value > 0 && (value & (value - 1)) == 0;
    }

    /** Nanoseconds from the stream's start to a sample position, exact for
        any run length (whole seconds are split off before the division). */
    std::uint64_t nanosecondsAt (std::uint64_t position, std::uint64_t rate) noexcept
    {
        // At 48000 Hz, position 96480 is 2 whole seconds and 480 samples: 2000000000 + 10000000
        // ns. Multiplying the whole position by a billion would overflow 64 bits on a long run.
        return (position / rate) * 1000000000ull + (position % rate) * 1000000000ull / rate;
    }

    // The sample rate and the latencies are left out: controlPanel compares them itself, because
    // each leads to a different message to the host.
    bool sameStructure (const SimulatedInterfaceSettings& a, const SimulatedInterfaceSettings& b)
    {
        return a.numInputs == b.numInputs && a.numOutputs == b.numOutputs
               && a.preferredBufferSize == b.preferredBufferSize && a.minBufferSize == b.minBufferSize
               && a.maxBufferSize == b.maxBufferSize && a.clock == b.clock && a.testBlocks == b.testBlocks
               && a.captureFolder == b.captureFolder && a.inputSignalTexts == b.inputSignalTexts;
    }
} // namespace

SimulatedAsioDriver::SimulatedAsioDriver()
{
    ++objectCount;
}

SimulatedAsioDriver::~SimulatedAsioDriver()
{
    // The stop flag must be up before the join, or the join would wait for a loop that never ends.
    // The buffers go after it, as the clock thread reads them.
    running = false;
    stopRequested = true;
    joinClockThread();
    releaseBuffers();
    --objectCount;
}

HRESULT SimulatedAsioDriver::QueryInterface (REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;

    // ASIO hosts ask for the driver's own class id as the interface id.
    if (riid == IID_IUnknown || riid == classId)
    {
        *object = static_cast<IASIO*> (this);
        AddRef();
        return S_OK;
    }

    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SimulatedAsioDriver::AddRef()
{
    return refCount.addRef();
}

ULONG SimulatedAsioDriver::Release()
{
    const auto remaining = refCount.release();

    if (remaining == 0)
        delete this;

    return remaining;
}

void SimulatedAsioDriver::setError (const std::string& text)
{
    errorText = text;
}

// Builds the signals in a local first, so a failure leaves the old settings, rate and signals in
// force and only sets the error text. The rate gets a copy of its own, which setSampleRate can
// change without touching settings. Must not run beside the clock thread.
bool SimulatedAsioDriver::applySettings (const SimulatedInterfaceSettings& newSettings)
{
    std::vector<TestSignal> signals;
    std::string error;

    // A signal file may have gone since the settings were read.
    if (! newSettings.makeInputSignals (newSettings.sampleRate, signals, error))
    {
        setError (error);
        return false;
    }

    settings = newSettings;
    sampleRate = newSettings.sampleRate;
    inputSignals = std::move (signals);
    inputLatency = newSettings.inputLatency;
    outputLatency = newSettings.outputLatency;
    return true;
}

ASIOBool SimulatedAsioDriver::init (void*)
{
    std::lock_guard<std::mutex> lock (hostCallLock);

    // A repeated init while buffers exist keeps the current settings, so the buffer size and
    // channel counts the host relies on do not move.
    if (buffersCreated)
        return ASIOTrue;

    joinClockThread();
    SimulatedInterfaceSettings loaded;
    std::string error;

    if (! SimulatedInterfaceSettings::load (loaded, error))
    {
        setError (error);
        initialised = false;
        return ASIOFalse;
    }

    initialised = applySettings (loaded);
    hasPendingSettings = false;
    return initialised ? ASIOTrue : ASIOFalse;
}

void SimulatedAsioDriver::getDriverName (char* name)
{
    copyText (name, driverName, nameFieldSize);
}

LONG SimulatedAsioDriver::getDriverVersion()
{
    return driverVersion;
}

void SimulatedAsioDriver::getErrorMessage (char* string)
{
    std::lock_guard<std::mutex> lock (hostCallLock);
    copyText (string, errorText, errorFieldSize);
}

ASIOError SimulatedAsioDriver::getChannels (LONG* numInputChannels, LONG* numOutputChannels)
{
    std::lock_guard<std::mutex> lock (hostCallLock);

    if (! initialised)
        return ASE_NotPresent;

    if (numInputChannels == nullptr || numOutputChannels == nullptr)
        return ASE_InvalidParameter;

    *numInputChannels = settings.numInputs;
    *numOutputChannels = settings.numOutputs;
    return ASE_OK;
}

ASIOError SimulatedAsioDriver::getLatencies (LONG* input, LONG* output)
{
    if (input == nullptr || output == nullptr)
        return ASE_InvalidParameter;

    *input = inputLatency;
    *output = outputLatency;
    return ASE_OK;
}

ASIOError SimulatedAsioDriver::getBufferSize (LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity)
{
    std::lock_guard<std::mutex> lock (hostCallLock);

    if (! initialised)
        return ASE_NotPresent;

    if (minSize == nullptr || maxSize == nullptr || preferredSize == nullptr || granularity == nullptr)
        return ASE_InvalidParameter;

    *minSize = settings.minBufferSize;
    *maxSize = settings.maxBufferSize;
    *preferredSize = settings.preferredBufferSize;
    // -1: powers of two between the limits (and the preferred size).
    *granularity = settings.minBufferSize == settings.maxBufferSize ? 0 : -1;
    return ASE_OK;
}

// With limits 64 and 1024 and a preferred size of 480, both 480 and 512 pass, while 96 is no power
// of two and 2048 is too large.
bool SimulatedAsioDriver::isAllowedBufferSize (int size) const noexcept
{
    return size >= settings.minBufferSize && size <= settings.maxBufferSize
           && (size == settings.preferredBufferSize || isPowerOfTwo (size));
}

ASIOError SimulatedAsioDriver::canSampleRate (ASIOSampleRate rate)
{
    return SimulatedInterfaceSettings::isSupportedSampleRate (rate) ? ASE_OK : ASE_NoClock;
}

ASIOError SimulatedAsioDriver::getSampleRate (ASIOSampleRate* rate)
{
    std::lock_guard<std::mutex> lock (hostCallLock);

    if (! initialised)
        return ASE_NotPresent;

    if (rate == nullptr)
        return ASE_InvalidParameter;

    *rate = sampleRate;
    return ASE_OK;
}

ASIOError SimulatedAsioDriver::setSampleRate (ASIOSampleRate rate)
{
    std::lock_guard<std::mutex> lock (hostCallLock);

    if (! initialised)
        return ASE_NotPresent;

    if (! SimulatedInterfaceSettings::isSupportedSampleRate (rate))
        return ASE_NoClock;

    // Comes before the streaming check, so asking for the current rate succeeds even while the
    // clock runs.
    if (rate == sampleRate)
        return ASE_OK;

    // The clock and the sine inputs follow the rate; neither may change
    // under a running clock thread.
    if (running)
    {
        setError ("The sample rate cannot change while the interface is streaming");
        return ASE_InvalidMode;
    }

    joinClockThread();
    std::vector<TestSignal> signals;
    std::string error;

    // The signals for the new rate are made before anything changes; on failure the old rate and
    // its signals stay paired.
    if (! settings.makeInputSignals (rate, signals, error))
    {
        setError (error);
        return ASE_NoClock;
    }

    sampleRate = rate;
    inputSignals = std::move (signals);
    return ASE_OK;
}

ASIOError SimulatedAsioDriver::getClockSources (ASIOClockSource* clocks, LONG* numSources)
{
    if (clocks == nullptr || numSources == nullptr || *numSources < 1)
        return ASE_InvalidParameter;

    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    copyText (clocks[0].name, "Internal", nameFieldSize);
    *numSources = 1;
    return ASE_OK;
}

ASIOError SimulatedAsioDriver::setClockSource (LONG reference)
{
    return reference == 0 ? ASE_OK : ASE_InvalidParameter;
}

ASIOError SimulatedAsioDriver::getSamplePosition (ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp)
{
    // Called from inside the buffer switch too, so it takes no lock.
    if (samplePosition == nullptr || timeStamp == nullptr)
        return ASE_InvalidParameter;

    if (! running)
        return ASE_SPNotAdvancing;

    std::uint64_t position = 0, timeNs = 0, before = 0;

    // An odd count means a write is under way, and a changed count means one came in between.
    // Either way the pair is read again, so a position never goes out with the time of another
    // block.
    do
    {
        before = positionSequence.load (std::memory_order_acquire);
        position = publishedPosition.load (std::memory_order_acquire);
        timeNs = publishedTimeNs.load (std::memory_order_acquire);
    } while ((before & 1) != 0 || positionSequence.load (std::memory_order_acquire) != before);

    *samplePosition = asioSamplesFromUint64 (position);
    *timeStamp = asioTimeStampFromUint64 (timeNs);
    return ASE_OK;
}

// The count goes from 4 to 5, the two values are stored, then it goes to 6. This needs one writer
// at a time: start publishes before it creates the clock thread, and from then on switchBlock
// does.
void SimulatedAsioDriver::publishPosition (std::uint64_t position, std::uint64_t timeNs) noexcept
{
    const auto sequence = positionSequence.load (std::memory_order_relaxed);
    positionSequence.store (sequence + 1, std::memory_order_release);
    // Keeps the two value stores from becoming visible ahead of the odd count.
    std::atomic_thread_fence (std::memory_order_release);
    publishedPosition.store (position, std::memory_order_release);
    publishedTimeNs.store (timeNs, std::memory_order_release);
    positionSequence.store (sequence + 2, std::memory_order_release);
}

ASIOError SimulatedAsioDriver::getChannelInfo (ASIOChannelInfo* info)
{
    std::lock_guard<std::mutex> lock (hostCallLock);

    if (! initialised)
        return ASE_NotPresent;

    if (info == nullptr)
        return ASE_InvalidParameter;

    const bool input = info->isInput != ASIOFalse;
    const auto count = input ? settings.numInputs : settings.numOutputs;

    if (info->channel < 0 || info->channel >= count)
        return ASE_InvalidParameter;

    const auto channel = (int)info->channel;
    bool active = false;

    for (const auto& record : records)
        active = active || (record.isInput == input && record.channel == channel);

    info->isActive = active ? ASIOTrue : ASIOFalse;
    info->channelGroup = 0;
    info->type = ASIOSTFloat32LSB;
    copyText (info->name, (input ? "Input " : "Output ") + std::to_string (channel + 1), nameFieldSize);
    return ASE_OK;
}

// Checks and builds the new set in made before swapping it in, so a refused request leaves earlier
// buffers and the host's pointers to them intact. Each channel gets two halves of size samples,
// which the clock hands over in turn.
ASIOError SimulatedAsioDriver::createBuffers (ASIOBufferInfo* bufferInfos, LONG numChannels, LONG size, ASIOCallbacks* callbacks)
{
    std::unique_lock<std::mutex> lock (hostCallLock);

    if (! initialised)
        return ASE_NotPresent;

    if (running)
    {
        setError ("Buffers cannot be created while the interface is streaming");
        return ASE_InvalidMode;
    }

    if (bufferInfos == nullptr || callbacks == nullptr || numChannels <= 0)
    {
        setError ("createBuffers needs buffer records and callbacks");
        return ASE_InvalidParameter;
    }

    // A stop from inside the buffer switch can leave the thread still finishing its last block
    // with the old records.
    joinClockThread();

    if (! isAllowedBufferSize ((int)size))
    {
        setError ("Unsupported buffer size " + std::to_string (size));
        return ASE_InvalidMode;
    }

    std::vector<BufferRecord> made ((std::size_t)numChannels);

    for (LONG i = 0; i < numChannels; ++i)
    {
        const auto& info = bufferInfos[i];
        auto& record = made[(std::size_t)i];
        record.isInput = info.isInput != ASIOFalse;
        record.channel = (int)info.channelNum;

        const auto count = record.isInput ? settings.numInputs : settings.numOutputs;

        if (record.channel < 0 || record.channel >= count)
        {
            setError (std::string ("No such ") + (record.isInput ? "input" : "output") + " channel: " + std::to_string (info.channelNum));
            return ASE_InvalidParameter;
        }

        for (LONG j = 0; j < i; ++j)
        {
            if (made[(std::size_t)j].isInput == record.isInput && made[(std::size_t)j].channel == record.channel)
            {
                setError ("A channel was asked for twice: " + std::to_string (info.channelNum));
                return ASE_InvalidParameter;
            }
        }

        for (auto& half : record.halves)
            half.assign ((std::size_t)size, 0.0f);
    }

    // Runs before the new values are stored, since it also clears the callbacks and the buffer
    // size.
    releaseBuffers();
    records = std::move (made);
    // A null entry marks an output the host did not ask for; switchBlock captures silence for it.
    outputRecordByChannel.assign ((std::size_t)settings.numOutputs, nullptr);

    for (LONG i = 0; i < numChannels; ++i)
    {
        auto& record = records[(std::size_t)i];
        bufferInfos[i].buffers[0] = record.halves[0].data();
        bufferInfos[i].buffers[1] = record.halves[1].data();

        if (! record.isInput)
            outputRecordByChannel[(std::size_t)record.channel] = &record;
    }

    hostCallbacks = *callbacks;
    bufferSize = (int)size;
    buffersCreated = true;
    timeInfo = {};
    // The host may answer the message with calls that take hostCallLock, which would deadlock if
    // it were still held.
    lock.unlock();

    // A host that understands time info gets bufferSwitchTimeInfo.
    const bool wantsTimeInfo = hostCallbacks.bufferSwitchTimeInfo != nullptr
                               && tellHost (kAsioSupportsTimeInfo, 0) == 1;

    lock.lock();
    hostWantsTimeInfo = wantsTimeInfo;
    return ASE_OK;
}

// Makes the buffer pointers given to the host invalid. Callers join the clock thread first, since
// it reads the records and callbacks without a lock.
void SimulatedAsioDriver::releaseBuffers()
{
    records.clear();
    outputRecordByChannel.clear();
    hostCallbacks = {};
    buffersCreated = false;
    hostWantsTimeInfo = false;
    bufferSize = 0;
}

ASIOError SimulatedAsioDriver::disposeBuffers()
{
    std::lock_guard<std::mutex> lock (hostCallLock);

    if (running)
    {
        setError ("Buffers cannot be disposed of while the interface is streaming");
        return ASE_InvalidMode;
    }

    joinClockThread();

    if (! buffersCreated)
        return ASE_InvalidMode;

    releaseBuffers();

    // Settings that controlPanel could not apply under live buffers take effect now. If their
    // signals cannot be made, initialised turns false, while the disposal itself still succeeds.
    if (hasPendingSettings)
    {
        initialised = applySettings (pendingSettings);
        hasPendingSettings = false;
    }

    return ASE_OK;
}

ASIOError SimulatedAsioDriver::start()
{
    std::lock_guard<std::mutex> lock (hostCallLock);

    if (! buffersCreated)
    {
        setError ("start needs buffers: call createBuffers first");
        return ASE_InvalidMode;
    }

    if (running)
        return ASE_OK;

    joinClockThread();

    // Opened while no clock thread exists; once started, that thread alone writes to the capture
    // and closes it when runClock ends. bufferSize is the largest block written, so it also sizes
    // the silence.
    if (! settings.captureFolder.empty())
    {
        std::string error;

        if (! capture.open (settings.captureFolder, settings.numOutputs, bufferSize, error))
        {
            setError (error);
            return ASE_HWMalfunction;
        }
    }

    // Both flags are set before the thread exists: a stop flag left from the last run would end
    // the loop at once.
    stopRequested = false;
    running = true;
    publishPosition (0, steadyNanoseconds());

    try
    {
        clockThread = std::thread ([this]
                                   { runClock(); });
    }
    catch (const std::exception& e)
    {
        running = false;
        capture.close();
        setError (std::string ("Cannot start the clock thread: ") + e.what());
        return ASE_HWMalfunction;
    }

    return ASE_OK;
}

ASIOError SimulatedAsioDriver::stop()
{
    // A host may stop from inside its buffer switch: the clock thread then
    // ends after the switch returns and is joined by the next host call.
    if (isClockThread())
    {
        running = false;
        stopRequested = true;
        return ASE_OK;
    }

    // The join waits for the block in progress, so once this returns the host's buffer switch is
    // not called again until the next start.
    std::lock_guard<std::mutex> lock (hostCallLock);
    running = false;
    stopRequested = true;
    joinClockThread();
    return ASE_OK;
}

bool SimulatedAsioDriver::isClockThread() const noexcept
{
    // Set by the clock thread itself, so it is right even before start()
    // has stored the thread object.
    return clockThreadId.load() == std::this_thread::get_id();
}

void SimulatedAsioDriver::joinClockThread()
{
    // A thread cannot join itself, so a call from the clock thread leaves the join to a later call
    // from another thread.
    if (clockThread.joinable() && ! isClockThread())
    {
        clockThread.join();
        // Thread ids can be reused after a join; a stale one could make an ordinary host thread
        // pass for the clock thread.
        clockThreadId = std::thread::id();
    }
}

// Asks first whether the host knows the selector. A result of 0 can thus mean no message callback,
// an unknown selector or the host's own answer. Callers release hostCallLock first.
LONG SimulatedAsioDriver::tellHost (LONG selector, LONG value)
{
    auto* message = hostCallbacks.asioMessage;

    if (message == nullptr || message (kAsioSelectorSupported, selector, nullptr, nullptr) != 1)
        return 0;

    return message (selector, value, nullptr, nullptr);
}

ASIOError SimulatedAsioDriver::controlPanel()
{
    // There is no panel: the settings file is the panel. Reading it again
    // applies what the user changed, and the host is told as a vendor's
    // driver would tell it after its panel closed.
    std::unique_lock<std::mutex> lock (hostCallLock);
    SimulatedInterfaceSettings loaded;
    std::string error;

    if (! SimulatedInterfaceSettings::load (loaded, error))
    {
        setError (error);
        return ASE_InvalidMode;
    }

    // Without buffers nothing depends on the old settings, so the new ones apply at once and no
    // message is sent.
    if (! initialised || ! buffersCreated)
    {
        joinClockThread();
        initialised = applySettings (loaded);
        return initialised ? ASE_OK : ASE_InvalidMode;
    }

    // Compared before the latencies in settings are overwritten below. The rate is compared with
    // the one last applied from the file, not with one that setSampleRate chose.
    const bool latenciesChanged = loaded.inputLatency != settings.inputLatency || loaded.outputLatency != settings.outputLatency;
    const bool rateChanged = loaded.sampleRate != settings.sampleRate;
    const bool structureChanged = ! sameStructure (loaded, settings);

    // Latencies are only figures and change at once; the rest waits until the
    // host has released the buffers.
    settings.inputLatency = loaded.inputLatency;
    settings.outputLatency = loaded.outputLatency;
    inputLatency = loaded.inputLatency;
    outputLatency = loaded.outputLatency;
    pendingSettings = loaded;
    hasPendingSettings = rateChanged || structureChanged;
    const auto rateCallback = hostCallbacks.sampleRateDidChange;
    lock.unlock();

    if (rateChanged && rateCallback != nullptr)
        rateCallback (loaded.sampleRate);

    // A rate change on its own goes through the rate callback; without that callback, or with a
    // changed structure, the host is asked to reset. The latency message goes out only when no
    // reset is requested.
    if (structureChanged || (rateChanged && rateCallback == nullptr))
        tellHost (kAsioResetRequest, 0);
    else if (latenciesChanged)
        tellHost (kAsioLatenciesChanged, 0);

    return ASE_OK;
}

ASIOError SimulatedAsioDriver::future (LONG selector, void*)
{
    return selector == kAsioCanTimeInfo ? ASE_SUCCESS : ASE_NotPresent;
}

ASIOError SimulatedAsioDriver::outputReady()
{
    return ASE_OK;
}

void SimulatedAsioDriver::runClock() noexcept
{
    clockThreadId = std::this_thread::get_id();
    const bool realTime = settings.clock == SimulatedInterfaceSettings::Clock::realTime;

    // Only the real-time clock sleeps to deadlines it must keep. The test
    // clock runs blocks back to back and never blocks: at real-time priority
    // it would hold its core against every normal thread beside it.
    SetThreadPriority (GetCurrentThread(), realTime ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_NORMAL);

    const auto n = (std::uint64_t)bufferSize;
    const auto rate = (std::uint64_t)sampleRate;
    const auto blockLimit = realTime ? 0 : settings.testBlocks;
    const auto periodNs = nanosecondsAt (n, rate);
    // 480 samples at 48000 Hz last 10 ms, so the limit is 500 ms. With 8192 samples a period is
    // about 171 ms, and four of them raise the limit to about 683 ms.
    const auto maxLateNs = std::max<std::uint64_t> (maxCatchUpNs, 4 * periodNs);
    // Deadlines count from this fixed start plus the position, so a late wake-up delays one block
    // but does not add up over the run.
    const auto startNs = steadyNanoseconds();

    std::uint64_t position = 0, blocks = 0;
    int index = 0;

    while (! stopRequested.load (std::memory_order_acquire))
    {
        auto nowNs = steadyNanoseconds();

        if (realTime)
        {
            // A block is complete when its last sample has been "recorded".
            auto deadlineNs = startNs + nanosecondsAt (position + n, rate);

            if (nowNs < deadlineNs)
            {
                std::this_thread::sleep_for (std::chrono::nanoseconds (deadlineNs - nowNs));
                nowNs = steadyNanoseconds();
            }
            else if (nowNs - deadlineNs > maxLateNs)
            {
                // Late blocks are caught up back to back, as an interface's
                // buffer would absorb a short stall; past that the hardware
                // has moved on, and the blocks it played meanwhile never
                // reach the host: its sample position jumps.
                const auto missed = (nowNs - deadlineNs) / periodNs;

                // Silence stands in for the skipped blocks, so the captured files stay aligned
                // with the sample position.
                for (std::uint64_t i = 0; i < missed && capture.isOpen(); ++i)
                    for (int channel = 0; channel < settings.numOutputs; ++channel)
                        capture.write (channel, nullptr, (int)n);

                // At 10 ms per block, 730 ms late skips 73 blocks: the position moves on by 73 *
                // 480 = 35040 samples and the next block is due about now. index is left alone, so
                // the halves still alternate.
                position += missed * n;
            }

            // A stop may have come during the sleep; without this check the host would get one
            // more block after it.
            if (stopRequested.load (std::memory_order_acquire))
                break;
        }
        else if (blockLimit != 0 && blocks >= blockLimit)
        {
            // At the limit the thread idles instead of ending, so the driver stays in its running
            // state and the position holds until the host stops it.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            continue;
        }

        switchBlock (index, position, nowNs);
        position += n;
        ++blocks;
        index ^= 1;
    }

    // Closed on the thread that writes, so the buffered rest of the capture is written out before
    // a join can return.
    capture.close();
}

// The order matters: the inputs and the position must be ready before the callback, because the
// host can read both inside it, and the outputs of the same half are complete only when it
// returns.
void SimulatedAsioDriver::switchBlock (int index, std::uint64_t position, std::uint64_t timeNs) noexcept
{
    const auto n = bufferSize;

    for (auto& record : records)
        if (record.isInput)
            inputSignals[(std::size_t)record.channel].fill (record.halves[(std::size_t)index].data(), n, position);

    publishPosition (position, timeNs);

    if (hostWantsTimeInfo)
    {
        auto& info = timeInfo.timeInfo;
        info.speed = 1.0;
        info.sampleRate = sampleRate;
        info.samplePosition = asioSamplesFromUint64 (position);
        info.systemTime = asioTimeStampFromUint64 (timeNs);
        info.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid | kSpeedValid;
        hostCallbacks.bufferSwitchTimeInfo (&timeInfo, index, ASIOFalse);
    }
    else if (hostCallbacks.bufferSwitch != nullptr)
    {
        hostCallbacks.bufferSwitch (index, ASIOFalse);
    }

    if (capture.isOpen())
    {
        // Each output gets n samples per block, which keeps the files equally long. Output halves
        // are not cleared between switches, so one the host leaves untouched is captured with its
        // earlier content.
        for (int channel = 0; channel < settings.numOutputs; ++channel)
        {
            const auto* record = outputRecordByChannel[(std::size_t)channel];
            capture.write (channel, record != nullptr ? record->halves[(std::size_t)index].data() : nullptr, n);
        }
    }
}
