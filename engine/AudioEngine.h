#pragma once

#include "engine/AudioCallbackProcessor.h"
#include "engine/DeviceManager.h"
#include "engine/IPCManager.h"
#include "engine/MeteringAccessor.h"
#include "engine/PluginInstanceTracker.h"
#include "engine/RuntimeStateManager.h"
#include "engine/ScratchBufferPool.h"
#include "model/SessionConfig.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class InsertChainProcessor;

/**
    The one object through which the console reaches audio. It owns the JUCE
    device manager (with the "ASIO" type only), the device manager that opens
    and closes the interface, the runtime records the audio thread mixes from,
    the audio callback, the meters, the scratch pool and the console side of
    the shared memory, and forwards the device's callbacks to the callback
    processor.

    Everything runs on the message thread, except onDeviceStatus (also the
    device worker) and the three forwarded callbacks (device threads).
    What the audio thread has moved past (records, snapshots, insert lists
    and their plug-ins) is freed after every rebuild and on a clock of the
    message thread, without waiting for the next edit.
    A structural edit prepares its new records, buffers and routes beside
    the ones in use and hands them to the next block, which takes them in at
    its start, so the device keeps sounding. Anything else that changes what
    the audio thread reads moves a running device to paused first and waits
    until the block in progress has left, and waits for an open in progress
    to finish, because that open prepares the same records on its worker.
*/
class AudioEngine : public juce::AudioIODeviceCallback
{
public:
    using Completion = std::function<void (bool success, const juce::String& message)>;

    AudioEngine();
    ~AudioEngine() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // Lifecycle and device.
    bool initialize (const Okari::SessionConfig& session);
    void shutdown();
    bool isInitialized() const noexcept { return initialized; }
    void openDeviceAsync (const juce::String& deviceName, int bufferSize, Completion completion);
    juce::StringArray getAvailableAsioDrivers();
    void showControlPanel();
    bool isDriverActive();
    void updateDriverActive();
    bool isDriverConnected() const;
    void setIpcChannelCounts (int dawSends, int dawReturns);
    int getIpcInputCount() const noexcept { return ipcInputCount; }
    int getIpcOutputCount() const noexcept { return ipcOutputCount; }

    // Runtime state and session.
    void updateRuntimeState();
    Okari::SessionConfig* getSession();
    /** Replaces the session: a running device's outputs fade out over the
        ramp time first (a stalled device is waited for a bounded time), and
        fade in again with the first snapshot the next rebuild publishes. */
    void setSession (std::unique_ptr<Okari::SessionConfig> newSession);
    bool isPluginInstanceActive (const juce::AudioPluginInstance* instance);

    /** Frees what the audio thread has moved past; while no device is open
        (no callback can run), whatever the published state replaced. Does
        nothing while a device worker prepares the records. */
    void collectRetired();

    /** How often the message thread collects while the engine runs. */
    static constexpr int collectIntervalMs = 200;

    int pauseAudio();
    void resumeAudio (int previousState);
    int getDeviceState() const noexcept;

    /** The audio blocks lost on any road since the console started, each
        counted once: blocks the interface played without the console's own
        (a callback that found it paused or ran over its period, a block the
        interface skipped), DAW Return blocks a DAW streamed that the console
        played silence for, and DAW Send blocks a DAW did not get. Message
        thread, asked at least twice a second. */
    std::uint64_t getDropoutCount();

    // The open device (message thread).
    juce::String getCurrentDeviceName() const;
    bool isDevicePlaying() const;
    int getActiveInputChannelCount() const;
    int getActiveOutputChannelCount() const;
    int getCurrentBufferSize() const;
    double getCurrentSampleRate() const;

    // Pointers into the running records, valid until the next rebuild.
    MeterState* getHardwareInputMeter (int index) const;
    MeterState* getHardwareOutputMeter (int index) const;
    MeterState* getDawSendMeter (int index) const;
    MeterState* getDawReturnMeter (int index) const;
    MeterState* getMainBusMeterLeft (std::size_t mixerIndex) const;
    MeterState* getMainBusMeterRight (std::size_t mixerIndex) const;
    MeterState* getChannelOutputMeterLeft (std::size_t mixerIndex, std::size_t channelIndex) const;
    MeterState* getChannelOutputMeterRight (std::size_t mixerIndex, std::size_t channelIndex) const;
    InsertChainProcessor* getMainBusPreChain (std::size_t mixerIndex) const;
    InsertChainProcessor* getMainBusPostChain (std::size_t mixerIndex) const;
    InsertChainProcessor* getChannelPreFaderChain (std::size_t mixerIndex, std::size_t channelIndex) const;
    InsertChainProcessor* getChannelPostFaderChain (std::size_t mixerIndex, std::size_t channelIndex) const;

    /** The last status pair of a device open, read as whole values. */
    juce::String getDeviceStatus() const;
    juce::String getDeviceStatusMessage() const;

    /** The JUCE manager behind the device. Its current device may be replaced
        while an open runs on the worker: the queries above are safe then. */
    juce::AudioDeviceManager& getAudioDeviceManager() noexcept { return audioDeviceManager; }

    /** For the structural-change hook that pauses around a rebuild. */
    DeviceManager& getDeviceManager() noexcept { return deviceManager; }
    RuntimeStateManager& getRuntimeStateManager() noexcept { return runtimeStateManager; }
    AudioCallbackProcessor& getCallbackProcessor() noexcept { return callbackProcessor; }
    IPCManager* getIpcManager() const noexcept { return ipcManager.get(); }

    /** How the structural edits' hand-overs went while blocks ran: how many,
        the longest the message thread waited for a block to take one in,
        and how many no block took, so they were taken in with the audio
        thread kept out. */
    struct HandOverStats
    {
        std::uint64_t count = 0;
        std::int64_t longestWaitMicroseconds = 0;
        std::uint64_t takenWithAudioKeptOut = 0;
    };

    HandOverStats getHandOverStats() const noexcept { return handOverStats; }

    /** How long a hand-over waits for a block before it is taken in with
        the audio thread kept out. */
    static constexpr int handOverLimitMs = 250;

    /** Installed by the application; run around every runtime rebuild. */
    std::function<void()> beforeRebuildHook;
    std::function<void()> afterRebuildHook;

    /** Installed by the application; run on the message thread at shutdown
        before the engine destroys the plug-in instances of the running
        insert chains, so nothing still shows an instance about to go. A
        device that stops or switches keeps its plug-ins, and their editors. */
    std::function<void()> beforePluginsDestroyedHook;

private:
    /** Keeps the audio thread out for its lifetime: waits for a device
        worker in progress, then pauses a running device and resumes it at
        the end. */
    class ScopedAudioExclusion
    {
    public:
        explicit ScopedAudioExclusion (DeviceManager& devices);
        ~ScopedAudioExclusion();

    private:
        DeviceManager& devices;
        int previous = DeviceManager::idle;
    };

    /** Collects retired objects on the message thread between edits. */
    class RetirementClock final : private juce::Timer
    {
    public:
        explicit RetirementClock (AudioEngine& owner) : engine (owner) {}
        ~RetirementClock() override { stopTimer(); }

        void start() { startTimer (collectIntervalMs); }
        void stop() { stopTimer(); }

    private:
        void timerCallback() override { engine.collectRetired(); }

        AudioEngine& engine;
    };

    /** updateRuntimeState's road while blocks run: false when the edit
        takes the paused road instead. */
    bool handOverWhileRunning();
    void handleDeviceOpened (bool success, const juce::String& message, const Completion& completion);
    void onDeviceStatus (const juce::String& status, const juce::String& message);
    bool createIpcManagerForDevice (const DeviceManager::DeviceInfo& device);
    void capturePluginStatesAndRelease();
    void failInitialization (int pausedState = DeviceManager::idle);

    juce::AudioDeviceManager audioDeviceManager;
    DeviceManager deviceManager;
    bool initialized = false;
    RuntimeStateManager runtimeStateManager;
    AudioCallbackProcessor callbackProcessor;
    MeteringAccessor meteringAccessor;
    PluginInstanceTracker pluginInstanceTracker;
    std::unique_ptr<ScratchBufferPool> bufferPool;
    std::unique_ptr<IPCManager> ipcManager;
    int ipcInputCount = 0;
    int ipcOutputCount = 0;
    std::shared_ptr<const juce::String> deviceStatus;
    std::shared_ptr<const juce::String> deviceStatusMessage;
    HandOverStats handOverStats;
    RetirementClock retirementClock{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
