#include "engine/DeviceManager.h"

#include "logging/AsyncLogger.h"
#include "platform/Threads.h"

bool DeviceManager::initialize (juce::AudioDeviceManager* manager)
{
    if (initialized)
    {
        AsyncLogger::getInstance().log ("DeviceManager: Already initialized");
        return false;
    }

    audioDeviceManager = manager;
    initialized = true;
    AsyncLogger::getInstance().log ("DeviceManager: Initialized successfully");
    return true;
}

bool DeviceManager::isBusy() const noexcept
{
    auto const current = getState();
    return current == opening || current == closingOrPaused;
}

int DeviceManager::pauseAudio()
{
    std::int32_t expected = running;

    // Nothing processes outside the running state, so there is nothing to wait for.
    if (! state.compare_exchange_strong (expected, closingOrPaused, std::memory_order_acq_rel))
        return expected;

    waitForAudioCallbackToComplete();
    return running;
}

void DeviceManager::resumeAudio (int previousState)
{
    if (previousState == running)
        state.store (running, std::memory_order_release);
}

void DeviceManager::waitForAudioCallbackToComplete()
{
    constexpr int limitMs = 100;

    if (isProcessing == nullptr)
        return;

    auto const wasProcessing = isProcessing->load (std::memory_order_acquire);
    int waited = 0;

    if (wasProcessing)
        AsyncLogger::getInstance().log ("DeviceManager: waitForAudioCallbackToComplete - isProcessing=true, waiting...");

    while (isProcessing->load (std::memory_order_acquire) && waited < limitMs)
    {
        Sleep (1);
        ++waited;
    }

    if (waited >= limitMs)
    {
        AsyncLogger::getInstance().log ("DeviceManager: WARNING - Timeout waiting for audio callback to complete after "
                                        + std::to_string (limitMs) + "ms");
        return;
    }

    if (wasProcessing)
        AsyncLogger::getInstance().log ("DeviceManager: Audio callback completed after " + std::to_string (waited) + "ms");
}
