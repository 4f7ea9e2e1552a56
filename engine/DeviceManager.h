#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/**
    The engine's door to the audio interface and the keeper of the device
    state that decides whether the audio callback may process.

    It drives the engine's juce::AudioDeviceManager with the "ASIO" type only.
    Every open request runs on a worker thread of its own (one at a time), so
    the message thread keeps pumping while a slow driver opens; the result
    comes back to the message thread, which alone moves the state to running
    or to error. A request lasts until that answer has run: the answer
    prepares what the new device's blocks reach, so a request before it is
    refused as one while the worker runs is.

    The audio callback reads the state once per block and mixes only while it
    is running (2); anything that changes what the callback reads first moves
    the state away from 2 and then waits until the block that may already be
    running has left its processing.
*/
class DeviceManager
{
public:
    enum DeviceState : std::int32_t
    {
        idle = 0,
        opening = 1,
        running = 2,
        closingOrPaused = 3,
        error = 4
    };

    using Completion = std::function<void (bool success, const juce::String& message)>;
    using StatusCallback = std::function<void (const juce::String& status, const juce::String& message)>;

    /** What the engine's queries answer while a worker owns the JUCE manager. */
    struct DeviceInfo
    {
        bool open = false;
        juce::String name;
        bool playing = false;
        int activeInputs = 0;
        int activeOutputs = 0;
        int inputLatency = 0;
        int outputLatency = 0;
        int bufferSize = 0;
        double sampleRate = 0.0;
    };

    DeviceManager();
    ~DeviceManager();

    /** Message thread. */
    bool initialize (juce::AudioDeviceManager* manager);
    bool isInitialized() const noexcept { return initialized; }

    /** Message thread. Closes the open device (when the callback is
        registered) and opens deviceName on a worker thread; completion runs
        later on the message thread, never inside this call. Refused while
        the previous request's answer has not run. */
    void openDeviceAsync (const juce::String& deviceName, int bufferSize, Completion completion,
                          juce::AudioIODeviceCallback* callback);

    /** Message thread. Cancels a running request, waits for it and closes
        the device. */
    void shutdown();

    /** Worker thread, or the message thread inside shutdown. */
    void closeDevice();

    /** Any thread. A bounded poll of the callback's processing flag: 1 ms
        sleeps, at most 100 of them. */
    void waitForAudioCallbackToComplete();

    /** Any thread. Like waitForAudioCallbackToComplete, but does not give up:
        after every 100 ms the time-out warning is logged and the wait goes
        on, so what follows never runs beside a block. */
    void waitUntilAudioCallbackLeaves();

    /** Message thread, inside shutdown: waits up to 10 s for a worker. */
    void waitForAsyncOperation();

    /** Message thread: waits without a time limit until no worker drives
        the JUCE manager, so that nothing the device start prepares is
        rebuilt at the same time. Logs nothing when none runs. It does not
        wait for the answer, which runs on this thread. */
    void waitUntilNoWorkerRuns();

    /** From the acceptance of a request until its answer has run on the
        message thread; no other request is accepted meanwhile. */
    bool isOperationInProgress() const noexcept { return operationInProgress.load (std::memory_order_acquire); }

    /** While a request's worker drives the JUCE manager. */
    bool isWorkerRunning() const noexcept { return workerRunning.load (std::memory_order_acquire); }

    /** Moves a running device to paused and waits for the running block
        (without giving up); returns the state it found. Any other state is
        left as it is. */
    int pauseAudio();

    /** Back to running only when the paused state was running. */
    void resumeAudio (int previousState);

    bool isBusy() const noexcept;

    /** Whether a callback is registered with the open device, so that the
        next accepted request closes it first. */
    bool isCallbackRegistered() const noexcept { return callbackRegistered.load (std::memory_order_acquire); }

    /** Any thread. */
    int getState() const noexcept { return state.load (std::memory_order_seq_cst); }

    /** The state itself, for the structural-change hook that pauses and
        resumes around a rebuild. */
    std::atomic<std::int32_t>& getStateAtomic() noexcept { return state; }

    /** Message or worker thread. */
    void reportStatus (const juce::String& status, const juce::String& message);

    /** Lists the ASIO drivers through a temporary JUCE manager, leaving out
        the console's own driver and any other virtual one. */
    static juce::StringArray getAvailableAsioDrivers();

    void showControlPanel();

    /** The engine's device manager; the audio callback asks its open device
        for the sample rate. Null before initialize. */
    juce::AudioDeviceManager* getAudioDeviceManager() const noexcept { return audioDeviceManager; }

    /** Message thread. The open device as it is now, or, while a worker opens
        or closes it, as it was when the worker last finished with it. */
    DeviceInfo getDeviceInfo() const;

    /** The runtime state's processing flag, set by the engine once the
        runtime state exists; null while there is none. */
    std::atomic<std::atomic<bool>*> isProcessing{ nullptr };

    /** Installed by the engine before the first open; may be called on the
        worker thread. */
    StatusCallback statusCallback;

private:
    struct AsyncOperation
    {
        DeviceManager* owner = nullptr;
        juce::String deviceName;
        std::int32_t bufferSize = 0;
        bool closeExisting = false;
        Completion completion;
        juce::AudioIODeviceCallback* callback = nullptr;
        juce::WeakReference<DeviceManager> ownerReference;
    };

    struct AsyncResult
    {
        DeviceManager* owner = nullptr;
        juce::String message;
        bool success = false;
        Completion completion;
    };

    void runAsyncOperation (std::unique_ptr<AsyncOperation> op);
    void setupDevice (const juce::String& deviceName, int bufferSize, juce::AudioIODeviceCallback* callback, juce::String& errorText);
    void onAsyncOperationComplete (const AsyncResult& result);
    void finishWorker();
    void endOperation() noexcept;
    void storeDeviceInfo (const DeviceInfo& info);
    static DeviceInfo readDeviceInfo (juce::AudioIODevice* device);
    void postCompletion (const Completion& completion, bool success, const juce::String& message);
    int pollProcessingFlag (std::atomic<bool>& flag, int limitMs) const;
    void waitForAudioCallback (bool keepWaiting);

    juce::AudioDeviceManager* audioDeviceManager = nullptr;
    bool initialized = false;
    std::atomic<std::int32_t> state{ idle };
    std::atomic<bool> callbackRegistered{ false };
    std::atomic<bool> operationInProgress{ false };
    std::atomic<bool> workerRunning{ false };
    std::atomic<bool> cancelRequested{ false };
    std::mutex mutex;
    std::condition_variable operationFinished;
    std::thread asyncThread;
    std::atomic<juce::AudioIODeviceCallback*> registeredCallback{ nullptr };

    mutable std::mutex deviceInfoMutex;
    DeviceInfo lastDeviceInfo;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceManager)
};
