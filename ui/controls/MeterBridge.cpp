#include "ui/controls/MeterBridge.h"

#include "engine/AudioEngine.h"

#include <algorithm>

namespace Okari
{
    MeterBridge::MeterBridge (AudioEngine* audioEngine, SessionConfig* engineSession)
        : engine (audioEngine)
        , session (engineSession)
        , meterTimer (*this)
    {
    }

    MeterBridge::MeterBridge (DeviceStateSource deviceState)
        : meterTimer (*this)
        , deviceStateSource (std::move (deviceState))
    {
    }

    MeterBridge::~MeterBridge()
    {
        meterTimer.stopTimer();
        running = false;
        updateRateHz = 0;

        {
            std::lock_guard<std::mutex> lock (listenerMutex);
            listeners.clear();
        }

        cancelPendingUpdate();
    }

    void MeterBridge::start()
    {
        if (running)
            stop();

        updateRateHz = updateRate;
        meterTimer.startTimer (tickIntervalMs);
        running = true;
    }

    void MeterBridge::stop()
    {
        meterTimer.stopTimer();
        running = false;
        updateRateHz = 0;
    }

    void MeterBridge::addListener (Listener* listener)
    {
        if (listener == nullptr)
            return;

        std::lock_guard<std::mutex> lock (listenerMutex);

        if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    void MeterBridge::removeListener (Listener* listener)
    {
        std::lock_guard<std::mutex> lock (listenerMutex);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    }

    int MeterBridge::getNumListeners() const
    {
        std::lock_guard<std::mutex> lock (listenerMutex);
        return static_cast<int> (listeners.size());
    }

    int MeterBridge::readDeviceState() const
    {
        if (deviceStateSource)
            return deviceStateSource();

        return engine != nullptr ? engine->getDeviceState() : 0;
    }

    bool MeterBridge::isRegistered (Listener* listener) const
    {
        std::lock_guard<std::mutex> lock (listenerMutex);
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    void MeterBridge::tick()
    {
        if (readDeviceState() == runningDeviceState)
            triggerAsyncUpdate();
    }

    void MeterBridge::handleAsyncUpdate()
    {
        if (readDeviceState() != runningDeviceState)
            return;

        std::vector<Listener*> copy;

        {
            std::lock_guard<std::mutex> lock (listenerMutex);
            copy = listeners;
        }

        // Called outside the lock so a listener may add or remove listeners.
        // One removed by an earlier listener of this round may already be
        // deleted, so each is looked up again right before its call.
        for (auto* listener : copy)
            if (isRegistered (listener))
                listener->meterLevelsChanged();
    }
} // namespace Okari
