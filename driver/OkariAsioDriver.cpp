/*
 * Connects an ASIO host to the console through a block of shared memory. The constructor maps the
 * block, init accepts the console once its block clock is seen moving, createBuffers allocates two
 * halves per channel, and start runs a worker thread for the stream. A host calls them in that
 * order, then stop and disposeBuffers. The host's calls and the worker share atomics such as
 * running and started, the stop event and the stream claim, which keeps a second program off the
 * rings. A refused init or start leaves a sentence in errorText for the host to fetch.
 */
#include "driver/OkariAsioDriver.h"

#include "driver/DriverModule.h"
#include "ipc/IPCBlockMapping.h"
#include "logging/AsyncLogger.h"
#include "platform/Events.h"
#include "platform/SharedMemory.h"
#include "platform/Threads.h"

#include <limits>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    void logLine (const std::string& text)
    {
        AsyncLogger::getInstance().log (text);
    }

    std::string yesNo (bool value, const char* yes = "yes", const char* no = "no")
    {
        return value ? yes : no;
    }

    // snprintf cuts a text that is too long and still ends it with a zero: a 32-byte buffer takes
    // at most 31 characters.
    void copyText (char* destination, std::size_t size, const char* text)
    {
        std::snprintf (destination, size, "%s", text);
    }

    // Short polls: a live console's block clock moves within a few of them.
    constexpr int initPollMs = 10;
    // The shorter limit holds while no block could be mapped at all. A mapped block gets the full
    // 500 ms, 50 polls, for its flag to be set and its clock to move.
    constexpr int initFastFailMs = 200;
    constexpr int initLimitMs = 500;
} // namespace

//==============================================================================
OkariAsioDriver::OkariAsioDriver()
{
    // Counted before anything else and uncounted as the destructor's last step, so DllCanUnloadNow
    // refuses for the object's whole life.
    DriverModule::objectCount.fetch_add (1);
    DriverModule::driverObjectCreated();

    logLine ("OkariAsioDriver constructor called.");

    // A missing console is no failure of construction: the object lives on without a block, and
    // init tries to map it again.
    if (! openSharedMemory (true))
        return;

    // Read before any other field of the block, because at another version the fields after it may
    // lie elsewhere.
    auto const version = view->structureVersion.load (std::memory_order_acquire);

    if (version == IPCLayout::structureVersion)
    {
        logLine ("Successfully connected to shared memory.");
        return;
    }

    logLine ("Shared memory structureVersion mismatch (got " + std::to_string (version) + ", expected "
             + std::to_string (IPCLayout::structureVersion) + ") - refusing to use mapping.");
    closeSharedMemory();
}

OkariAsioDriver::~OkariAsioDriver()
{
    logLine ("OkariAsioDriver destructor called.");

    // The worker uses the buffers, the events and the block, so it must have ended before any of
    // them is released below.
    if (workerThread.joinable())
    {
        started.store (false);

        if (stopEvent != nullptr)
            SetEvent (stopEvent);

        workerThread.join();
    }

    // Let go only after the join, so no other program can start a stream while this one's worker
    // may still touch the rings.
    streamClaim.release();

    if (stopEvent != nullptr)
    {
        CloseHandle (stopEvent);
        stopEvent = nullptr;
    }

    blockSignal.close();
    bufferRecords.clear();
    closeSharedMemory();

    // Last: once the count reads 0 the host may unload the library, so the
    // logger's writer must have ended and nothing of this object may run.
    DriverModule::driverObjectDestroyed();
    DriverModule::objectCount.fetch_sub (1);
}

// Maps the block in two steps and undoes the first when the second fails: init opens again only
// while view and mapping are both null, so a handle left behind would end its retries. init passes
// false because it may call this every 10 ms, and the log would fill with the same line.
bool OkariAsioDriver::openSharedMemory (bool logFailures)
{
    mapping = IPCBlockMapping::openMapping();

    if (mapping == nullptr)
    {
        if (logFailures)
            logLine ("Failed to open file mapping for shared memory. Error: " + std::to_string (GetLastError()));

        return false;
    }

    view = IPCBlockMapping::mapWholeBlock (mapping);

    if (view == nullptr)
    {
        if (logFailures)
            logLine ("Failed to map view of file for shared memory.");

        CloseHandle (mapping);
        mapping = nullptr;
        return false;
    }

    return true;
}

void OkariAsioDriver::closeSharedMemory()
{
    IPCBlockMapping::release (view, mapping);
}

void OkariAsioDriver::setErrorText (const char* text)
{
    copyText (errorText, sizeof (errorText), text);
}

// Stricter than hasUsableBlock: the console's ready flag must be set as well. Channel counts,
// latencies and start depend on it, while block size and sample rate are still answered from a
// mapped block whose flag is down.
bool OkariAsioDriver::isServerReady() const noexcept
{
    return hasUsableBlock() && view->isServerReady();
}

// initRefused stays set from the beginning of init until its success, so a block that is mapped
// but not accepted counts as none.
bool OkariAsioDriver::hasUsableBlock() const noexcept
{
    return view != nullptr && ! initRefused.load();
}

//==============================================================================
HRESULT OkariAsioDriver::QueryInterface (REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;

    // ASIO defines no interface identifier of its own: hosts pass the driver's class id as the
    // interface they want, so it is accepted here beside IUnknown.
    if (riid == IID_IUnknown || riid == DriverModule::classId)
    {
        *object = this;
        AddRef();
        return S_OK;
    }

    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG OkariAsioDriver::AddRef()
{
    return refCount.addRef();
}

ULONG OkariAsioDriver::Release()
{
    // Kept in a local because refCount goes with the object when the last reference is released.
    auto const count = refCount.release();

    if (count == 0)
        delete this;

    return count;
}

//==============================================================================
ASIOBool OkariAsioDriver::init (void*)
{
    logLine ("OkariAsioDriver::init() called.");
    acceptedInputs.store (0);
    acceptedOutputs.store (0);

    // Until this call succeeds the driver answers as it does without a
    // console, whatever an earlier init accepted.
    initRefused.store (true);

    // A console that died leaves its ready flag set in a block the driver
    // keeps alive; only its block clock tells a live console from a dead
    // one, so ready means the flag is set and the sequence has moved.
    bool ready = false;
    // The first sequence read with the flag set is only the reference. Readings of 4000, 4000 and
    // 4001 make the console ready on the third poll, so success takes at least one sleep.
    bool flagSeen = false;
    std::uint64_t firstSequence = 0;

    for (int elapsed = 0;;)
    {
        // Retried on each poll, so a console that starts while init waits is still found.
        if (view == nullptr && mapping == nullptr)
            openSharedMemory (false);

        if (view != nullptr && view->isServerReady())
        {
            auto const sequence = view->loadBlockSequence();

            if (! flagSeen)
            {
                flagSeen = true;
                firstSequence = sequence;
            }
            else if (sequence != firstSequence)
            {
                ready = true;
                break;
            }
        }

        // With nothing mapped after 200 ms there is no clock to watch, so the host gets its answer
        // without waiting for the full limit.
        if (view == nullptr && elapsed >= initFastFailMs)
        {
            setErrorText ("Okari Console is not running. Start it and open an audio device, then select this driver.");
            logLine (std::string ("Driver init FAILED (fast, Console not running): ") + errorText);
            return ASIOFalse;
        }

        if (elapsed % 1000 == 0)
            logLine ("Driver init: Waiting... (elapsed=" + std::to_string (elapsed) + "ms, sharedMem=" + yesNo (view != nullptr)
                     + ", serverReady=" + yesNo (isServerReady()) + ")");

        Sleep (initPollMs);
        elapsed += initPollMs;

        if (elapsed >= initLimitMs)
            break;
    }

    // flagSeen tells the two remaining causes apart. A flag that was set over a clock that never
    // moved means the console is gone; a flag that was never set means a console without an open
    // audio device.
    if (! ready && flagSeen)
    {
        setErrorText ("Okari Console is not running. Start it and open an audio device, then select this driver.");
        logLine (std::string ("Driver init FAILED (Console block clock stands still): ") + errorText);
        return ASIOFalse;
    }

    if (! ready)
    {
        setErrorText ("Okari Console is running but no audio device is open. Open a device in Okari Console, then select this driver.");
        logLine (std::string ("Driver init FAILED: ") + errorText);
        return ASIOFalse;
    }

    logLine ("Driver init: Server is ready, validating...");

    // The constructor's check does not cover a block that was mapped by the polling above, so the
    // version is checked again before the counts are read.
    if (view->structureVersion.load (std::memory_order_acquire) != IPCLayout::structureVersion)
    {
        setErrorText ("Shared memory version mismatch. Please restart both Console and Driver.");
        logLine (std::string ("Driver init FAILED: ") + errorText);
        return ASIOFalse;
    }

    acceptedInputs.store (view->numInputChannels.load (std::memory_order_acquire));
    acceptedOutputs.store (view->numOutputChannels.load (std::memory_order_acquire));

    // The counts come from outside this process and are bounded before they are used as channel
    // numbers. 0 is valid: the console may offer no channels in one direction.
    auto const validCount = [] (int count)
    { return count >= 0 && count <= IPCLayout::maxChannels; };

    if (! validCount (acceptedInputs.load()))
    {
        setErrorText ("Invalid input channel count from Console.");
        logLine (std::string ("Driver init FAILED: ") + errorText);
        return ASIOFalse;
    }

    if (! validCount (acceptedOutputs.load()))
    {
        setErrorText ("Invalid output channel count from Console.");
        logLine (std::string ("Driver init FAILED: ") + errorText);
        return ASIOFalse;
    }

    // The accepted counts are written back for the console to read. Only then is the refusal
    // lifted, which opens the calls that depend on hasUsableBlock.
    view->driverInputChannels.store (acceptedInputs.load(), std::memory_order_relaxed);
    view->driverOutputChannels.store (acceptedOutputs.load(), std::memory_order_relaxed);
    initRefused.store (false);
    logLine ("Driver init SUCCESS - Inputs: " + std::to_string (acceptedInputs.load()) + ", Outputs: " + std::to_string (acceptedOutputs.load()));
    return ASIOTrue;
}

void OkariAsioDriver::getDriverName (char* name)
{
    // The host passes no size. 32 bytes for the name, and 124 for the message in getErrorMessage,
    // are the buffer sizes the ASIO interface lays down.
    copyText (name, 32, driverName);
}

LONG OkariAsioDriver::getDriverVersion()
{
    return driverVersion;
}

void OkariAsioDriver::getErrorMessage (char* text)
{
    copyText (text, 124, errorText);
}

ASIOError OkariAsioDriver::getChannels (LONG* numInputChannels, LONG* numOutputChannels)
{
    // Answers with the counts init accepted, not the header's present ones, so the host sees the
    // same numbers that createBuffers later checks its request against.
    if (isServerReady())
    {
        *numInputChannels = acceptedInputs.load();
        *numOutputChannels = acceptedOutputs.load();
        return ASE_OK;
    }

    *numInputChannels = 0;
    *numOutputChannels = 0;
    return ASE_NotPresent;
}

ASIOError OkariAsioDriver::getLatencies (LONG* inputLatency, LONG* outputLatency)
{
    if (! isServerReady())
    {
        *inputLatency = 0;
        *outputLatency = 0;
        return ASE_NotPresent;
    }

    // The console holds a DAW block one block on its way in and one on its
    // way out, on top of the interface's own latencies. The header is
    // outside input: sums are taken in 64 bits, and a block size the rings
    // cannot carry, a negative latency or a total beyond the host's type
    // is no latency at all.
    std::int64_t const blockSize = view->blockSize.load (std::memory_order_relaxed);
    std::int64_t const hwInput = view->hwInputLatency.load (std::memory_order_relaxed);
    std::int64_t const hwOutput = view->hwOutputLatency.load (std::memory_order_relaxed);
    // With a block of 256 and an interface input latency of 100, the overhead is 512 and the
    // reported input latency 612 samples.
    auto const ipcOverhead = 2 * blockSize;
    auto const input = ipcOverhead + hwInput;
    auto const output = ipcOverhead + hwOutput;

    logLine ("getLatencies: blockSize=" + std::to_string (blockSize) + ", hwInputLatency=" + std::to_string (hwInput)
             + ", hwOutputLatency=" + std::to_string (hwOutput) + ", ipcOverhead=" + std::to_string (ipcOverhead)
             + ", reportedInputLatency=" + std::to_string (input) + ", reportedOutputLatency=" + std::to_string (output));

    // LONG has 32 bits on Windows. The check against its largest value is what keeps the two
    // narrowing casts at the end exact.
    constexpr auto largest = static_cast<std::int64_t> (std::numeric_limits<LONG>::max());

    if (blockSize < 1 || blockSize > static_cast<std::int64_t> (IPCLayout::ringCapacity) || hwInput < 0 || hwOutput < 0
        || input > largest || output > largest)
    {
        logLine ("getLatencies: header values make no sense - no latency reported");
        *inputLatency = 0;
        *outputLatency = 0;
        return ASE_NotPresent;
    }

    *inputLatency = static_cast<LONG> (input);
    *outputLatency = static_cast<LONG> (output);
    return ASE_OK;
}

ASIOError OkariAsioDriver::getBufferSize (LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity)
{
    if (! hasUsableBlock())
        return ASE_NotPresent;

    // One size for minimum, maximum and preferred, with granularity 0, tells the host there is no
    // choice. createBuffers refuses any size other than the console's.
    auto const size = view->blockSize.load (std::memory_order_relaxed);
    *minSize = size;
    *maxSize = size;
    *preferredSize = size;
    *granularity = 0;
    return ASE_OK;
}

ASIOError OkariAsioDriver::canSampleRate (ASIOSampleRate sampleRate)
{
    // Exact comparison works because a double holds these whole numbers without rounding.
    return sampleRate == 44100.0 || sampleRate == 48000.0 || sampleRate == 96000.0 ? ASE_OK : ASE_NoClock;
}

ASIOError OkariAsioDriver::getSampleRate (ASIOSampleRate* sampleRate)
{
    if (! hasUsableBlock())
        return ASE_NotPresent;

    *sampleRate = static_cast<double> (view->sampleRate.load (std::memory_order_relaxed));
    return ASE_OK;
}

ASIOError OkariAsioDriver::notSupported()
{
    // The common refusal for calls that would change the rate or the clock, open a panel or signal
    // finished output. For outputReady this answer tells the host that the driver makes no use of
    // the call, so it can stop making it.
    return ASE_NotPresent;
}

ASIOError OkariAsioDriver::setSampleRate (ASIOSampleRate)
{
    return notSupported();
}

ASIOError OkariAsioDriver::getClockSources (ASIOClockSource* clocks, LONG* numSources)
{
    // There is a single clock, so only the first entry is filled and the host's array needs room
    // for one. -1 marks it as belonging to no channel or group.
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    copyText (clocks[0].name, sizeof (clocks[0].name), "Internal");
    *numSources = 1;
    return ASE_OK;
}

ASIOError OkariAsioDriver::setClockSource (LONG)
{
    return notSupported();
}

ASIOError OkariAsioDriver::getChannelInfo (ASIOChannelInfo* info)
{
    if (! isServerReady())
        return ASE_NotPresent;

    auto const inputs = view->numInputChannels.load (std::memory_order_acquire);
    auto const outputs = view->numOutputChannels.load (std::memory_order_acquire);

    if (info->channel < 0)
        return ASE_InvalidParameter;

    if (info->isInput == ASIOTrue)
    {
        if (info->channel >= inputs)
            return ASE_InvalidParameter;

        // Channels count from 0 in the interface and from 1 in the names: channel 0 is shown as
        // "Input 1".
        std::snprintf (info->name, sizeof (info->name), "Input %ld", static_cast<long> (info->channel + 1));
    }
    else
    {
        if (info->channel >= outputs)
            return ASE_InvalidParameter;

        std::snprintf (info->name, sizeof (info->name), "Output %ld", static_cast<long> (info->channel + 1));
    }

    // 32-bit little-endian float, matching the float arrays that createBuffers hands out.
    info->type = ASIOSTFloat32LSB;
    return ASE_OK;
}

ASIOError OkariAsioDriver::controlPanel()
{
    return notSupported();
}

ASIOError OkariAsioDriver::future (LONG selector, void*)
{
    return selector == kAsioSetOutputGain ? ASE_SUCCESS : ASE_NotPresent;
}

ASIOError OkariAsioDriver::outputReady()
{
    return notSupported();
}

//==============================================================================
ASIOError OkariAsioDriver::createBuffers (ASIOBufferInfo* bufferInfos, LONG numChannels, LONG size, ASIOCallbacks* hostCallbacks)
{
    logLine ("OkariAsioDriver::createBuffers() called - numChannels=" + std::to_string (numChannels) + ", bufferSize=" + std::to_string (size));

    // The checks come first, and each refusal returns before the earlier buffers, callbacks or
    // size are replaced, so a failed call leaves the previous setup as it was.
    if (! hasUsableBlock())
        return ASE_NotPresent;

    if (hostCallbacks == nullptr)
    {
        logLine ("createBuffers ERROR: callbacks is null!");
        setErrorText ("Invalid callbacks pointer");
        return ASE_InvalidParameter;
    }

    if (bufferInfos == nullptr || numChannels < 1 || numChannels > maxBufferRecords)
    {
        logLine ("createBuffers ERROR: invalid buffer infos (infos=" + yesNo (bufferInfos != nullptr, "set", "null")
                 + ", numChannels=" + std::to_string (numChannels) + ", must be 1.." + std::to_string (maxBufferRecords) + ")");
        setErrorText ("Invalid buffer infos");
        return ASE_InvalidParameter;
    }

    // The worker uses the arrays while the stream runs, so replacing them now would free memory
    // under it.
    if (running.load())
    {
        logLine ("createBuffers ERROR: stream is running - refusing to (re)create buffers");
        setErrorText ("createBuffers called while streaming");
        return ASE_InvalidMode;
    }

    if (size < 1 || size > maxBufferSize)
    {
        logLine ("createBuffers ERROR: unsupported bufferSize " + std::to_string (size) + " (must be 1.." + std::to_string (maxBufferSize) + ")");
        setErrorText ("Unsupported buffer size");
        return ASE_InvalidMode;
    }

    // One switch moves one console block; any other size would starve or
    // overfill the rings every few switches.
    auto const consoleBlockSize = view->blockSize.load (std::memory_order_relaxed);

    if (size != consoleBlockSize)
    {
        logLine ("createBuffers ERROR: unsupported bufferSize " + std::to_string (size) + " (the console's block size is "
                 + std::to_string (consoleBlockSize) + ")");
        setErrorText ("Unsupported buffer size");
        return ASE_InvalidMode;
    }

    // running is false by now, but a worker stopped from inside its host's callback may still be
    // finishing. It is joined before the arrays it used are released.
    joinWorkerIfFinished();

    int in = 0;
    int out = 0;

    for (LONG i = 0; i < numChannels; ++i)
        (bufferInfos[i].isInput == ASIOTrue ? in : out) += 1;

    auto const inputsAccepted = acceptedInputs.load();
    auto const outputsAccepted = acceptedOutputs.load();
    auto const total = inputsAccepted + outputsAccepted;

    logLine ("createBuffers: DAW requested " + std::to_string (numChannels) + " channels (" + std::to_string (in) + " in, "
             + std::to_string (out) + " out). We negotiated " + std::to_string (total) + " (" + std::to_string (inputsAccepted)
             + " in, " + std::to_string (outputsAccepted) + " out)");

    // Each direction is checked on its own: with 8 inputs and 2 outputs accepted, a request for 4
    // inputs and 4 outputs fails although its 8 channels are fewer than 10.
    if (in > inputsAccepted || out > outputsAccepted)
    {
        logLine ("createBuffers ERROR: DAW requested more channels than available!");
        setErrorText ("Requested more channels than available");
        return ASE_InvalidMode;
    }

    // Fewer channels are accepted and only logged; the records are then made for the requested
    // ones alone.
    if (numChannels < total)
        logLine ("createBuffers: Accepting DAW's lower channel count (likely cached from previous session)");

    activeInputs = in;
    activeOutputs = out;
    callbacks.store (hostCallbacks);
    bufferSize.store (size);

    logLine ("createBuffers: DAW registered callbacks: bufferSwitch=" + yesNo (hostCallbacks->bufferSwitch != nullptr, "YES", "NO")
             + ", bufferSwitchTimeInfo=" + yesNo (hostCallbacks->bufferSwitchTimeInfo != nullptr, "YES", "NO"));

    // The arrays of an earlier call are released here; the stream is not
    // running, so the worker does not touch them.
    bufferRecords.clear();
    bufferRecords.resize (static_cast<std::size_t> (numChannels));

    std::string layout = "createBuffers: Buffer layout from DAW: ";

    for (LONG i = 0; i < numChannels; ++i)
        layout += "[" + std::to_string (i) + "]=" + (bufferInfos[i].isInput == ASIOTrue ? "IN" : "OUT") + "(ch" + std::to_string (bufferInfos[i].channelNum) + ") ";

    logLine (layout);

    for (LONG i = 0; i < numChannels; ++i)
    {
        auto& record = bufferRecords[static_cast<std::size_t> (i)];
        record.isInput = bufferInfos[i].isInput;
        record.channelNum = bufferInfos[i].channelNum;

        for (int half = 0; half < 2; ++half)
        {
            // The trailing parentheses fill the array with zeros, so both halves are silent until
            // something is written. The record owns the array and the host gets a bare pointer,
            // which ends with the next successful createBuffers, with disposeBuffers or with the
            // driver object.
            record.buffers[half].reset (new float[static_cast<std::size_t> (size)]());
            bufferInfos[i].buffers[half] = record.buffers[half].get();
        }
    }

    resetRequestedFor = 0;
    lastConsoleBlockSize = size;
    // Both rates start from the console's present one, the rate the host is given in the time info
    // below.
    hostSampleRate = toldSampleRate = view->sampleRate.load (std::memory_order_relaxed);
    // Everything is cleared first, so fields not set below read 0. Speed 1.0 is normal playback,
    // and flags of 0 in timeCode tell the host that it carries no valid time code.
    asioTime = {};
    asioTime.timeInfo.speed = 1.0;
    asioTime.timeInfo.sampleRate = static_cast<double> (hostSampleRate);
    asioTime.timeInfo.samplePosition = asioSamplesFromUint64 (0);
    asioTime.timeInfo.systemTime = asioTimeStampFromUint64 (0);
    asioTime.timeInfo.flags = timeInfoValidFlags;
    asioTime.timeCode.speed = 1.0;
    asioTime.timeCode.timeCodeSamples = asioSamplesFromUint64 (0);
    asioTime.timeCode.flags = 0;

    logLine ("createBuffers: Buffers allocated successfully");
    return ASE_OK;
}

ASIOError OkariAsioDriver::disposeBuffers()
{
    logLine ("OkariAsioDriver::disposeBuffers() called - disposing " + std::to_string (bufferRecords.size()) + " buffers");

    // Refused for the same reason as in createBuffers: the arrays belong to the running stream.
    if (running.load())
    {
        logLine ("disposeBuffers ERROR: stream is running - refusing to dispose buffers");
        setErrorText ("disposeBuffers called while streaming");
        return ASE_InvalidMode;
    }

    // The join comes before the release, because a worker that is still ending may be inside a
    // callback that uses these arrays.
    joinWorkerIfFinished();
    bufferRecords.clear();
    callbacks.store (nullptr);
    bufferSize.store (0);

    logLine ("disposeBuffers: Buffers disposed successfully, state reset");
    return ASE_OK;
}

// Does nothing on the worker itself, which would wait for its own end, and nothing while the
// stream runs, where the join would last until someone stops it.
void OkariAsioDriver::joinWorkerIfFinished()
{
    // A stop from inside the host's callback only told the worker to end;
    // the first later call from another thread joins it.
    if (workerThread.joinable() && workerThread.get_id() != std::this_thread::get_id() && ! running.load())
        workerThread.join();
}

ASIOError OkariAsioDriver::takeStreamClaim()
{
    // A claim already held is kept, so start can ask again without losing it, as when it is called
    // from inside the host's buffer switch.
    if (streamClaim.isHeld())
        return ASE_OK;

    switch (streamClaim.take (IPCLayout::mappingName))
    {
        case NamedClaim::Result::taken:
            return ASE_OK;

        case NamedClaim::Result::heldElsewhere:
            setErrorText ("Another program is streaming through Okari Console. Stop it there, then start this one again.");
            logLine (std::string ("start FAILED: ") + errorText);
            return ASE_NotPresent;

        case NamedClaim::Result::failed:
            break;
    }

    // Without the claim nothing keeps a second stream off the rings. The
    // cause is the log's; the host is told what the user can do.
    auto const why = streamClaim.lastFailure();
    setErrorText ("Okari Console could not be claimed for this program. Restart Okari Console and this program, then start again.");
    logLine (std::string ("start FAILED: the stream claim could not be made - ") + why.step + " failed with system error "
             + std::to_string (why.systemError));
    return ASE_InvalidMode;
}

ASIOError OkariAsioDriver::start()
{
    logLine ("OkariAsioDriver::start() called");

    // The steps keep a fixed order: a ready console, an ended old worker, the claim, the events,
    // and the new thread last. Failures after the claim was taken let it go again where no stream
    // is left, or other programs would stay locked out.
    if (! isServerReady())
    {
        setErrorText ("Okari Server not running.");
        logLine (std::string ("start FAILED: ") + errorText);
        return ASE_NotPresent;
    }

    // A stream stopped from inside its host's callback: its worker ends once
    // the callback returns, and lets the claim go as it does.
    joinWorkerIfFinished();

    // Before anything of the block is touched: the other stream's rings and
    // counts are not this one's.
    if (auto const claim = takeStreamClaim(); claim != ASE_OK)
        return claim;

    asioTime.timeInfo.samplePosition = asioSamplesFromUint64 (0);
    asioTime.timeInfo.systemTime = asioTimeStampFromUint64 (0);
    logLine ("start: Starting audio stream with " + std::to_string (acceptedInputs.load()) + " inputs, " + std::to_string (acceptedOutputs.load()) + " outputs");

    if (stopEvent == nullptr)
    {
        // A manual-reset event, created unset: once stop sets it, it stays set until ResetEvent,
        // so the worker sees it even if it was busy in a callback at that moment.
        stopEvent = CreateEventA (nullptr, TRUE, FALSE, nullptr);

        if (stopEvent == nullptr)
        {
            setErrorText ("Failed to create stop event.");
            // No worker exists yet that could let the claim go later, so it is released here.
            streamClaim.release();
            return ASE_InvalidMode;
        }
    }
    else
    {
        // The last stop left the event set, and a new worker would end on it at once.
        ResetEvent (stopEvent);
    }

    // Without the console's block signal the worker polls the block clock.
    if (! blockSignal.isOpen() && ! blockSignal.open())
        logLine ("start: the console's block signal could not be opened (error " + std::to_string (GetLastError())
                 + ") - following its block clock by polling");

    // A start from inside the host's buffer switch runs on the worker, which
    // cannot join itself: that worker simply goes on streaming, and holds
    // the claim until it ends.
    if (workerThread.joinable() && workerThread.get_id() == std::this_thread::get_id())
    {
        // The event was reset above and running is set again here, which takes back a stop made
        // earlier in the same callback.
        startStreamState();
        logLine ("start: Audio stream started successfully");
        return ASE_OK;
    }

    if (workerThread.joinable())
    {
        logLine ("start: WARNING - Previous worker thread still running, waiting for it to finish...");
        // Reached when start is called from another thread while a worker still runs: that worker
        // is ended first, so two never serve the same buffers.
        started.store (false);
        SetEvent (stopEvent);
        workerThread.join();
        logLine ("start: Previous worker thread joined successfully");
        // Set just above to end the old worker, so it must be cleared again before the new one
        // waits on it.
        ResetEvent (stopEvent);

        // Its host's callback may have stopped it while this start ran, and
        // then it let the claim go as it ended: the stream set running below
        // holds the claim again, or does not run. Nothing lets it go now.
        if (auto const claim = takeStreamClaim(); claim != ASE_OK)
        {
            running.store (false);
            return claim;
        }
    }

    startStreamState();

    try
    {
        // Set before the thread exists, so the worker finds it true from its first instruction.
        started.store (true);
        workerThread = std::thread (WorkerThread, this);
    }
    catch (const std::exception& e)
    {
        // std::thread throws when the system cannot create a thread. The state set above is taken
        // back, so that a later start begins from a stopped driver.
        setErrorText ("Failed to create worker thread.");
        logLine (std::string ("start FAILED: Exception creating worker thread - ") + e.what());
        running.store (false);
        started.store (false);
        streamClaim.release();
        return ASE_InvalidMode;
    }

    logLine ("start: Audio stream started successfully");
    return ASE_OK;
}

// Both ways of starting, on a new thread or on the worker itself, come through here. running is
// set last, so a thread that sees it true also sees the position and the buffer index back at 0.
void OkariAsioDriver::startStreamState() noexcept
{
    samplePosition.store (0);
    bufferIndex.store (0);
    samplePositionCalls.store (0);
    running.store (true);
}

ASIOError OkariAsioDriver::stop()
{
    logLine ("OkariAsioDriver::stop() called");

    // Cleared before the event is set, so a worker woken by the event already finds the stream
    // stopped.
    running.exchange (false);

    // Null when start never got as far as creating it; stop then has nothing to wake and still
    // returns ASE_OK.
    if (stopEvent != nullptr)
        SetEvent (stopEvent);

    // Called from the host's buffer switch, this is the worker itself: it
    // cannot join itself, and ends on the event once the callback returns.
    if (! (workerThread.joinable() && workerThread.get_id() == std::this_thread::get_id()))
    {
        if (workerThread.joinable())
            workerThread.join();

        // Only after the join, or with no worker at all. On the worker's own path both lines are
        // skipped, because the claim must outlast the callback that is still running.
        started.store (false);
        streamClaim.release();
    }

    logLine ("stop: Audio stream stopped successfully");
    return ASE_OK;
}

ASIOError OkariAsioDriver::getSamplePosition (ASIOSamples* position, ASIOTimeStamp* timeStamp)
{
    if (! hasUsableBlock())
        return ASE_NotPresent;

    auto const samples = samplePosition.load();
    // timeGetTime counts milliseconds: 1234 becomes 1,234,000,000 ns. The cast comes before the
    // multiplication, which would overflow 32 bits after about 4 seconds.
    auto const nanoseconds = static_cast<std::uint64_t> (timeGetTime()) * 1000000ull;
    *position = asioSamplesFromUint64 (samples);
    *timeStamp = asioTimeStampFromUint64 (nanoseconds);

    // fetch_add returns the old value, so the first call counts as 1. startStreamState sets the
    // counter back, so the first five calls of each stream are logged and later ones add nothing
    // to the log.
    auto const calls = samplePositionCalls.fetch_add (1) + 1;

    if (calls <= 5)
    {
        char seconds[64];
        char systemSeconds[64];
        auto const rate = static_cast<double> (view->sampleRate.load (std::memory_order_relaxed));
        // 96000 samples at 48000 Hz read as 2.000000 seconds. A rate of 0 in the header gives 0.0
        // instead of a division by zero.
        std::snprintf (seconds, sizeof (seconds), "%f", rate > 0.0 ? static_cast<double> (samples) / rate : 0.0);
        std::snprintf (systemSeconds, sizeof (systemSeconds), "%f", static_cast<double> (nanoseconds) / 1000000000.0);
        logLine ("getSamplePosition call #" + std::to_string (calls) + ": samplePos=" + std::to_string (samples) + " (" + seconds + "s)"
                 + ", systemTime=" + std::to_string (nanoseconds) + "ns" + " (" + systemSeconds + "s)");
    }

    return ASE_OK;
}
