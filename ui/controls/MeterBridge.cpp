/*
 * Tells registered listeners to refresh their meters while the audio device is running. A tick
 * only checks the device state and posts an async update; handleAsyncUpdate then calls the
 * listeners in a round over a copy of the list. The mutex guards the list and the setup of a round
 * but is not held during the calls, so listeners may add or remove themselves. During a round,
 * answers about minimised windows are remembered and shared between listeners.
 */
#include "ui/controls/MeterBridge.h"

#include "engine/AudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
        // The timer stops first so that no further tick can post an update, and the last step
        // cancels one already posted.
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
        // Starting again restarts the timer, which picks up the current updateRate.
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

        // A listener added twice is kept once, so it gets one call per round and one removal is
        // enough.
        if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    void MeterBridge::removeListener (Listener* listener)
    {
        std::lock_guard<std::mutex> lock (listenerMutex);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());

        // A listener removed during a round may be deleted at once; the
        // round must not reach it.
        if (inRound)
            for (std::size_t i = 0; i < roundSize; ++i)
                if (round[i].load (std::memory_order_relaxed) == listener)
                    round[i].store (nullptr, std::memory_order_relaxed);
    }

    int MeterBridge::getNumListeners() const
    {
        std::lock_guard<std::mutex> lock (listenerMutex);
        return static_cast<int> (listeners.size());
    }

    int MeterBridge::readDeviceState() const
    {
        // A given state source takes precedence over the engine.
        if (deviceStateSource)
            return deviceStateSource();

        return engine != nullptr ? engine->getDeviceState() : 0;
    }

    bool MeterBridge::isWindowMinimised (juce::ComponentPeer& peer)
    {
        auto const ask = [this, &peer]
        { return minimisedQuery ? minimisedQuery (peer) : peer.isMinimised(); };

        if (! inRound)
            return ask();

        // Within a round each window is asked once and the answer reused, so many meters in one
        // window cost a single query.
        for (std::size_t i = 0; i < numAskedWindows; ++i)
            if (askedWindows[i] == &peer)
                return windowMinimised[i];

        auto const minimised = ask();

        // When the table is full, further windows are still answered correctly, just asked again
        // each time.
        if (numAskedWindows < askedWindows.size())
        {
            askedWindows[numAskedWindows] = &peer;
            windowMinimised[numAskedWindows] = minimised;
            ++numAskedWindows;
        }

        return minimised;
    }

    void MeterBridge::setMinimisedQuery (MinimisedQuery query)
    {
        minimisedQuery = std::move (query);
    }

    void MeterBridge::tick()
    {
        // Updates posted before the last one was delivered merge into one, so a busy message
        // thread does not build up a backlog of rounds.
        if (readDeviceState() == runningDeviceState)
            triggerAsyncUpdate();
    }

    void MeterBridge::handleAsyncUpdate()
    {
        // Checked again because the device may have stopped between the tick and this delivery.
        if (readDeviceState() != runningDeviceState)
            return;

        {
            std::lock_guard<std::mutex> lock (listenerMutex);

            // A listener that runs the message loop cannot start a second round.
            if (inRound)
                return;

            // Atomics can be neither copied nor moved, so the vector is replaced rather than
            // resized. Doubling leaves room to grow: 5 listeners give 10 slots, and the next
            // allocation comes with the 11th.
            if (round.size() < listeners.size())
                round = std::vector<std::atomic<Listener*>> (listeners.size() * 2);

            // Fixed for the whole round: a listener added during it gets its first call in the
            // next one.
            roundSize = listeners.size();

            for (std::size_t i = 0; i < roundSize; ++i)
                round[i].store (listeners[i], std::memory_order_relaxed);

            // A window may have been minimised or closed since the last round.
            numAskedWindows = 0;
            inRound = true;
        }

        // Called outside the lock so a listener may add or remove listeners;
        // one removed earlier in this round has been cleared from it.
        for (std::size_t i = 0; i < roundSize; ++i)
            if (auto* listener = round[i].load (std::memory_order_relaxed))
                listener->meterLevelsChanged();

        // Taken again because removeListener reads inRound under this lock to decide whether to
        // clear slots.
        std::lock_guard<std::mutex> lock (listenerMutex);
        inRound = false;
    }
} // namespace Okari
