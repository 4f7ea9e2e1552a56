/*
 * Opens, switches, pauses and closes the console's ASIO device, with the slow driver work done on
 * a worker thread. A request claims the operation flag in openDeviceAsync, the worker closes the
 * old device and sets up the new one, and the posted answer ends the operation in
 * onAsyncOperationComplete. One atomic state ties this to the audio callback: blocks are mixed
 * only while it is running, so it leaves running before a wait for the current block. The worker
 * and the message thread share the JUCE device manager by turns, which is why a shutdown joins the
 * worker before it closes anything.
 */
#include "engine/DeviceManager.h"

#include "engine/AudioDeviceTypes.h"
#include "logging/AsyncLogger.h"
#include "platform/Com.h"
#include "platform/Threads.h"

#include <chrono>

namespace
{
    // Length of one waiting round, counted in one-millisecond sleeps and not by a clock, so a
    // round can last longer than this.
    constexpr int callbackWaitLimitMs = 100;

    void logDeviceLine (const juce::String& text)
    {
        AsyncLogger::getInstance().log (text.toStdString());
    }

    // Compared with JUCE's own type name as well as written into the setup, so it has to match
    // that name exactly.
    const char* const asioTypeName = "ASIO";

    // Builds the saved-state element that AudioDeviceManager::initialise reads. With names, input
    // and output get the same device; without them it only selects the ASIO type, which is enough
    // to list drivers.
    std::unique_ptr<juce::XmlElement> makeDeviceSetup (const juce::String& deviceName, bool withNames)
    {
        auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        setup->setAttribute ("deviceType", asioTypeName);

        if (withNames)
        {
            setup->setAttribute ("audioOutputDeviceName", deviceName);
            setup->setAttribute ("audioInputDeviceName", deviceName);
        }

        return setup;
    }

    // Sets bits 0 to count - 1: a count of 8 gives 0xFF. A count of zero or less gives an empty
    // mask.
    juce::BigInteger allChannels (int count)
    {
        juce::BigInteger bits;

        if (count > 0)
            bits.setRange (0, count, true);

        return bits;
    }
} // namespace

DeviceManager::DeviceManager() = default;

DeviceManager::~DeviceManager()
{
    shutdown();

    // A shutdown that found the state already closing returns before joining.
    if (asyncThread.joinable())
        asyncThread.join();
}

// Keeps the pointer and opens nothing. A second call returns false and leaves the first manager in
// place; only a completed shutdown makes another call possible.
bool DeviceManager::initialize (juce::AudioDeviceManager* manager)
{
    if (initialized)
    {
        logDeviceLine ("DeviceManager: Already initialized");
        return false;
    }

    audioDeviceManager = manager;
    initialized = true;
    logDeviceLine ("DeviceManager: Initialized successfully");
    return true;
}

// The status callback runs on whichever thread reports: setupDevice calls this from the worker,
// onAsyncOperationComplete from the message thread.
void DeviceManager::reportStatus (const juce::String& status, const juce::String& message)
{
    logDeviceLine (status + " : " + message);

    if (statusCallback)
        statusCallback (status, message);
}

// Answers later from the message loop, so a rejected request never runs its completion inside
// openDeviceAsync. An empty completion is skipped.
void DeviceManager::postCompletion (const Completion& completion, bool success, const juce::String& message)
{
    if (! completion)
        return;

    // The completion may reach into the owner of this object, so it is not
    // called once this object is gone.
    juce::MessageManager::callAsync ([owner = juce::WeakReference<DeviceManager> (this), completion, success, message]
                                     {
        if (owner.get() != nullptr)
            completion (success, message); });
}

// Returns before the device is open. Rejections and results alike arrive through the completion,
// so a caller needs to handle only that one path.
void DeviceManager::openDeviceAsync (const juce::String& deviceName, int bufferSize, Completion completion,
                                     juce::AudioIODeviceCallback* callback)
{
    logDeviceLine ("DeviceManager: openDeviceAsync called for: " + deviceName);

    if (! initialized)
    {
        logDeviceLine ("DeviceManager: Not initialized, cannot open device");
        postCompletion (completion, false, "DeviceManager not initialized");
        return;
    }

    bool expected = false;

    // Also after the worker has finished, until its answer has run: that
    // answer prepares what the device's blocks reach and lets them mix.
    if (! operationInProgress.compare_exchange_strong (expected, true, std::memory_order_acq_rel))
    {
        logDeviceLine ("DeviceManager: Device operation already in progress");
        postCompletion (completion, false, "Device operation already in progress");
        return;
    }

    // Both flags change only after the claim above: a rejected request must not clear a
    // cancellation meant for the running one. The worker flag goes up before the thread exists, so
    // a wait that follows cannot overlook it.
    cancelRequested.store (false, std::memory_order_release);
    workerRunning.store (true, std::memory_order_release);
    // A device counts as existing once a callback was registered with it. The state is kept so
    // that a failed thread start can put it back.
    auto const closeExisting = callbackRegistered.load (std::memory_order_acquire);
    auto const previousState = getState();

    if (closeExisting)
    {
        // Leaves running before the worker waits for the current block; if blocks could still
        // begin, that wait might see one after another.
        state.store (closingOrPaused, std::memory_order_seq_cst);
        reportStatus ("Switching...", "Closing current device...");
    }
    else
    {
        state.store (opening, std::memory_order_seq_cst);
        reportStatus ("Initializing...", "Starting up...");
    }

    // The previous worker posted its answer, which has run: at most its thread is still ending.
    if (asyncThread.joinable())
        asyncThread.join();

    // The worker gets its own copy of the request, as the caller's arguments are gone by the time
    // it reads them. The weak reference is made here, and the worker only copies it into the
    // messages it posts.
    auto op = std::make_unique<AsyncOperation>();
    op->owner = this;
    op->deviceName = deviceName;
    op->bufferSize = bufferSize;
    op->closeExisting = closeExisting;
    op->completion = completion;
    op->callback = callback;
    op->ownerReference = this;

    try
    {
        asyncThread = std::thread ([this, operation = op.release()]
                                   { runAsyncOperation (std::unique_ptr<AsyncOperation> (operation)); });
    }
    catch (const std::exception& e)
    {
        // Without a worker nothing changed: the request is answered like a rejection.
        delete op.release();
        // If a device was running, its blocks mix again from here. The worker flag was already
        // raised, so it must be lowered too, or waitUntilNoWorkerRuns would never return.
        state.store (previousState, std::memory_order_seq_cst);
        finishWorker();
        endOperation();
        auto const message = juce::String ("Exception while starting the device thread: ") + e.what();
        logDeviceLine ("DeviceManager: " + message);
        postCompletion (completion, false, message);
    }
}

// Worker thread: closes if asked, opens, then posts the answer. The error text is the verdict so
// far: while it is empty the next step may go on.
void DeviceManager::runAsyncOperation (std::unique_ptr<AsyncOperation> op)
{
    // COM is set up per thread and ASIO drivers are COM objects, so this new thread needs it
    // before it touches one.
    CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED);
    juce::String errorText;

    if (op->closeExisting)
    {
        // This wait gives up after one round, so a block that never finishes cannot hold the
        // switch for good.
        waitForAudioCallbackToComplete();
        closeDevice();

        if (cancelRequested.load (std::memory_order_acquire))
        {
            logDeviceLine ("DeviceManager: Async operation cancelled after cleanup");
            errorText = "Operation cancelled";
        }
        else
        {
            state.store (idle, std::memory_order_seq_cst);
            state.store (opening, std::memory_order_seq_cst);

            juce::MessageManager::callAsync ([owner = op->ownerReference]
                                             {
                if (auto* manager = owner.get())
                    manager->reportStatus ("Initializing...", "Opening new device..."); });
        }
    }

    if (errorText.isEmpty() && ! cancelRequested.load (std::memory_order_acquire))
        setupDevice (op->deviceName, op->bufferSize, op->callback, errorText);

    CoUninitialize();

    // A cancel that arrives during setupDevice turns even a good open into a failure; the shutdown
    // that raised the flag then closes the device.
    auto const success = errorText.isEmpty() && ! cancelRequested.load (std::memory_order_acquire);
    // Lowered before the answer is posted, so the answer and whatever it calls find no worker
    // running and may read the live device.
    finishWorker();

    AsyncResult result{ this, errorText, success, op->completion };

    juce::MessageManager::callAsync ([owner = op->ownerReference, result]
                                     {
        if (auto* manager = owner.get())
            manager->onAsyncOperationComplete (result); });
}

// The flag falls under the mutex, so a waiter cannot test it, miss the notification and then sleep
// on.
void DeviceManager::finishWorker()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        workerRunning.store (false, std::memory_order_release);
    }

    operationFinished.notify_all();
}

// Separate from the worker flag, as an operation lasts until its answer has run. The release pairs
// with the exchange in openDeviceAsync, so the next request sees what this one wrote.
void DeviceManager::endOperation() noexcept
{
    operationInProgress.store (false, std::memory_order_release);
}

// Runs on the worker. Each failure fills the error text and returns; reaching the end with it
// still empty means the device is open.
void DeviceManager::setupDevice (const juce::String& deviceName, int bufferSize, juce::AudioIODeviceCallback* callback,
                                 juce::String& errorText)
{
    if (audioDeviceManager == nullptr)
    {
        errorText = "DeviceManager not initialized";
        return;
    }

    reportStatus ("Initializing...", "Initializing device manager (ASIO only)...");

    auto const setup = makeDeviceSetup (deviceName, true);
    // The false keeps JUCE from falling back to a default device when this one fails. Two channels
    // each way is only a start; the full set is applied once the device can be asked for its
    // channels.
    auto const initError = audioDeviceManager->initialise (2, 2, setup.get(), false, {}, nullptr);

    if (initError.isNotEmpty())
    {
        // JUCE refuses a name its ASIO type does not list before we get to
        // look it up; that case is reported by the name check below.
        auto* type = audioDeviceManager->getCurrentDeviceTypeObject();
        // With drivers A and B listed, a request for C goes on to the scan and fails there with
        // "not found", unless the scan turns it up. A request for A that fails is a real open
        // error and ends here with JUCE's text.
        auto const unlisted = deviceName.isEmpty()
                              || (type != nullptr && type->getTypeName() == asioTypeName
                                  && ! type->getDeviceNames (false).contains (deviceName));

        if (! unlisted)
        {
            logDeviceLine ("DeviceManager: Failed to initialise device manager: " + initError);
            errorText = "Device manager init failed: " + initError;
            return;
        }
    }

    reportStatus ("Initializing...", "Verifying ASIO device type...");
    auto* type = audioDeviceManager->getCurrentDeviceTypeObject();

    if (type == nullptr || type->getTypeName() != asioTypeName)
    {
        errorText = "ASIO device type not available";
        return;
    }

    reportStatus ("Initializing...", "Scanning for ASIO devices (may take a moment)...");
    type->scanForDevices();
    auto const names = type->getDeviceNames (false);
    logDeviceLine ("DeviceManager: Available ASIO devices: " + names.joinIntoString (", "));

    if (deviceName.isEmpty())
    {
        errorText = "No driver name specified";
        return;
    }

    logDeviceLine ("DeviceManager: Target device name: [" + deviceName + "]");

    if (! names.contains (deviceName))
    {
        errorText = "Target device '" + deviceName + "' not found";
        return;
    }

    reportStatus ("Initializing...", "Found target device: " + deviceName);
    logDeviceLine ("DeviceManager: Using buffer size: " + juce::String (bufferSize));

    reportStatus ("Initializing...", "Opening audio device (may take a moment)...");
    // Starts from the current setup, so whatever is not assigned below, such as the sample rate,
    // keeps its value.
    auto deviceSetup = audioDeviceManager->getAudioDeviceSetup();
    deviceSetup.inputDeviceName = deviceName;
    deviceSetup.outputDeviceName = deviceName;
    deviceSetup.bufferSize = bufferSize;

    // Every channel of the interface is active, not JUCE's default first two.
    if (auto* current = audioDeviceManager->getCurrentAudioDevice(); current != nullptr && current->getName() == deviceName)
    {
        // With the default flags left on, JUCE would replace these masks by the first two channels
        // asked for in initialise.
        deviceSetup.useDefaultInputChannels = false;
        deviceSetup.useDefaultOutputChannels = false;
        deviceSetup.inputChannels = allChannels (current->getInputChannelNames().size());
        deviceSetup.outputChannels = allChannels (current->getOutputChannelNames().size());
    }

    auto const setupError = audioDeviceManager->setAudioDeviceSetup (deviceSetup, true);

    if (setupError.isNotEmpty())
    {
        errorText = "Failed to set audio device setup: " + setupError;
        return;
    }

    reportStatus ("Initializing...", "Device opened successfully, verifying...");
    auto* device = audioDeviceManager->getCurrentAudioDevice();

    if (device == nullptr)
    {
        errorText = "Device is null after setup";
        return;
    }

    auto const info = readDeviceInfo (device);
    storeDeviceInfo (info);

    logDeviceLine ("DeviceManager: Successfully opened device: " + info.name);
    logDeviceLine (juce::String ("DeviceManager: Device is playing: ") + (info.playing ? "Yes" : "No"));
    logDeviceLine ("  - Hardware Input Channels: " + juce::String (info.activeInputs));
    logDeviceLine ("  - Hardware Output Channels: " + juce::String (info.activeOutputs));
    logDeviceLine ("  - Hardware Input Latency: " + juce::String (info.inputLatency) + " samples");
    logDeviceLine ("  - Hardware Output Latency: " + juce::String (info.outputLatency) + " samples");

    if (callback != nullptr)
    {
        reportStatus ("Initializing...", "Registering audio callback...");
        // JUCE calls the callback's device start from within this call, so on this worker; that is
        // why a start may leave its insert chains for the message thread. Blocks can arrive from
        // here on, but the state is still opening, so none is mixed yet.
        audioDeviceManager->addAudioCallback (callback);
        // Stored before the flag, so whoever sees the flag set also finds the pointer.
        registeredCallback.store (callback, std::memory_order_release);
        callbackRegistered.store (true, std::memory_order_release);
        logDeviceLine ("DeviceManager: Audio callback registered");
    }

    reportStatus ("Ready!", "Device manager initialized successfully");
}

// Message thread: turns the worker's result into the final state. A cancel overrides a success,
// because the device it speaks of is already closed.
void DeviceManager::onAsyncOperationComplete (const AsyncResult& result)
{
    // No request was accepted since the worker finished, so the flag is set
    // only by a shutdown since then, which closed what the worker opened.
    auto const cancelled = cancelRequested.load (std::memory_order_acquire);

    if (result.success && ! cancelled)
    {
        // Runs while the state is still opening, so no block is mixed while the completion
        // prepares what blocks use. Storing running first would let them in too early.
        if (result.completion)
            result.completion (true, result.message);

        state.store (running, std::memory_order_seq_cst);
        reportStatus ("Ready!", "Device opened successfully");
        logDeviceLine ("DeviceManager: Device opened successfully");

        // Only now: the completion has prepared what the blocks reach.
        endOperation();
        return;
    }

    auto const message = result.success ? juce::String ("Operation cancelled") : result.message;
    state.store (error, std::memory_order_seq_cst);
    reportStatus ("Error", message);
    logDeviceLine ("DeviceManager: Device open failed: " + message);

    // Nothing was prepared for a failed open: its completion may ask again.
    endOperation();

    if (result.completion)
        result.completion (false, message);
}

// Called by the worker during a switch and by shutdown otherwise. The callback is removed before
// the device closes, and the flag is then cleared, so a second call has no callback to remove.
void DeviceManager::closeDevice()
{
    if (audioDeviceManager == nullptr)
        return;

    if (callbackRegistered.load (std::memory_order_acquire))
    {
        if (auto* callback = registeredCallback.load (std::memory_order_acquire))
        {
            logDeviceLine ("DeviceManager: Removing audio callback...");
            audioDeviceManager->removeAudioCallback (callback);
            registeredCallback.store (nullptr, std::memory_order_release);
        }

        callbackRegistered.store (false, std::memory_order_release);
    }

    logDeviceLine ("DeviceManager: Closing audio device...");
    audioDeviceManager->closeAudioDevice();
    // Clears the stored copy, so getDeviceInfo does not report the closed device while the worker
    // opens the next.
    storeDeviceInfo ({});
}

// Returns the number of sleeps. A flag that falls after 3 gives 3; one that falls during the last
// sleep gives the limit, just as a timeout does, so the caller has to read the flag again.
int DeviceManager::pollProcessingFlag (std::atomic<bool>& flag, int limitMs) const
{
    int waited = 0;

    while (flag.load (std::memory_order_seq_cst) && waited < limitMs)
    {
        Sleep (1);
        ++waited;
    }

    return waited;
}

void DeviceManager::waitForAudioCallbackToComplete()
{
    waitForAudioCallback (false);
}

void DeviceManager::waitUntilAudioCallbackLeaves()
{
    waitForAudioCallback (true);
}

// Without a flag to watch there is nothing to wait for. Otherwise it waits in rounds: after a full
// round it either gives up or, with keepWaiting, starts another. A block that takes 250 sleeps
// gives rounds of 100, 100 and 50, two warnings and a total of 250.
void DeviceManager::waitForAudioCallback (bool keepWaiting)
{
    auto* flag = isProcessing.load (std::memory_order_acquire);

    if (flag == nullptr)
        return;

    auto const wasProcessing = flag->load (std::memory_order_seq_cst);

    if (wasProcessing)
        logDeviceLine ("DeviceManager: waitForAudioCallbackToComplete - isProcessing=true, waiting...");

    int total = 0;

    for (;;)
    {
        auto const waited = pollProcessingFlag (*flag, callbackWaitLimitMs);
        total += waited;

        if (waited < callbackWaitLimitMs)
            break;

        logDeviceLine ("DeviceManager: WARNING - Timeout waiting for audio callback to complete after "
                 + juce::String (callbackWaitLimitMs) + "ms");

        // Reads the flag again, as it may have fallen during the round's last sleep; another round
        // would then be pointless.
        if (! keepWaiting || ! flag->load (std::memory_order_seq_cst))
            return;
    }

    if (wasProcessing)
        logDeviceLine ("DeviceManager: Audio callback completed after " + juce::String (total) + "ms");
}

// Gives up after ten seconds, but that limits only this wait: shutdown joins the thread next,
// however long the driver takes.
void DeviceManager::waitForAsyncOperation()
{
    std::unique_lock<std::mutex> lock (mutex);

    if (! workerRunning.load (std::memory_order_acquire))
        return;

    logDeviceLine ("DeviceManager: Waiting for async operation to complete...");
    auto const finished = operationFinished.wait_for (lock, std::chrono::seconds (10), [this]
                                                      { return ! workerRunning.load (std::memory_order_acquire); });

    logDeviceLine (finished ? "DeviceManager: Async operation completed" : "DeviceManager: WARNING - Timeout waiting for async operation");
}

// Has no time limit. On return the worker is done with the device, though its answer may still be
// waiting in the message queue.
void DeviceManager::waitUntilNoWorkerRuns()
{
    std::unique_lock<std::mutex> lock (mutex);
    operationFinished.wait (lock, [this]
                            { return ! workerRunning.load (std::memory_order_acquire); });
}

void DeviceManager::shutdown()
{
    if (! initialized)
        return;

    logDeviceLine ("DeviceManager: Shutting down...");
    // Raised first, so the worker stops at its next check. It stays set afterwards, so an answer
    // still in the queue reports a cancellation instead of setting the state to running.
    cancelRequested.store (true, std::memory_order_release);

    waitForAsyncOperation();

    if (asyncThread.joinable())
        asyncThread.join();

    if (getState() == closingOrPaused)
    {
        logDeviceLine ("DeviceManager: Already shutting down, ignoring duplicate call");
        return;
    }

    state.store (closingOrPaused, std::memory_order_seq_cst);
    waitForAudioCallbackToComplete();
    closeDevice();
    state.store (idle, std::memory_order_seq_cst);
    // From here further shutdowns return at once and requests are refused until initialize is
    // called again.
    initialized = false;
    logDeviceLine ("DeviceManager: Shutdown complete");
}

// Returns the state it found, to be handed to resumeAudio. A failed exchange writes the actual
// state into expected, so of two nested pauses the first returns running and the second
// closingOrPaused; only the outer resume then restarts the audio.
int DeviceManager::pauseAudio()
{
    std::int32_t expected = running;

    // Nothing processes outside the running state, so there is nothing to wait for.
    if (! state.compare_exchange_strong (expected, closingOrPaused, std::memory_order_seq_cst))
        return expected;

    // Waits without giving up, since the caller may change what a block reads as soon as this
    // returns.
    waitUntilAudioCallbackLeaves();
    return running;
}

void DeviceManager::resumeAudio (int previousState)
{
    if (previousState == running)
        state.store (running, std::memory_order_seq_cst);
}

// Also true while pauseAudio holds the audio, because a pause and a close share one state.
bool DeviceManager::isBusy() const noexcept
{
    auto const current = getState();
    return current == opening || current == closingOrPaused;
}

// Uses a manager of its own, so listing the drivers does not disturb the setup of the one in use.
juce::StringArray DeviceManager::getAvailableAsioDrivers()
{
    juce::AudioDeviceManager manager;
    // Added before initialise: JUCE creates its default device types only when none is present, so
    // this manager knows ASIO alone.
    manager.addAudioDeviceType (createAsioDeviceType());

    auto const setup = makeDeviceSetup ({}, false);
    auto const error = manager.initialise (0, 0, setup.get(), true, {}, nullptr);

    if (error.isNotEmpty())
    {
        logDeviceLine ("DeviceManager: Failed to enumerate ASIO drivers: " + error);
        return {};
    }

    auto* type = manager.getCurrentDeviceTypeObject();

    if (type == nullptr || type->getTypeName() != asioTypeName)
    {
        logDeviceLine ("DeviceManager: ASIO device type not available");
        return {};
    }

    type->scanForDevices();
    // The name tests below are case-sensitive and match any part of a name, so each driver with
    // "Virtual" in its name is left out.
    juce::StringArray kept;

    // The console's own virtual driver must never be offered as its interface.
    for (auto const& name : type->getDeviceNames (false))
        if (! name.contains ("Okari") && ! name.contains ("Virtual"))
            kept.add (name);

    logDeviceLine ("DeviceManager: Found " + juce::String (kept.size()) + " ASIO drivers");
    return kept;
}

void DeviceManager::showControlPanel()
{
    if (audioDeviceManager == nullptr)
    {
        logDeviceLine ("DeviceManager: Cannot show control panel - not initialized");
        return;
    }

    // While a worker replaces the device, the device object may be going away.
    auto* device = isWorkerRunning() ? nullptr : audioDeviceManager->getCurrentAudioDevice();

    // Reached both with no device open and while a worker runs; the two are logged alike.
    if (device == nullptr)
    {
        logDeviceLine ("DeviceManager: Cannot show control panel - no device open");
        return;
    }

    logDeviceLine ("DeviceManager: Showing control panel for device: " + device->getName());
    device->showControlPanel();
}

// A null device gives the default info. The channel counts cover active channels, not all that the
// hardware offers, and latencies are in samples.
DeviceManager::DeviceInfo DeviceManager::readDeviceInfo (juce::AudioIODevice* device)
{
    DeviceInfo info;

    if (device == nullptr)
        return info;

    info.open = true;
    info.name = device->getName();
    info.playing = device->isPlaying();
    info.activeInputs = device->getActiveInputChannels().countNumberOfSetBits();
    info.activeOutputs = device->getActiveOutputChannels().countNumberOfSetBits();
    info.inputLatency = device->getInputLatencyInSamples();
    info.outputLatency = device->getOutputLatencyInSamples();
    info.bufferSize = device->getCurrentBufferSizeSamples();
    info.sampleRate = device->getCurrentSampleRate();
    return info;
}

// The worker writes this copy while the message thread may be reading it, hence the lock.
void DeviceManager::storeDeviceInfo (const DeviceInfo& info)
{
    std::lock_guard<std::mutex> lock (deviceInfoMutex);
    lastDeviceInfo = info;
}

// With no worker running, it asks the device itself, so a change made since the open shows. During
// an operation it returns the stored copy, which closeDevice empties and setupDevice fills again.
DeviceManager::DeviceInfo DeviceManager::getDeviceInfo() const
{
    // Only the message thread starts workers, so no worker can begin between
    // this check and the reads below.
    if (audioDeviceManager != nullptr && ! isWorkerRunning())
        return readDeviceInfo (audioDeviceManager->getCurrentAudioDevice());

    std::lock_guard<std::mutex> lock (deviceInfoMutex);
    return lastDeviceInfo;
}
