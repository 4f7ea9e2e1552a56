/*
 * Runs one ASIO driver as a JUCE audio device, passing the driver's own float buffers straight to
 * the JUCE callback. The driver streams from open() on and gets silence until start() hands over a
 * callback; taking down goes the other way, callback first, then stream, then driver. Those
 * control calls share deviceLock, while the block path takes no lock and meets them only through
 * the callback pointer and the callbackRunning mark. Requests from the driver merely set flags,
 * and the message thread later rebuilds the stream from them.
 */
#include "engine/AsioAudioIODevice.h"

#include "engine/AsioAudioIODeviceType.h"
#include "engine/AsioDrivers.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace
{
    // Rates offered when the driver accepts them; ASIO has no list of its own.
    constexpr double candidateSampleRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                                                88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

    // A driver with a fine granularity would otherwise offer thousands of sizes.
    constexpr int maxListedBufferSizes = 64;

    // The buffers made with this are four characters longer and zeroed, so a text that fills the
    // whole length without a terminator still ends.
    constexpr std::size_t errorTextSize = 124;
} // namespace

// Carries the driver's requests to the message thread. It is a shared object apart from the
// device, so that a delivery already under way can finish after the device is gone.
class AsioAudioIODevice::DriverRequests final : public juce::AsyncUpdater
{
public:
    explicit DriverRequests (AsioAudioIODevice& device)
        : owner (&device)
    {
    }

    ~DriverRequests() override { cancelPendingUpdate(); }

    /** Waits for a delivery that is running, then lets none reach the device. */
    void detach()
    {
        // This drops a delivery still queued. One that has already begun either holds the lock and
        // is waited for, or takes it later and finds no owner.
        cancelPendingUpdate();
        const std::lock_guard<std::mutex> lock (ownerLock);
        owner = nullptr;
    }

    void handleAsyncUpdate() override
    {
        // Held through the whole call, so a destructor running on another thread stops in detach()
        // until the rebuild is over.
        const std::lock_guard<std::mutex> lock (ownerLock);

        if (owner != nullptr)
            owner->handleDriverRequests();
    }

private:
    std::mutex ownerLock;
    AsioAudioIODevice* owner;
};

// The driver is loaded at once so that names, rates and sizes can be asked for before open(). A
// failure throws nothing: it stays in lastError, and open() tries again.
AsioAudioIODevice::AsioAudioIODevice (const juce::String& deviceName, const CLSID& id)
    : juce::AudioIODevice (deviceName, AsioAudioIODeviceType::typeName)
    , driverRequests (std::make_shared<DriverRequests> (*this))
    , classId (id)
{
    const juce::ScopedLock sl (deviceLock);
    loadDriver();
}

AsioAudioIODevice::~AsioAudioIODevice()
{
    // Detached before closing, or a late request could open the stream again behind close().
    driverRequests->detach();
    close();

    // The message thread may be inside a delivery that has just found no
    // owner: the carrier is let go there, after that delivery.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // On the message thread no delivery can run alongside, so the member may simply die with the
    // device. Elsewhere the empty lambda owns the carrier until the message thread discards it.
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
        juce::MessageManager::callAsync ([requests = std::move (driverRequests)] {});
}

// The operation completes the sentence after "refused", as in "refused to start". Callers build
// this text before releaseDriver(), because the driver's own message can only be fetched while it
// is loaded.
juce::String AsioAudioIODevice::driverFailure (const juce::String& operation, ASIOError error)
{
    auto text = juce::String ("The ASIO driver \"") + getName() + "\" refused " + operation + " ("
                + juce::String (asioErrorName (error)) + ")";

    if (driver != nullptr)
    {
        char message[errorTextSize + 4]{};
        driver->getErrorMessage (message);

        if (message[0] != 0)
            text << ": " << juce::String::fromUTF8 (message);
    }

    return text;
}

// Returns at once when a driver is held, without reading its capabilities again; whoever needs
// fresh ones must release it first. On failure no driver is kept and lastError says why.
bool AsioAudioIODevice::loadDriver()
{
    if (driver != nullptr)
        return true;

    IASIO* created = nullptr;
    const auto result = createAsioDriver (classId, &created);

    if (FAILED (result) || created == nullptr)
    {
        // A failed HRESULT is negative. Going through 32 unsigned bits first keeps it at eight
        // digits, such as 80040154, where plain widening would put ffffffff in front.
        lastError = "Cannot load the ASIO driver \"" + getName() + "\" (COM error 0x"
                    + juce::String::toHexString ((juce::int64) (std::uint32_t)result).paddedLeft ('0', 8) + ")";
        return false;
    }

    driver = created;

    // init answers with an ASIOBool, not an ASIOError, so zero means failure here while ASE_OK,
    // also zero, means success elsewhere.
    if (driver->init (nullptr) == ASIOFalse)
    {
        char message[errorTextSize + 4]{};
        driver->getErrorMessage (message);
        lastError = "The ASIO driver \"" + getName() + "\" did not start";

        if (message[0] != 0)
            lastError << ": " << juce::String::fromUTF8 (message);

        releaseDriver();
        return false;
    }

    readCapabilities();

    // readCapabilities() returns nothing and reports failure through lastError alone, so the text
    // must be empty before a load; open() clears it for that reason.
    if (lastError.isNotEmpty())
    {
        releaseDriver();
        return false;
    }

    return true;
}

void AsioAudioIODevice::releaseDriver()
{
    releaseAsioDriver (driver);
}

// Fills the lists that the getters return, which is why those still answer after the driver is
// released. Nothing is stored until both the channel and the buffer size queries have succeeded,
// so a failure leaves the earlier values whole.
void AsioAudioIODevice::readCapabilities()
{
    LONG numIns = 0, numOuts = 0;

    if (const auto error = driver->getChannels (&numIns, &numOuts); error != ASE_OK)
    {
        lastError = driverFailure ("to report its channels", error);
        return;
    }

    LONG minSize = 0, maxSize = 0, preferred = 0, granularity = 0;

    if (const auto error = driver->getBufferSize (&minSize, &maxSize, &preferred, &granularity); error != ASE_OK)
    {
        lastError = driverFailure ("to report its buffer sizes", error);
        return;
    }

    totalInputs = (int)numIns;
    totalOutputs = (int)numOuts;
    preferredBufferSize = (int)preferred;

    bufferSizes.clearQuick();

    // A negative granularity means powers of two. Doubling from 1 and skipping what is below the
    // minimum gives 64, 128, 256, 512 for a range of 64 to 512.
    if (granularity < 0)
    {
        for (LONG size = 1; size <= maxSize && bufferSizes.size() < maxListedBufferSizes; size *= 2)
            if (size >= minSize)
                bufferSizes.add ((int)size);
    }
    else if (granularity > 0)
    {
        for (LONG size = minSize; size <= maxSize && bufferSizes.size() < maxListedBufferSizes; size += granularity)
            bufferSizes.add ((int)size);
    }

    // The preferred size can be absent so far: a granularity of zero lists nothing, and the cap
    // cuts long ranges short. From 16 in steps of 1 the list ends at 79, so a preferred 512 gets
    // in only here.
    bufferSizes.addIfNotAlreadyThere (preferredBufferSize);
    std::sort (bufferSizes.begin(), bufferSizes.end());

    sampleRates.clearQuick();

    for (auto rate : candidateSampleRates)
        if (driver->canSampleRate (rate) == ASE_OK)
            sampleRates.add (rate);

    ASIOSampleRate rate = 0.0;

    // The rate the driver runs at now may be none of the candidates, for instance under an outside
    // clock, so it is added to the list.
    if (driver->getSampleRate (&rate) == ASE_OK && rate > 0.0)
    {
        currentSampleRate = rate;
        sampleRates.addIfNotAlreadyThere (rate);
        std::sort (sampleRates.begin(), sampleRates.end());
    }

    // Gives exactly one name per channel, so a position in the list is the channel number. A
    // channel the driver cannot name becomes "Input 1" and so on.
    auto channelNames = [this] (bool isInput, int count)
    {
        juce::StringArray names;

        for (int channel = 0; channel < count; ++channel)
        {
            ASIOChannelInfo info{};
            info.channel = channel;
            info.isInput = isInput ? ASIOTrue : ASIOFalse;

            if (driver->getChannelInfo (&info) == ASE_OK)
            {
                info.name[sizeof (info.name) - 1] = 0;

                if (info.name[0] != 0)
                {
                    names.add (juce::String::fromUTF8 (info.name));
                    continue;
                }
            }

            names.add ((isInput ? "Input " : "Output ") + juce::String (channel + 1));
        }

        return names;
    };

    inputNames = channelNames (true, totalInputs);
    outputNames = channelNames (false, totalOutputs);
}

// When the driver does not answer, the last known latencies stay.
void AsioAudioIODevice::readLatencies()
{
    LONG in = 0, out = 0;

    if (driver != nullptr && driver->getLatencies (&in, &out) == ASE_OK)
    {
        inputLatency = (int)in;
        outputLatency = (int)out;
    }
}

juce::StringArray AsioAudioIODevice::getOutputChannelNames()
{
    return outputNames;
}
juce::StringArray AsioAudioIODevice::getInputChannelNames()
{
    return inputNames;
}
juce::Array<double> AsioAudioIODevice::getAvailableSampleRates()
{
    return sampleRates;
}
juce::Array<int> AsioAudioIODevice::getAvailableBufferSizes()
{
    return bufferSizes;
}
int AsioAudioIODevice::getDefaultBufferSize()
{
    return preferredBufferSize;
}

// Returns an empty string on success, otherwise the text also kept in lastError. A failure after
// loading releases the driver, so the next attempt starts from a fresh one.
juce::String AsioAudioIODevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                      double sampleRate, int bufferSizeSamples)
{
    const juce::ScopedLock sl (deviceLock);
    // The callback is told to stop before its buffers are disposed of. stop() takes deviceLock
    // again, which works because JUCE's lock is re-entrant.
    stop();
    closeStream();
    lastError.clear();

    if (! loadDriver())
        return lastError;

    // The driver sets the stream's buffer size and rate; anything it does
    // not offer falls back to its own choice.
    const auto size = bufferSizes.contains (bufferSizeSamples) ? bufferSizeSamples : preferredBufferSize;

    ASIOSampleRate rate = 0.0;

    // An unknown rate counts as zero, so it differs from every rate asked for and the request
    // below is carried out.
    if (const auto error = driver->getSampleRate (&rate); error != ASE_OK)
        rate = 0.0;

    // A requested rate of zero leaves the driver at its own, which handleDriverRequests() makes
    // use of.
    if (sampleRate > 0.0 && sampleRate != rate)
    {
        if (const auto error = driver->canSampleRate (sampleRate); error != ASE_OK)
        {
            lastError = "The ASIO driver \"" + getName() + "\" cannot run at " + juce::String (sampleRate) + " Hz";
            releaseDriver();
            return lastError;
        }

        if (const auto error = driver->setSampleRate (sampleRate); error != ASE_OK)
        {
            lastError = driverFailure ("the sample rate", error);
            releaseDriver();
            return lastError;
        }

        // Read back because the driver may settle on a slightly different value than the one it
        // accepted.
        if (driver->getSampleRate (&rate) != ASE_OK)
            rate = sampleRate;
    }

    activeInputs = inputChannels;
    // Clears the bits of channels the driver does not have. With 2 inputs and highest bit 5 the
    // length is 5 + 1 - 2 = 4, so bits 2 to 5 go. An empty set has highest bit -1, and jmax turns
    // the negative length into 0.
    activeInputs.setRange (totalInputs, juce::jmax (0, activeInputs.getHighestBit() + 1 - totalInputs), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (totalOutputs, juce::jmax (0, activeOutputs.getHighestBit() + 1 - totalOutputs), false);

    bufferInfos.clear();

    // Inputs go in before outputs, and the pointer loops below rely on it: the first numIns
    // entries are inputs, the rest outputs.
    for (int channel = 0; channel < totalInputs; ++channel)
        if (activeInputs[channel])
            bufferInfos.push_back ({ ASIOTrue, (LONG)channel, { nullptr, nullptr } });

    const auto numIns = (int)bufferInfos.size();

    for (int channel = 0; channel < totalOutputs; ++channel)
        if (activeOutputs[channel])
            bufferInfos.push_back ({ ASIOFalse, (LONG)channel, { nullptr, nullptr } });

    const auto numOuts = (int)bufferInfos.size() - numIns;

    if (bufferInfos.empty())
    {
        lastError = "No channels of \"" + getName() + "\" are active";
        releaseDriver();
        return lastError;
    }

    // The callback pointers go straight into the driver's buffers, so every
    // active channel must carry 32-bit floats.
    for (const auto& info : bufferInfos)
    {
        ASIOChannelInfo channelInfo{};
        channelInfo.channel = info.channelNum;
        channelInfo.isInput = info.isInput;

        if (const auto error = driver->getChannelInfo (&channelInfo); error != ASE_OK)
        {
            lastError = driverFailure ("to describe a channel", error);
            releaseDriver();
            return lastError;
        }

        if (channelInfo.type != ASIOSTFloat32LSB)
        {
            lastError = "The ASIO driver \"" + getName() + "\" uses sample type " + juce::String ((int)channelInfo.type)
                        + "; only 32-bit float (ASIOSTFloat32LSB) is supported";
            releaseDriver();
            return lastError;
        }
    }

    ASIOCallbacks callbacks{};
    // ASIO callbacks carry no user pointer, so each open device needs a slot of its own through
    // which they find it. Every way out from here on must give the slot back.
    slot = Slots::acquire (*this, callbacks);

    if (slot < 0)
    {
        lastError = "Too many ASIO devices are open at once";
        releaseDriver();
        return lastError;
    }

    // The slot is released by hand on failure, since closeStream() does nothing before streamOpen
    // is set.
    if (const auto error = driver->createBuffers (bufferInfos.data(), (LONG)bufferInfos.size(), (LONG)size, &callbacks); error != ASE_OK)
    {
        lastError = driverFailure ("to create buffers of " + juce::String (size) + " samples", error);
        Slots::release (slot);
        slot = -1;
        releaseDriver();
        return lastError;
    }

    // Sorted by buffer half in advance, so a block only picks a ready array. The arrays hold
    // active channels without gaps: with channels 0 and 3 active, channel 3 is at index 1.
    for (int half = 0; half < 2; ++half)
    {
        inputPointers[half].clear();
        outputPointers[half].clear();

        for (int i = 0; i < numIns; ++i)
            inputPointers[half].push_back (static_cast<const float*> (bufferInfos[(std::size_t)i].buffers[half]));

        for (int i = numIns; i < numIns + numOuts; ++i)
            outputPointers[half].push_back (static_cast<float*> (bufferInfos[(std::size_t)i].buffers[half]));
    }

    currentSampleRate = rate;
    currentBufferSize = size;
    // Asked only now because a driver's latencies depend on the buffers just created.
    readLatencies();

    // A driver that answers outputReady wants it after every block.
    driverWantsOutputReady = driver->outputReady() == ASE_OK;
    // Positions of an earlier stream mean nothing here; the first block with a valid position only
    // sets the starting point.
    positionKnown = false;
    skippedBlocks = 0;
    // Set before the driver starts, so that closeStream() really disposes of the buffers if the
    // start fails. The pointers and sizes must also be ready by now, as a buffer switch can come
    // before start() returns.
    streamOpen = true;

    if (const auto error = driver->start(); error != ASE_OK)
    {
        lastError = driverFailure ("to start", error);
        closeStream();
        releaseDriver();
        return lastError;
    }

    return {};
}

void AsioAudioIODevice::closeStream()
{
    // Makes a second call harmless. The pointer arrays are cleared only after the driver has
    // stopped, because processBlock() reads them without a lock.
    if (! streamOpen)
        return;

    // Once stop() has returned the driver calls no buffer switch, so the
    // buffers and the slot can go.
    driver->stop();
    driver->disposeBuffers();
    Slots::release (slot);
    slot = -1;
    streamOpen = false;

    for (int half = 0; half < 2; ++half)
    {
        inputPointers[half].clear();
        outputPointers[half].clear();
    }

    bufferInfos.clear();
}

void AsioAudioIODevice::close()
{
    const juce::ScopedLock sl (deviceLock);
    stop();
    closeStream();
    releaseDriver();
}

bool AsioAudioIODevice::isOpen()
{
    return streamOpen;
}

void AsioAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    const juce::ScopedLock sl (deviceLock);

    // Starting the callback that is already in use changes nothing: it is neither stopped nor
    // prepared again.
    if (! streamOpen || newCallback == nullptr || newCallback == callback.load())
        return;

    stop();
    // The callback prepares itself before the pointer is stored, or the driver's thread could hand
    // it a block too early.
    newCallback->audioDeviceAboutToStart (this);
    callback.store (newCallback);
}

void AsioAudioIODevice::stop()
{
    const juce::ScopedLock sl (deviceLock);
    // Must not be reached from inside the audio callback: the wait below would then be for a mark
    // that the same thread clears only after returning.
    auto* previous = callback.exchange (nullptr);

    if (previous == nullptr)
        return;

    // A block that took the old callback before the exchange may still be
    // running: it owns the callback until it has finished.
    while (callbackRunning.load())
        std::this_thread::yield();

    previous->audioDeviceStopped();
}

bool AsioAudioIODevice::isPlaying()
{
    return streamOpen && callback.load() != nullptr;
}

juce::String AsioAudioIODevice::getLastError()
{
    return lastError;
}
int AsioAudioIODevice::getCurrentBufferSizeSamples()
{
    return currentBufferSize;
}
double AsioAudioIODevice::getCurrentSampleRate()
{
    return currentSampleRate;
}
int AsioAudioIODevice::getCurrentBitDepth()
{
    return 32;
}
juce::BigInteger AsioAudioIODevice::getActiveOutputChannels() const
{
    return activeOutputs;
}
juce::BigInteger AsioAudioIODevice::getActiveInputChannels() const
{
    return activeInputs;
}
int AsioAudioIODevice::getOutputLatencyInSamples()
{
    return outputLatency;
}
int AsioAudioIODevice::getInputLatencyInSamples()
{
    return inputLatency;
}
bool AsioAudioIODevice::hasControlPanel() const
{
    return true;
}

bool AsioAudioIODevice::showControlPanel()
{
    const juce::ScopedLock sl (deviceLock);
    // A driver loaded just to show its panel is let go again afterwards, while one already in use
    // stays.
    const bool wasLoaded = driver != nullptr;

    if (! loadDriver())
        return false;

    const auto error = driver->controlPanel();

    if (! wasLoaded)
        releaseDriver();

    return error == ASE_OK;
}

void AsioAudioIODevice::asioBufferSwitch (LONG index, ASIOBool) noexcept
{
    processBlock (index, nullptr);
}

ASIOTime* AsioAudioIODevice::asioBufferSwitchTimeInfo (ASIOTime* time, LONG index, ASIOBool) noexcept
{
    std::uint64_t hostTimeNs = 0;
    const std::uint64_t* hostTime = nullptr;

    if (time != nullptr && (time->timeInfo.flags & kSystemTimeValid) != 0)
    {
        hostTimeNs = asioToUint64 (time->timeInfo.systemTime.hi, time->timeInfo.systemTime.lo);
        hostTime = &hostTimeNs;
    }

    // Reset for each block and set before processBlock(), so the callback finds the gap just ahead
    // of its own block. Without a valid position it stays 0.
    skippedBlocks = 0;

    if (time != nullptr && (time->timeInfo.flags & kSamplePositionValid) != 0 && currentBufferSize > 0)
    {
        auto const position = asioToUint64 (time->timeInfo.samplePosition.hi, time->timeInfo.samplePosition.lo);
        auto const n = (std::uint64_t)currentBufferSize;

        // With 256 samples a block and 1024 expected, position 1536 means (1536 - 1024) / 256 = 2
        // blocks were missed. Less than a whole block rounds down to none, and a position that
        // went back counts as no gap.
        if (positionKnown && position > nextPosition)
            skippedBlocks = (position - nextPosition) / n;

        nextPosition = position + n;
        positionKnown = true;
    }

    processBlock (index, hostTime);
    return nullptr;
}

void AsioAudioIODevice::processBlock (LONG index, const std::uint64_t* hostTimeNs) noexcept
{
    if (index != 0 && index != 1)
        return;

    const auto half = (std::size_t)index;
    auto* const* outputs = outputPointers[half].data();
    const auto numOuts = (int)outputPointers[half].size();

    // Marked running before the callback is read: stop() exchanges the
    // pointer first and then waits for the mark, so it never misses a block
    // that is using the old callback.
    callbackRunning.store (true);

    if (auto* current = callback.load())
    {
        juce::AudioIODeviceCallbackContext context;
        context.hostTimeNs = hostTimeNs;
        current->audioDeviceIOCallbackWithContext (inputPointers[half].data(), (int)inputPointers[half].size(),
                                                   outputs, numOuts, currentBufferSize, context);
    }
    else
    {
        // Without a callback the half would still hold an older block, and the driver would play
        // it again and again.
        for (int channel = 0; channel < numOuts; ++channel)
            juce::FloatVectorOperations::clear (outputs[channel], currentBufferSize);
    }

    callbackRunning.store (false);

    // Comes after the outputs are filled in both cases, as it tells the driver that this half is
    // complete.
    if (driverWantsOutputReady)
        driver->outputReady();
}

void AsioAudioIODevice::asioSampleRateDidChange (ASIOSampleRate rate) noexcept
{
    // The rate is stored before the flag is raised, so whoever sees the request also finds its
    // rate.
    reportedSampleRate.store (rate);
    resetRequested.store (true);
    driverRequests->triggerAsyncUpdate();
}

LONG AsioAudioIODevice::asioMessage (LONG selector, LONG value, void*, double*) noexcept
{
    switch (selector)
    {
        // The driver asks here which selectors are answered, so a case added below belongs in this
        // list too.
        case kAsioSelectorSupported:
            return (value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioBufferSizeChange
                    || value == kAsioResyncRequest || value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo)
                       ? 1
                       : 0;

        case kAsioEngineVersion:
            return engineVersion;

        case kAsioResetRequest:
        case kAsioBufferSizeChange:
        case kAsioResyncRequest:
            // The driver may ask from any of its threads, even from inside a
            // buffer switch: the stream is rebuilt later, on the message thread.
            resetRequested.store (true);
            driverRequests->triggerAsyncUpdate();
            return 1;

        case kAsioLatenciesChanged:
            // New latencies only need reading again; the stream keeps running.
            latenciesChanged.store (true);
            driverRequests->triggerAsyncUpdate();
            return 1;

        case kAsioSupportsTimeInfo:
            return 1;

        default:
            return 0;
    }
}

void AsioAudioIODevice::handleDriverRequests()
{
    const juce::ScopedLock sl (deviceLock);

    // The exchange stands first so that the flag is cleared even with no stream open. Several
    // requests made before this runs end in one rebuild.
    if (latenciesChanged.exchange (false) && streamOpen)
        readLatencies();

    if (! resetRequested.exchange (false) || ! streamOpen)
        return;

    // The driver's settings changed under the stream (its panel, its clock):
    // build the stream again from what the driver offers now, with the same
    // channels and the driver's preferred buffer size.
    auto* current = callback.load();
    const auto inputs = activeInputs;
    const auto outputs = activeOutputs;
    // Taken and zeroed, so a reported rate serves one rebuild only. A report of 44100 is used now,
    // and a later plain reset finds 0 and keeps currentSampleRate.
    const auto newRate = reportedSampleRate.exchange (0.0);
    const auto rate = newRate > 0.0 ? newRate : currentSampleRate;

    // Closing releases the driver, which makes the load below read its settings anew. It also
    // empties the callback pointer, which is why that was fetched beforehand.
    close();
    lastError.clear();

    if (! loadDriver())
    {
        if (current != nullptr)
            current->audioDeviceError (lastError);

        return;
    }

    // Loading came first so that these arguments reflect the new settings. A rate no longer
    // offered becomes 0.0, which accepts the driver's own instead of failing.
    const auto error = open (inputs, outputs, sampleRates.contains (rate) ? rate : 0.0, preferredBufferSize);

    if (error.isNotEmpty())
    {
        if (current != nullptr)
            current->audioDeviceError (error);

        return;
    }

    // For the callback a rebuild looks like a stop and a new start, so it can adapt to a changed
    // size or rate. After a failed rebuild it gets only the error and stays detached.
    if (current != nullptr)
        start (current);
}
