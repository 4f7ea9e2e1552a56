/*
 * Plays the host's side of an ASIO session and measures what the driver does. run sets up COM and
 * calls stream, which opens the driver, prepares channels and signals, starts it and then polls a
 * block counter. The driver's callbacks meanwhile reach processBlock, which checks positions and
 * inputs, fills outputs and advances that counter. Some findings go straight into the Report that
 * run owns, so report must stay set while callbacks can arrive. A reset request is only counted in
 * the callback, and the polling loop calls rebuild to reopen the driver.
 */
#include "tools/TestHost/AsioTestHost.h"

#include "tools/TestHost/HostCallbackSlots.h"
#include "tools/TestHost/HostDriverList.h"
#include "platform/Module.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
    constexpr std::size_t errorTextSize = 124;

    // Recording keeps everything in memory until the stream has stopped.
    constexpr std::uint64_t maxRecordedSamples = 64ull * 1024 * 1024;
} // namespace

AsioTestHost::~AsioTestHost()
{
    HostDriverList::release (driver);
}

// Each output gets its own period, 1000 samples for channel 0 and 1003 for channel 3, so the ramps
// of two outputs drift apart and can be told from each other.
std::string AsioTestHost::defaultOutputSignal (int channel)
{
    return "ramp:" + std::to_string (1000 + channel) + ":0.5";
}

std::vector<std::string> AsioTestHost::listDrivers()
{
    std::vector<std::string> names;

    for (const auto& driverInfo : HostDriverList::enumerate())
        names.push_back (driverInfo.name);

    return names;
}

std::string AsioTestHost::failure (const std::string& operation, ASIOError error)
{
    auto text = operation + " failed (" + HostDriverList::errorName (error) + ")";
    char message[errorTextSize + 4]{};
    driver->getErrorMessage (message);

    if (message[0] != 0)
        text += ": " + std::string (message);

    return text;
}

// Uses classId, which stream has to set first; rebuild relies on it to open the same driver again.
// A driver whose init fails is left in place for run to release.
bool AsioTestHost::createAndInit (const Options& options, Report& result)
{
    if (const auto created = HostDriverList::create (classId, &driver); FAILED (created))
    {
        char code[16];
        std::snprintf (code, sizeof (code), "0x%08X", (unsigned)created);
        result.error = "Cannot create the driver \"" + options.driverName + "\" (" + code + ")";
        return false;
    }

    if (driver->init (nullptr) == ASIOFalse)
    {
        char message[errorTextSize + 4]{};
        driver->getErrorMessage (message);
        result.error = "init failed: " + std::string (message);
        return false;
    }

    return true;
}

AsioTestHost::Report AsioTestHost::run (const Options& options)
{
    Report result;
    report = &result;

    // A host enters a COM apartment on the thread that talks to the driver.
    auto const comReady = SUCCEEDED (CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED));
    result.success = stream (options, result);
    report = nullptr;

    // The first word of a COM object points to its function table, which lies in the driver's
    // library. It must be read before the release; if no module covers that address afterwards,
    // the library has been unloaded. Without a driver the answer is also true.
    auto* const code = driver != nullptr ? *reinterpret_cast<void**> (driver) : nullptr;
    HostDriverList::release (driver);
    result.libraryUnloaded = code == nullptr || moduleFromAddress (code) == nullptr;

    // CoUninitialize may only balance a CoInitializeEx that succeeded, which includes the S_FALSE
    // returned when the thread was already initialised.
    if (comReady)
        CoUninitialize();

    return result;
}

// Runs one whole session in the order ASIO expects: init, queries, createBuffers, start, stop,
// disposeBuffers. On failure it sets result.error and returns false; the driver itself is left for
// run to release.
bool AsioTestHost::stream (const Options& options, Report& result)
{
    if (options.blocks == 0 && options.seconds <= 0.0)
    {
        result.error = "Say how long to stream: a number of blocks or seconds";
        return false;
    }

    HostDriverList::Entry found;
    bool known = false;

    for (const auto& info : HostDriverList::enumerate())
    {
        if (info.name == options.driverName)
        {
            found = info;
            known = true;
        }
    }

    if (! known)
    {
        result.error = "No ASIO driver is registered as \"" + options.driverName + "\"";
        return false;
    }

    classId = found.classId;

    if (! createAndInit (options, result))
        return false;

    char name[40]{};
    driver->getDriverName (name);
    result.driverName = name;
    result.driverVersion = driver->getDriverVersion();

    LONG numIns = 0, numOuts = 0;

    if (const auto error = driver->getChannels (&numIns, &numOuts); error != ASE_OK)
    {
        result.error = failure ("getChannels", error);
        return false;
    }

    result.totalInputs = (int)numIns;
    result.totalOutputs = (int)numOuts;

    LONG minSize = 0, maxSize = 0, preferred = 0, granularity = 0;

    if (const auto error = driver->getBufferSize (&minSize, &maxSize, &preferred, &granularity); error != ASE_OK)
    {
        result.error = failure ("getBufferSize", error);
        return false;
    }

    result.minBufferSize = minSize;
    result.maxBufferSize = maxSize;
    result.preferredBufferSize = preferred;
    result.granularity = granularity;
    bufferSize = options.bufferSize > 0 ? options.bufferSize : (int)preferred;

    if (options.sampleRate > 0.0)
    {
        if (const auto error = driver->canSampleRate (options.sampleRate); error != ASE_OK)
        {
            result.error = failure ("canSampleRate (" + std::to_string ((long)options.sampleRate) + ")", error);
            return false;
        }

        if (const auto error = driver->setSampleRate (options.sampleRate); error != ASE_OK)
        {
            result.error = failure ("setSampleRate", error);
            return false;
        }
    }

    // Read back even when a rate was requested, because block counts and signals are computed from
    // the rate the driver reports.
    if (const auto error = driver->getSampleRate (&result.sampleRate); error != ASE_OK)
    {
        result.error = failure ("getSampleRate", error);
        return false;
    }

    // A negative request means all channels and a larger one is cut down: with 8 offered, -1 and
    // 12 both give 8, and 0 gives none.
    const auto activeIns = options.numInputs < 0 ? (int)numIns : std::min (options.numInputs, (int)numIns);
    const auto activeOuts = options.numOutputs < 0 ? (int)numOuts : std::min (options.numOutputs, (int)numOuts);
    result.activeInputs = activeIns;
    result.activeOutputs = activeOuts;

    std::vector<ASIOBufferInfo> infos;

    // Inputs go in first, then outputs. bindBuffers depends on that order to match entries with
    // channels.
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool isInput = pass == 0;

        for (int channel = 0; channel < (isInput ? activeIns : activeOuts); ++channel)
        {
            ASIOChannelInfo info{};
            info.channel = channel;
            info.isInput = isInput ? ASIOTrue : ASIOFalse;

            if (const auto error = driver->getChannelInfo (&info); error != ASE_OK)
            {
                result.error = failure ("getChannelInfo", error);
                return false;
            }

            if (info.type != ASIOSTFloat32LSB)
            {
                result.error = "Channel " + std::to_string (channel + 1) + " carries sample type " + std::to_string (info.type) + "; the test host handles 32-bit float only";
                return false;
            }

            info.name[sizeof (info.name) - 1] = 0;
            (isInput ? result.inputNames : result.outputNames).push_back (info.name);
            infos.push_back ({ info.isInput, (LONG)channel, { nullptr, nullptr } });
        }
    }

    if (infos.empty())
    {
        result.error = "No channels to stream";
        return false;
    }

    // Everything the buffer switch needs is made before the stream starts.
    // A time is counted on the interface's clock, in whole blocks, however
    // late a loaded machine delivers them.
    targetBlocks = options.blocks != 0 ? options.blocks
                                       : (std::uint64_t) std::ceil (options.seconds * result.sampleRate / bufferSize);
    inputs.assign ((std::size_t)activeIns, {});
    outputs.assign ((std::size_t)activeOuts, {});
    expected.assign ((std::size_t)bufferSize, 0.0f);

    if (options.recordInputs)
    {
        // The limit covers all inputs together. Eight inputs with 256-sample blocks use 2048
        // samples per block, which allows 32768 blocks.
        if (targetBlocks * (std::uint64_t)bufferSize * (std::uint64_t)std::max (1, activeIns) > maxRecordedSamples)
        {
            result.error = "Too much to record in memory; stream for fewer blocks or channels";
            return false;
        }

        result.inputs.assign ((std::size_t)activeIns, {});

        // Reserved in full so that processBlock can append on the driver's thread without
        // allocating.
        for (auto& recording : result.inputs)
            recording.reserve ((std::size_t) (targetBlocks * (std::uint64_t)bufferSize));
    }

    for (int channel = 0; channel < activeIns; ++channel)
    {
        auto& input = inputs[(std::size_t)channel];
        input.number = channel;

        // Points into result.inputs, so that vector must not be resized while the stream runs;
        // rebuild shrinks inputs but leaves it alone.
        if (options.recordInputs)
            input.recording = &result.inputs[(std::size_t)channel];
    }

    for (int channel = 0; channel < activeOuts; ++channel)
        outputs[(std::size_t)channel].number = channel;

    if (! makeSignals (options, result))
        return false;

    ASIOCallbacks callbacks{};
    // ASIO callbacks carry no context pointer, so a slot ties a set of plain functions to this
    // host. From here on each way out has to release the slot.
    const auto slot = HostCallbackSlots::acquire (*this, callbacks);

    if (slot < 0)
    {
        result.error = "Too many test hosts are streaming in this process";
        return false;
    }

    if (const auto error = driver->createBuffers (infos.data(), (LONG)infos.size(), (LONG)bufferSize, &callbacks); error != ASE_OK)
    {
        HostCallbackSlots::release (slot);
        result.error = failure ("createBuffers", error);
        return false;
    }

    bindBuffers (infos);

    LONG inLatency = 0, outLatency = 0;

    if (const auto error = driver->getLatencies (&inLatency, &outLatency); error == ASE_OK)
    {
        result.inputLatency = inLatency;
        result.outputLatency = outLatency;
    }

    // The result tells whether the driver makes use of outputReady; only then does processBlock
    // call it after each block. A rebuild keeps this answer.
    wantsOutputReady = driver->outputReady() == ASE_OK;
    result.calledOutputReady = wantsOutputReady;
    result.bufferSize = bufferSize;
    result.formats = std::to_string ((long)result.sampleRate) + "/" + std::to_string (bufferSize);
    // Reset before start because callbacks can arrive before start returns. The value -1 for
    // previousIndex matches neither half.
    switches = 0;
    hostPosition = 0;
    previousIndex = -1;

    if (const auto error = driver->start(); error != ASE_OK)
    {
        driver->disposeBuffers();
        HostCallbackSlots::release (slot);
        result.error = failure ("start", error);
        return false;
    }

    // Only a driver that stopped delivering ends the stream early; the margin
    // is far beyond any delay load can cause.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration<double> (options.blocks == 0 ? options.seconds * 2.0 + 30.0 : 1.0e9);

    int resetsHandled = 0;
    bool ending = false;

    // The deadline is twice the requested time plus 30 seconds, so 50 seconds for a 10 second run;
    // a run counted in blocks gets 1.0e9 seconds. Passing it is not reported as an error, but
    // result.switches then shows fewer blocks than wanted.
    while (switches.load() < targetBlocks && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // Acts once, when the caller's flag is first seen. With 500 blocks done, 1000 wanted and
        // blocksAfterEnd at 10, the target becomes 510; std::min keeps it from growing.
        if (options.ended != nullptr && ! ending && options.ended->load())
        {
            ending = true;
            targetBlocks = std::min (targetBlocks.load(), switches.load() + options.blocksAfterEnd);
        }

        // A reset request comes from the driver's thread; the stream is
        // rebuilt here, outside every callback, as a DAW does.
        if (options.followResets && resetRequests.load() > resetsHandled)
        {
            // Taking the current count merges several requests into one rebuild; one that arrives
            // during the rebuild is handled on the next pass.
            resetsHandled = resetRequests.load();

            if (! rebuild (infos, callbacks, options, result))
            {
                HostCallbackSlots::release (slot);
                return false;
            }
        }
    }

    // stop comes first so that no callback is still using the buffers or the slot when they are
    // released. The counters are copied after that.
    driver->stop();
    driver->disposeBuffers();
    HostCallbackSlots::release (slot);

    result.switches = switches.load();
    result.resetRequests = resetRequests.load();
    result.latencyChanges = latencyChanges.load();
    result.sampleRateChanges = sampleRateChanges.load();
    result.reportedSampleRate = reportedSampleRate.load();
    result.rateFlags = rateFlags.load();
    result.timeInfoRate = timeInfoRate.load();
    return true;
}

// Parses at result.sampleRate, so that must be current; rebuild calls it again after a rate
// change. Inputs without an expected text are not marked as checked, and outputs without a text
// get the default ramp.
bool AsioTestHost::makeSignals (const Options& options, Report& result)
{
    for (auto& input : inputs)
    {
        if (const auto text = options.expectedInputs.find (input.number); text != options.expectedInputs.end())
        {
            std::string error;

            if (! TestSignal::parse (text->second, result.sampleRate, input.signal, error))
            {
                result.error = "Expected input " + std::to_string (input.number + 1) + ": " + error;
                return false;
            }

            input.checked = true;
        }
    }

    for (auto& output : outputs)
    {
        const auto text = options.outputSignals.find (output.number);
        std::string error;

        if (! TestSignal::parse (text != options.outputSignals.end() ? text->second : defaultOutputSignal (output.number),
                                 result.sampleRate, output.signal, error))
        {
            result.error = "Output " + std::to_string (output.number + 1) + ": " + error;
            return false;
        }
    }

    return true;
}

// With 2 inputs and 3 outputs, infos[3] belongs to outputs[1]. infos must hold exactly one entry
// per input and output, inputs first.
void AsioTestHost::bindBuffers (const std::vector<ASIOBufferInfo>& infos)
{
    for (std::size_t i = 0; i < infos.size(); ++i)
    {
        auto& channel = i < inputs.size() ? inputs[i] : outputs[i - inputs.size()];
        channel.buffers[0] = infos[i].buffers[0];
        channel.buffers[1] = infos[i].buffers[1];
    }
}

// Reopens the driver and restarts the stream at its preferred buffer size and current rate. The
// callback slot, the block count and hostPosition carry on, so output positions continue where
// they left off. On failure the caller still has to release the slot.
bool AsioTestHost::rebuild (std::vector<ASIOBufferInfo>& infos, ASIOCallbacks& callbacks, const Options& options, Report& result)
{
    driver->stop();
    driver->disposeBuffers();

    // Closed and opened again, as a DAW honours the request: the channels
    // the driver offers are read anew with its format.
    HostDriverList::release (driver);

    if (! createAndInit (options, result))
    {
        result.error = "After a reset request: " + result.error;
        return false;
    }

    LONG numIns = 0, numOuts = 0;

    if (const auto error = driver->getChannels (&numIns, &numOuts); error != ASE_OK)
    {
        result.error = failure ("getChannels after a reset request", error);
        return false;
    }

    // The channels it streams stay, where the driver still offers them.
    result.totalInputs = (int)numIns;
    result.totalOutputs = (int)numOuts;
    result.activeInputs = std::min (result.activeInputs, (int)numIns);
    result.activeOutputs = std::min (result.activeOutputs, (int)numOuts);
    // remove_if keeps the order, so inputs still come before outputs. If a driver goes from 8
    // inputs to 4, channels 4 to 7 are dropped; channels that are newly offered are not added.
    infos.erase (std::remove_if (infos.begin(), infos.end(), [&] (const ASIOBufferInfo& info)
                                 { return info.channelNum >= (info.isInput == ASIOTrue ? numIns : numOuts); }),
                 infos.end());
    inputs.resize ((std::size_t)result.activeInputs);
    outputs.resize ((std::size_t)result.activeOutputs);
    result.inputNames.resize (inputs.size());
    result.outputNames.resize (outputs.size());

    if (infos.empty())
    {
        result.error = "No channels to stream after a reset request";
        return false;
    }

    LONG minSize = 0, maxSize = 0, preferred = 0, granularity = 0;

    if (const auto error = driver->getBufferSize (&minSize, &maxSize, &preferred, &granularity); error != ASE_OK)
    {
        result.error = failure ("getBufferSize after a reset request", error);
        return false;
    }

    double rate = 0.0;

    if (const auto error = driver->getSampleRate (&rate); error != ASE_OK)
    {
        result.error = failure ("getSampleRate after a reset request", error);
        return false;
    }

    // What is left of a stream counted in seconds stays that long at the new format.
    const auto done = switches.load();

    // Uses the old bufferSize and result.sampleRate, so it must run before they are replaced
    // below. With 100 blocks of 256 left at 48000 and a change to 96000 with 256, 200 blocks
    // remain. A run counted in blocks keeps its number.
    if (options.blocks == 0 && done < targetBlocks)
        targetBlocks = done + (std::uint64_t)std::ceil ((double)(targetBlocks - done) * bufferSize / result.sampleRate * rate / (double)preferred);

    result.sampleRate = rate;
    result.minBufferSize = minSize;
    result.maxBufferSize = maxSize;
    result.preferredBufferSize = preferred;
    result.granularity = granularity;
    bufferSize = (int)preferred;
    expected.assign ((std::size_t)bufferSize, 0.0f);

    // Rendered at the rate it runs at now: a tone keeps its pitch.
    if (! makeSignals (options, result))
    {
        result.error = "After a reset request: " + result.error;
        return false;
    }

    for (auto& info : infos)
        info.buffers[0] = info.buffers[1] = nullptr;

    if (const auto error = driver->createBuffers (infos.data(), (LONG)infos.size(), (LONG)bufferSize, &callbacks); error != ASE_OK)
    {
        result.error = failure ("createBuffers after a reset request", error);
        return false;
    }

    bindBuffers (infos);
    LONG inLatency = 0, outLatency = 0;

    if (driver->getLatencies (&inLatency, &outLatency) == ASE_OK)
    {
        result.inputLatency = inLatency;
        result.outputLatency = outLatency;
    }

    result.bufferSize = bufferSize;
    result.formats += " -> " + std::to_string ((long)rate) + "/" + std::to_string (bufferSize);
    ++result.rebuilds;
    // This and the restarted flag tell processBlock that continuity is broken: the next block is
    // not compared with the last one before the reset.
    previousIndex = -1;
    restarted = true;

    if (const auto error = driver->start(); error != ASE_OK)
    {
        driver->disposeBuffers();
        result.error = failure ("start after a reset request", error);
        return false;
    }

    return true;
}

void AsioTestHost::asioBufferSwitch (LONG index, ASIOBool) noexcept
{
    // Without time info the host asks for the position, as hosts do.
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    const bool valid = driver->getSamplePosition (&position, &stamp) == ASE_OK;
    processBlock (index, valid, asioToUint64 (position.hi, position.lo));
}

ASIOTime* AsioTestHost::asioBufferSwitchTimeInfo (ASIOTime* time, LONG index, ASIOBool) noexcept
{
    report->usedTimeInfo = true;

    if (time != nullptr && (time->timeInfo.flags & kSampleRateValid) != 0)
        timeInfoRate = time->timeInfo.sampleRate;

    if (time != nullptr && (time->timeInfo.flags & kSampleRateChanged) != 0)
        ++rateFlags;

    // The position counts only when its flag is set; without it, 0 is passed on and the gap checks
    // are skipped.
    const bool valid = time != nullptr && (time->timeInfo.flags & kSamplePositionValid) != 0;
    processBlock (index, valid, valid ? asioToUint64 (time->timeInfo.samplePosition.hi, time->timeInfo.samplePosition.lo) : 0);
    return nullptr;
}

// Handles one buffer half on the driver's thread, using memory prepared beforehand. Input checks
// follow the driver's position, while outputs follow hostPosition, which counts the samples this
// host has played.
void AsioTestHost::processBlock (LONG index, bool positionValid, std::uint64_t position) noexcept
{
    if (index != 0 && index != 1)
        return;

    // Switches after the last wanted block (before stop arrives) still get
    // silence, but no longer count.
    const auto count = switches.load (std::memory_order_relaxed);

    if (count >= targetBlocks)
    {
        for (auto& output : outputs)
            std::memset (output.buffers[index], 0, sizeof (float) * (std::size_t)bufferSize);

        return;
    }

    auto& result = *report;
    const auto n = (std::uint64_t)bufferSize;

    if (count == 0)
    {
        result.firstSamplePosition = position;
    }
    else if (restarted.exchange (false))
    {
        // The driver's position starts again with the rebuilt stream.
    }
    else
    {
        // The halves have to alternate, so the same index twice in a row is an error.
        if (index == previousIndex)
            ++result.halfErrors;

        // With 256-sample blocks, a step from 1024 to 1792 is 768 samples, so (768 - 1) / 256
        // counts 2 dropped blocks; the normal step of 256 counts none. A position that stands
        // still or goes back counts as a repeated block.
        if (positionValid)
        {
            if (position == previousPosition)
                ++result.repeatedBlocks;
            else if (position > previousPosition + n)
                result.droppedBlocks += (position - previousPosition - 1) / n;
            else if (position < previousPosition)
                ++result.repeatedBlocks;
        }
    }

    previousIndex = index;
    previousPosition = position;

    for (auto& input : inputs)
    {
        const auto* samples = static_cast<const float*> (input.buffers[index]);

        if (input.checked)
        {
            input.signal.fill (expected.data(), bufferSize, position);

            // Compared for exact equality, sample by sample, so one wrong block of 256 can add up
            // to 256 mismatches.
            for (int i = 0; i < bufferSize; ++i)
                result.inputMismatches += samples[i] != expected[(std::size_t)i] ? 1 : 0;
        }

        // Appends whole blocks while they fit the reserved capacity; past it, samples are skipped
        // rather than allocated for.
        if (input.recording != nullptr && input.recording->size() + n <= input.recording->capacity())
            input.recording->insert (input.recording->end(), samples, samples + n);
    }

    for (auto& output : outputs)
        output.signal.fill (static_cast<float*> (output.buffers[index]), bufferSize, hostPosition);

    hostPosition += n;

    if (wantsOutputReady)
        driver->outputReady();

    // Stored last with release order, so when the polling thread sees the new count, everything
    // this block wrote is visible to it as well.
    switches.store (count + 1, std::memory_order_release);
}

void AsioTestHost::asioSampleRateDidChange (ASIOSampleRate rate) noexcept
{
    reportedSampleRate = rate;
    ++sampleRateChanges;
}

// Returns 1 for a message that was understood and 0 otherwise, apart from the engine version. The
// selectors confirmed under kAsioSelectorSupported have to match the cases below.
LONG AsioTestHost::asioMessage (LONG selector, LONG value, void*, double*) noexcept
{
    switch (selector)
    {
        case kAsioSelectorSupported:
            return (value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioLatenciesChanged
                    || value == kAsioSupportsTimeInfo)
                       ? 1
                       : 0;

        case kAsioEngineVersion:
            return engineVersion;

        case kAsioResetRequest:
            // Counted; the stream is rebuilt only with followResets.
            ++resetRequests;
            return 1;

        case kAsioLatenciesChanged:
            ++latencyChanges;
            return 1;

        case kAsioSupportsTimeInfo:
            return 1;

        default:
            return 0;
    }
}
