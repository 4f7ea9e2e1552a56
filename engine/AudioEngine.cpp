#include "engine/AudioEngine.h"

#include "engine/AudioDeviceTypes.h"
#include "logging/AsyncLogger.h"
#include "model/LiveSetting.h"
#include "plugins/InsertChainProcessor.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
    void logEngineLine (const juce::String& text)
    {
        AsyncLogger::getInstance().log (text.toStdString());
    }

    int clampIpcCount (int count)
    {
        return count < 0 ? 0 : std::min (count, 256);
    }

    void resizeMeters (std::vector<std::unique_ptr<MeterState>>& meters, int count)
    {
        auto const size = static_cast<std::size_t> (count);

        while (meters.size() > size)
            meters.pop_back();

        while (meters.size() < size)
            meters.push_back (std::make_unique<MeterState>());
    }

    /** Stores each running plug-in's state into its slot record. */
    void captureChainStates (InsertChainProcessor* processor, const std::shared_ptr<Okari::InsertChain>& chain)
    {
        if (processor == nullptr)
            return;

        if (chain != nullptr)
        {
            for (std::size_t i = 0; i < processor->getNumSlots(); ++i)
            {
                auto* state = processor->getSlot (i);

                if (state == nullptr || state->instance == nullptr)
                    continue;

                if (auto slot = chain->findSlot (state->slotId))
                    slot->captureState (state->instance.get());
            }
        }

        processor->releaseResources();
    }
} // namespace

//==============================================================================
AudioEngine::ScopedAudioExclusion::ScopedAudioExclusion (DeviceManager& devicesToPause)
    : devices (devicesToPause)
{
    devices.waitUntilNoWorkerRuns();
    previous = devices.pauseAudio();
}

AudioEngine::ScopedAudioExclusion::~ScopedAudioExclusion()
{
    devices.resumeAudio (previous);
}

//==============================================================================
AudioEngine::AudioEngine()
{
    audioDeviceManager.addAudioDeviceType (createAsioDeviceType());
}

AudioEngine::~AudioEngine()
{
    shutdown();
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                    int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext& context)
{
    callbackProcessor.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    callbackProcessor.audioDeviceAboutToStart (device);
}

void AudioEngine::audioDeviceStopped()
{
    // Stopping releases the insert chains' plug-ins, which stay for the next
    // start; on the message thread their state is stored in the session
    // first. A device worker finds the chains already released
    // (openDeviceAsync does that before a switch) and leaves them alone, so
    // no plug-in is touched off the message thread.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread() && initialized)
        capturePluginStatesAndRelease();

    callbackProcessor.audioDeviceStopped();
}

//==============================================================================
bool AudioEngine::initialize (const Okari::SessionConfig& session)
{
    if (initialized)
    {
        logEngineLine ("AudioEngine: Already initialized");
        return false;
    }

    logEngineLine ("AudioEngine: Initializing with session...");

    if (! runtimeStateManager.initialize (session))
    {
        logEngineLine ("AudioEngine: Failed to initialize RuntimeStateManager");
        return false;
    }

    auto* runtimeState = runtimeStateManager.getRuntimeState();

    if (runtimeState == nullptr)
    {
        logEngineLine ("AudioEngine: Failed to get runtime state from RuntimeStateManager");
        return false;
    }

    if (! deviceManager.isInitialized() && ! deviceManager.initialize (&audioDeviceManager))
    {
        logEngineLine ("AudioEngine: Failed to initialize DeviceManager");
        return false;
    }

    deviceManager.isProcessing.store (&runtimeState->isProcessing, std::memory_order_release);
    deviceManager.statusCallback = [this] (const juce::String& status, const juce::String& message)
    {
        onDeviceStatus (status, message);
    };

    auto* engineSession = getSession();

    if (engineSession == nullptr)
    {
        logEngineLine ("AudioEngine: Failed to get session from RuntimeStateManager");
        return false;
    }

    auto const blockSize = engineSession->hwConfig.bufferSize < 1 ? 512 : engineSession->hwConfig.bufferSize;

    bufferPool = std::make_unique<ScratchBufferPool>();
    bufferPool->initialize (blockSize, ScratchBufferPool::stereoBuffersFor (*engineSession));
    logEngineLine ("AudioEngine: Allocated " + juce::String ((int)engineSession->mixers.size()) + " mixer(s), "
             + juce::String (bufferPool->getNumMonoBuffers()) + " mono buffers, "
             + juce::String (bufferPool->getNumStereoBuffers()) + " stereo buffers");

    int pausedState = DeviceManager::idle;
    bool deviceOpened = false;

    if (! engineSession->hwConfig.deviceName.empty())
    {
        auto const deviceName = juce::String (engineSession->hwConfig.deviceName);
        logEngineLine ("AudioEngine: Opening ASIO device: " + deviceName);

        // Shared with the completion, which may run after this call has returned.
        struct OpenResult
        {
            bool done = false;
            bool ok = false;
            juce::String message;
        };

        auto result = std::make_shared<OpenResult>();
        deviceManager.openDeviceAsync (
            deviceName, engineSession->hwConfig.bufferSize,
            [result] (bool success, const juce::String& message)
            {
                result->done = true;
                result->ok = success;
                result->message = message;
            },
            this);

        // Until the completion has run: a rejected request is answered
        // through the message loop without the state ever leaving 0.
        while (! result->done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        auto const device = deviceManager.getDeviceInfo();

        if (! result->ok || ! device.open)
        {
            logEngineLine ("AudioEngine: Failed to open ASIO device: " + result->message);
            failInitialization();
            return false;
        }

        // The device runs already; nothing below may meet a block.
        pausedState = deviceManager.pauseAudio();
        deviceOpened = true;

        logEngineLine ("AudioEngine: Hardware - Inputs: " + juce::String (device.activeInputs)
                 + ", Outputs: " + juce::String (device.activeOutputs));
        ipcInputCount = device.activeInputs;
        ipcOutputCount = device.activeOutputs;

        onDeviceStatus ("Initializing...", "Setting up the DAW connection...");

        try
        {
            if (! createIpcManagerForDevice (device))
            {
                logEngineLine ("AudioEngine: ERROR - IPCManager initialization failed");
                ipcManager.reset();
                failInitialization (pausedState);
                return false;
            }

            logEngineLine ("AudioEngine: IPCManager initialized successfully");
            ipcManager->setServerReady (true);
            logEngineLine ("AudioEngine: Server ready signal sent (device open)");
        }
        catch (const std::exception& e)
        {
            logEngineLine (juce::String ("AudioEngine: Exception initializing IPCManager: ") + e.what());
            ipcManager.reset();
            failInitialization (pausedState);
            return false;
        }

        logEngineLine ("AudioEngine: ASIO device opened successfully");
    }

    auto commonFailure = [this, pausedState]
    {
        ipcManager.reset();
        failInitialization (pausedState);
        return false;
    };

    {
        // A device opened above calls the processor under this lock.
        const juce::ScopedLock lock (audioDeviceManager.getAudioCallbackLock());

        if (! callbackProcessor.initialize (&deviceManager, &runtimeStateManager, ipcManager.get(), bufferPool.get()))
        {
            logEngineLine ("AudioEngine: Failed to initialize AudioCallbackProcessor");
            return commonFailure();
        }

        callbackProcessor.setIpcChannelCounts (ipcInputCount, ipcOutputCount);
    }

    logEngineLine ("AudioEngine: AudioCallbackProcessor initialized successfully");

    if (! meteringAccessor.initialize (&runtimeStateManager))
    {
        logEngineLine ("AudioEngine: Failed to initialize MeteringAccessor");
        callbackProcessor.shutdown();
        return commonFailure();
    }

    logEngineLine ("AudioEngine: MeteringAccessor initialized successfully");

    if (! pluginInstanceTracker.initialize (&runtimeStateManager))
    {
        logEngineLine ("AudioEngine: Failed to initialize PluginInstanceTracker");
        meteringAccessor.shutdown();
        callbackProcessor.shutdown();
        return commonFailure();
    }

    logEngineLine ("AudioEngine: PluginInstanceTracker initialized successfully");

    {
        const juce::ScopedLock lock (audioDeviceManager.getAudioCallbackLock());
        meteringAccessor.resetAllMeters();
        callbackProcessor.preallocateBuffers (blockSize);

        // The device started before the processor knew its collaborators, so
        // its start found no runtime state: meters and inserts are made now.
        if (deviceOpened)
            if (auto* device = audioDeviceManager.getCurrentAudioDevice())
                callbackProcessor.audioDeviceAboutToStart (device);
    }

    initialized = true;
    deviceManager.resumeAudio (pausedState);

    // Only where a message loop runs; the engine's owner made it.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        retirementClock.start();

    logEngineLine ("AudioEngine: Initialization complete");
    return true;
}

void AudioEngine::failInitialization (int pausedState)
{
    // The device manager must not keep the address of a flag that dies with
    // the runtime state.
    deviceManager.isProcessing.store (nullptr, std::memory_order_release);
    bufferPool.reset();
    runtimeStateManager.shutdown();

    // A device opened here was paused for the start; left paused, the device
    // manager's shutdown would take it for a second call and never close it.
    // Without an initialised processor and runtime state its blocks are silent.
    deviceManager.resumeAudio (pausedState);
}

void AudioEngine::shutdown()
{
    logEngineLine ("AudioEngine: Shutting down...");
    retirementClock.stop();

    // No block may run while the parts below drop what it reads, and no
    // plug-in may go without its state stored in the session.
    deviceManager.waitUntilNoWorkerRuns();
    auto const previousState = deviceManager.pauseAudio();

    if (runtimeStateManager.isInitialized())
    {
        // The plug-ins go with the runtime state below.
        if (beforePluginsDestroyedHook)
            beforePluginsDestroyedHook();

        capturePluginStatesAndRelease();
    }

    {
        // A device still started calls in under this lock; taking it orders
        // the pointers dropped below before any later call.
        const juce::ScopedLock lock (audioDeviceManager.getAudioCallbackLock());
        pluginInstanceTracker.shutdown();
        callbackProcessor.shutdown();
        meteringAccessor.shutdown();
    }

    // The device manager closes only a device it does not find paused.
    deviceManager.resumeAudio (previousState);
    deviceManager.shutdown();
    deviceManager.isProcessing.store (nullptr, std::memory_order_release);
    runtimeStateManager.shutdown();

    if (ipcManager != nullptr && ipcManager->isInitialized())
        ipcManager->setServerReady (false);

    ipcManager.reset();
    bufferPool.reset();
    initialized = false;
    logEngineLine ("AudioEngine: Shutdown complete.");
}

void AudioEngine::openDeviceAsync (const juce::String& deviceName, int bufferSize, Completion completion)
{
    logEngineLine ("AudioEngine: openDeviceAsync called for: " + deviceName);

    // A request that will be accepted (none is before the last one's answer
    // has run) and closes the open device: the DAW side stops being ready
    // until the new device's format is in the header, and the plug-ins are
    // released here, with their state stored, not on the device worker.
    if (deviceManager.isInitialized() && ! deviceManager.isOperationInProgress())
    {
        if (ipcManager != nullptr && ipcManager->isInitialized())
            ipcManager->setServerReady (false);

        if (deviceManager.isCallbackRegistered() && runtimeStateManager.isInitialized())
        {
            deviceManager.pauseAudio();
            capturePluginStatesAndRelease();
        }
    }

    deviceManager.openDeviceAsync (
        deviceName, bufferSize,
        [this, completion] (bool success, const juce::String& message)
        { handleDeviceOpened (success, message, completion); },
        this);
}

bool AudioEngine::createIpcManagerForDevice (const DeviceManager::DeviceInfo& device)
{
    ipcManager = std::make_unique<IPCManager>();
    return ipcManager->initialize ((int)device.sampleRate, device.bufferSize, device.activeInputs, device.activeOutputs,
                                   device.inputLatency, device.outputLatency);
}

void AudioEngine::handleDeviceOpened (bool success, const juce::String& message, const Completion& completion)
{
    if (success)
    {
        // Before the device manager lets the callback mix the device's blocks.
        callbackProcessor.prepareInsertsLeftByDeviceStart();

        auto const device = deviceManager.getDeviceInfo();

        if (ipcManager == nullptr && device.open)
        {
            try
            {
                if (createIpcManagerForDevice (device))
                {
                    callbackProcessor.setIpcManager (ipcManager.get());
                    logEngineLine ("AudioEngine: IPCManager initialized in openDeviceAsync callback");
                }
                else
                {
                    logEngineLine ("AudioEngine: IPCManager initialization failed in openDeviceAsync callback");
                    ipcManager.reset();
                }
            }
            catch (const std::exception& e)
            {
                logEngineLine (juce::String ("AudioEngine: IPCManager creation failed: ") + e.what());
                ipcManager.reset();
            }
        }
        else if (ipcManager != nullptr && ipcManager->isInitialized() && device.open)
        {
            // A driver must never see the old device's format once the console is ready again.
            ipcManager->setDeviceFormat ((int)device.sampleRate, device.bufferSize, device.inputLatency, device.outputLatency);
        }

        meteringAccessor.resetAllMeters();
    }

    if (completion)
        completion (success, message);

    if (success && ipcManager != nullptr && ipcManager->isInitialized())
    {
        ipcManager->setServerReady (true);
        logEngineLine ("AudioEngine: Server ready signalled - IPC counts in shared memory: "
                 + juce::String (ipcManager->getNumInputChannels()) + " in / "
                 + juce::String (ipcManager->getNumOutputChannels()) + " out");
    }
}

void AudioEngine::onDeviceStatus (const juce::String& status, const juce::String& message)
{
    logEngineLine (status + " : " + message);
    std::atomic_exchange (&deviceStatus, std::make_shared<const juce::String> (status));
    std::atomic_exchange (&deviceStatusMessage, std::make_shared<const juce::String> (message));
}

juce::String AudioEngine::getDeviceStatus() const
{
    auto const text = std::atomic_load (&deviceStatus);
    return text != nullptr ? *text : juce::String();
}

juce::String AudioEngine::getDeviceStatusMessage() const
{
    auto const text = std::atomic_load (&deviceStatusMessage);
    return text != nullptr ? *text : juce::String();
}

//==============================================================================
void AudioEngine::updateRuntimeState()
{
    logEngineLine ("AudioEngine: updateRuntimeState() - starting");

    // An open on the worker prepares these records in the device start.
    deviceManager.waitUntilNoWorkerRuns();

    if (deviceManager.getState() == DeviceManager::running && handOverWhileRunning())
    {
        collectRetired();
        return;
    }

    auto& state = deviceManager.getStateAtomic();
    auto const previous = state.load();
    auto swapped = previous;

    if (previous == DeviceManager::running)
    {
        swapped = state.exchange (DeviceManager::closingOrPaused);
        deviceManager.waitUntilAudioCallbackLeaves();
        logEngineLine ("AudioEngine: updateRuntimeState() - audio processing paused");
    }
    else
    {
        logEngineLine ("AudioEngine: updateRuntimeState() - audio already paused");
    }

    auto const device = deviceManager.getDeviceInfo();
    auto const blockSize = device.open ? device.bufferSize : 0;
    auto const sampleRate = device.open ? device.sampleRate : 0.0;
    auto const playing = device.open && device.playing;

    runtimeStateManager.beforeRebuildHook = beforeRebuildHook;
    runtimeStateManager.afterRebuildHook = afterRebuildHook;
    runtimeStateManager.updateRuntimeState (blockSize, sampleRate, playing);

    if (blockSize > 0)
        callbackProcessor.preallocateBuffers (blockSize);

    logEngineLine ("AudioEngine: Runtime state update completed");

    if (previous == DeviceManager::running && swapped == DeviceManager::running)
    {
        state.store (DeviceManager::running);
        logEngineLine ("AudioEngine: Audio processing resumed");
    }

    collectRetired();
}

void AudioEngine::collectRetired()
{
    if (! initialized || ! runtimeStateManager.isInitialized() || deviceManager.isWorkerRunning())
        return;

    // Idle or in error, no device is open: its callback was removed under the
    // device manager's callback lock, which waited for a block in progress,
    // and none comes until an open makes the state running again, which only
    // this thread does. A paused device may still be inside a block, or
    // about to enter one, so it counts as running.
    auto const state = deviceManager.getState();
    runtimeStateManager.collectRetired (state == DeviceManager::idle || state == DeviceManager::error);
}

bool AudioEngine::handOverWhileRunning()
{
    auto* const session = runtimeStateManager.getSession();
    auto const device = deviceManager.getDeviceInfo();

    if (session == nullptr || ! callbackProcessor.isInitialized() || ! device.open || device.bufferSize <= 0)
        return false;

    auto handOver = runtimeStateManager.prepareHandOver (device.bufferSize, device.sampleRate, device.playing);

    if (handOver == nullptr)
    {
        logEngineLine ("AudioEngine: updateRuntimeState() - nothing to hand over to, taking the paused road");
        return false;
    }

    if (beforeRebuildHook)
        beforeRebuildHook();

    callbackProcessor.prepareHandOver (*handOver, *session, device.bufferSize);

    // The new snapshot may hold other channels: it counts as a live change
    // before a block can see it.
    Okari::LiveSettingChanges::note();

    auto const offered = std::chrono::steady_clock::now();
    callbackProcessor.offerHandOver (*handOver);

    // The next block takes it in; until then the previous state plays.
    auto const limit = offered + std::chrono::milliseconds (handOverLimitMs);

    while (! handOver->taken.load (std::memory_order_acquire) && std::chrono::steady_clock::now() < limit
           && deviceManager.getState() == DeviceManager::running)
        std::this_thread::sleep_for (std::chrono::microseconds (200));

    if (! handOver->taken.load (std::memory_order_acquire))
    {
        // No block came for it (a stalled or stopping device): taken in here
        // with the audio thread kept out, unless a block took it meanwhile.
        ScopedAudioExclusion exclusion (deviceManager);
        callbackProcessor.takeOfferedHandOver();
        handOverStats.takenWithAudioKeptOut++;
    }

    auto const waited = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - offered);
    handOverStats.count++;
    handOverStats.longestWaitMicroseconds = std::max (handOverStats.longestWaitMicroseconds, (std::int64_t)waited.count());

    runtimeStateManager.completeHandOver (std::move (handOver));
    logEngineLine ("AudioEngine: Runtime state handed over");

    if (afterRebuildHook)
        afterRebuildHook();

    return true;
}

Okari::SessionConfig* AudioEngine::getSession()
{
    return runtimeStateManager.getSession();
}

void AudioEngine::setSession (std::unique_ptr<Okari::SessionConfig> newSession)
{
    // The outgoing session fades to silence before it goes; the outputs stay
    // silent until the new one's first snapshot, and fade in with it.
    callbackProcessor.fadeOutputsOut();

    {
        ScopedAudioExclusion exclusion (deviceManager);
        runtimeStateManager.setSession (std::move (newSession));
    }

    callbackProcessor.endOutputFadeAt (runtimeStateManager.getGeneration());
}

bool AudioEngine::isPluginInstanceActive (const juce::AudioPluginInstance* instance)
{
    if (instance == nullptr)
        return false;

    return pluginInstanceTracker.isPluginInstanceActive (instance);
}

int AudioEngine::pauseAudio()
{
    return deviceManager.pauseAudio();
}

void AudioEngine::resumeAudio (int previousState)
{
    deviceManager.resumeAudio (previousState);
}

std::uint64_t AudioEngine::getDropoutCount()
{
    auto count = callbackProcessor.getDropoutCounts().total();

    if (ipcManager != nullptr)
        count += ipcManager->getLostReturnBlocks() + ipcManager->getLostSendBlocks();

    return count;
}

int AudioEngine::getDeviceState() const noexcept
{
    return deviceManager.getState();
}

void AudioEngine::setIpcChannelCounts (int dawSends, int dawReturns)
{
    auto const sends = clampIpcCount (dawSends);
    auto const returns = clampIpcCount (dawReturns);

    // The callback indexes the DAW meter lists by these counts.
    ScopedAudioExclusion exclusion (deviceManager);

    auto const changed = sends != ipcInputCount || returns != ipcOutputCount;
    ipcInputCount = sends;
    ipcOutputCount = returns;
    callbackProcessor.setIpcChannelCounts (sends, returns);

    if (auto* session = getSession())
    {
        session->ipcConfig.setNumInputChannels (sends);
        session->ipcConfig.setNumOutputChannels (returns);
    }

    if (auto* state = runtimeStateManager.getRuntimeState())
    {
        resizeMeters (state->dawMeters.inputMeters, sends);
        resizeMeters (state->dawMeters.outputMeters, returns);
        logEngineLine ("AudioEngine: Resized IPC meter states - Inputs: " + juce::String ((int)state->dawMeters.inputMeters.size())
                 + ", Outputs: " + juce::String ((int)state->dawMeters.outputMeters.size()));
    }

    if (ipcManager != nullptr && ipcManager->isInitialized())
    {
        ipcManager->setChannelCounts (sends, returns);

        // The callback's DAW buffers and the routes into them are made for
        // the shared block's counts: without them a route to a new DAW Send
        // would feed nothing until the next rebuild.
        if (auto const device = deviceManager.getDeviceInfo(); changed && device.open && device.bufferSize > 0)
            callbackProcessor.preallocateBuffers (device.bufferSize);
    }

    logEngineLine ("AudioEngine: IPC channel counts updated - Inputs: " + juce::String (sends) + ", Outputs: " + juce::String (returns));
}

//==============================================================================
juce::StringArray AudioEngine::getAvailableAsioDrivers()
{
    return DeviceManager::getAvailableAsioDrivers();
}

void AudioEngine::showControlPanel()
{
    deviceManager.showControlPanel();
}

bool AudioEngine::isDriverActive()
{
    if (ipcManager == nullptr || ! ipcManager->isInitialized())
        return false;

    return ipcManager->probeDriverActive();
}

void AudioEngine::updateDriverActive()
{
    if (ipcManager != nullptr)
        ipcManager->updateDriverActive();
}

bool AudioEngine::isDriverConnected() const
{
    return ipcManager != nullptr && ipcManager->isInitialized() && ipcManager->isDriverActive();
}

juce::String AudioEngine::getCurrentDeviceName() const
{
    auto const device = deviceManager.getDeviceInfo();
    return device.open ? device.name : juce::String ("[None]");
}

bool AudioEngine::isDevicePlaying() const
{
    return deviceManager.getDeviceInfo().playing;
}

int AudioEngine::getActiveInputChannelCount() const
{
    return deviceManager.getDeviceInfo().activeInputs;
}

int AudioEngine::getActiveOutputChannelCount() const
{
    return deviceManager.getDeviceInfo().activeOutputs;
}

int AudioEngine::getCurrentBufferSize() const
{
    return deviceManager.getDeviceInfo().bufferSize;
}

double AudioEngine::getCurrentSampleRate() const
{
    return deviceManager.getDeviceInfo().sampleRate;
}

//==============================================================================
void AudioEngine::capturePluginStatesAndRelease()
{
    auto* session = runtimeStateManager.getSession();

    if (session == nullptr)
        return;

    for (std::size_t m = 0; m < session->mixers.size(); ++m)
    {
        auto const& mixer = session->mixers[m];

        if (mixer == nullptr)
            continue;

        captureChainStates (runtimeStateManager.getMainBusPreChain (m), mixer->mainBusPreChain);
        captureChainStates (runtimeStateManager.getMainBusPostChain (m), mixer->mainBusPostChain);

        for (std::size_t c = 0; c < mixer->channels.size(); ++c)
        {
            auto const& channel = mixer->channels[c];

            if (channel == nullptr)
                continue;

            captureChainStates (runtimeStateManager.getChannelPreFaderChain (m, c), channel->preFaderInserts);
            captureChainStates (runtimeStateManager.getChannelPostFaderChain (m, c), channel->postFaderInserts);
        }
    }
}

MeterState* AudioEngine::getHardwareInputMeter (int index) const
{
    return meteringAccessor.getHardwareInputMeter (index);
}
MeterState* AudioEngine::getHardwareOutputMeter (int index) const
{
    return meteringAccessor.getHardwareOutputMeter (index);
}
MeterState* AudioEngine::getDawSendMeter (int index) const
{
    return meteringAccessor.getDawSendMeter (index);
}
MeterState* AudioEngine::getDawReturnMeter (int index) const
{
    return meteringAccessor.getDawReturnMeter (index);
}
MeterState* AudioEngine::getMainBusMeterLeft (std::size_t mixerIndex) const
{
    return meteringAccessor.getMainBusMeterLeft (mixerIndex);
}
MeterState* AudioEngine::getMainBusMeterRight (std::size_t mixerIndex) const
{
    return meteringAccessor.getMainBusMeterRight (mixerIndex);
}

MeterState* AudioEngine::getChannelOutputMeterLeft (std::size_t mixerIndex, std::size_t channelIndex) const
{
    return meteringAccessor.getChannelOutputMeterLeft (mixerIndex, channelIndex);
}

MeterState* AudioEngine::getChannelOutputMeterRight (std::size_t mixerIndex, std::size_t channelIndex) const
{
    return meteringAccessor.getChannelOutputMeterRight (mixerIndex, channelIndex);
}

InsertChainProcessor* AudioEngine::getMainBusPreChain (std::size_t mixerIndex) const
{
    return runtimeStateManager.getMainBusPreChain (mixerIndex);
}

InsertChainProcessor* AudioEngine::getMainBusPostChain (std::size_t mixerIndex) const
{
    return runtimeStateManager.getMainBusPostChain (mixerIndex);
}

InsertChainProcessor* AudioEngine::getChannelPreFaderChain (std::size_t mixerIndex, std::size_t channelIndex) const
{
    return runtimeStateManager.getChannelPreFaderChain (mixerIndex, channelIndex);
}

InsertChainProcessor* AudioEngine::getChannelPostFaderChain (std::size_t mixerIndex, std::size_t channelIndex) const
{
    return runtimeStateManager.getChannelPostFaderChain (mixerIndex, channelIndex);
}
