#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

/**
    The engine's door to the audio interface and the keeper of the device
    state that decides whether the audio callback may process.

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

    DeviceManager() = default;
    ~DeviceManager() = default;

    bool initialize (juce::AudioDeviceManager* manager);

    /** Any thread. */
    int getState() const noexcept { return state.load (std::memory_order_acquire); }
    bool isBusy() const noexcept;

    /** Moves a running device to paused and waits for the running block;
        returns the state it found. Any other state is left as it is. */
    int pauseAudio();

    /** Back to running only when the paused state was running. */
    void resumeAudio (int previousState);

    /** A bounded poll of the callback's processing flag: 1 ms sleeps, at
        most 100 of them. */
    void waitForAudioCallbackToComplete();

    /** The engine's device manager; the audio callback asks its open device
        for the sample rate. Null before initialize. */
    juce::AudioDeviceManager* getAudioDeviceManager() const noexcept { return audioDeviceManager; }

    /** The runtime state's processing flag, set by the engine once the
        runtime state exists; null while there is none. */
    std::atomic<bool>* isProcessing = nullptr;

private:
    juce::AudioDeviceManager* audioDeviceManager = nullptr;
    bool initialized = false;
    std::atomic<std::int32_t> state{ idle };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceManager)
};
