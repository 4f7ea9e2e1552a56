#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class AudioEngine;

namespace juce
{
    class ComponentPeer;
}

namespace Okari
{
    struct SessionConfig;

    /**
        The one clock of the meters. While started it ticks every 16 ms on the
        message thread and, whenever the audio device is running, tells every
        registered listener to pull fresh levels. Ticks that arrive while the
        message thread is busy merge into one pending update, so a slow
        message loop never builds a queue of meter work.

        The bridge moves no levels itself; the listeners (the strips) copy the
        engine's records into their meter displays.
    */
    class MeterBridge : public juce::AsyncUpdater
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;

            /** Message thread, once per tick while the device runs. */
            virtual void meterLevelsChanged() = 0;
        };

        /** Answers the device state (0 idle, 1 opening, 2 running, 3 paused, 4 error). */
        using DeviceStateSource = std::function<int()>;

        /** Asks a window whether it is minimised; on X11 a blocking round
            trip to the display server. */
        using MinimisedQuery = std::function<bool (juce::ComponentPeer&)>;

        static constexpr int tickIntervalMs = 16;
        static constexpr int updateRate = 60;
        static constexpr int runningDeviceState = 2;

        /** Reads the engine's device state on every tick; neither pointer is owned. */
        MeterBridge (AudioEngine* engine, SessionConfig* session);

        /** Reads the device state from a function instead of an engine. */
        explicit MeterBridge (DeviceStateSource deviceState);

        ~MeterBridge() override;

        /** Starts ticking at 60 Hz, restarting the clock when it already runs. */
        void start();

        /** Stops ticking. An update already pending still checks the device state. */
        void stop();

        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        AudioEngine* getEngine() const noexcept { return engine; }
        SessionConfig* getSession() const noexcept { return session; }
        bool isRunning() const noexcept { return running; }
        int getUpdateRateHz() const noexcept { return updateRateHz; }
        bool isTimerRunning() const noexcept { return meterTimer.isTimerRunning(); }
        int getTimerInterval() const noexcept { return meterTimer.getTimerInterval(); }
        int getNumListeners() const;

        /** Whether the window of this peer is minimised. Inside a round each
            window is asked once and the answer kept until the round ends, so
            a tick costs one round trip per window, not one per strip;
            outside a round the window is asked every time. */
        bool isWindowMinimised (juce::ComponentPeer& peer);

        /** Replaces how windows are asked (the peer's own isMinimised by default). */
        void setMinimisedQuery (MinimisedQuery query);

        /** What the clock does on every tick: asks for an update while the device runs. */
        void tick();

        /** Tells the listeners registered now, in order, when the device runs. */
        void handleAsyncUpdate() override;

    private:
        class MeterTimer : public juce::Timer
        {
        public:
            explicit MeterTimer (MeterBridge& owner)
                : bridge (owner)
            {
            }

            void timerCallback() override { bridge.tick(); }

        private:
            MeterBridge& bridge;
        };

        int readDeviceState() const;

        AudioEngine* engine = nullptr;
        SessionConfig* session = nullptr;
        MeterTimer meterTimer;
        bool running = false;
        int updateRateHz = 0;
        std::vector<Listener*> listeners;
        mutable std::mutex listenerMutex;

        // The round being told: a copy of the list whose entries a removal
        // during the round clears, so each listener costs one check, not a
        // locked search. Kept between rounds so a tick allocates nothing.
        std::vector<std::atomic<Listener*>> round;
        std::size_t roundSize = 0;
        bool inRound = false;
        DeviceStateSource deviceStateSource;

        // The windows asked in this round and their answers; a fixed room, so
        // a round allocates nothing. More windows than that are asked each time.
        MinimisedQuery minimisedQuery;
        std::array<juce::ComponentPeer*, 8> askedWindows{};
        std::array<bool, 8> windowMinimised{};
        std::size_t numAskedWindows = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterBridge)
    };
} // namespace Okari
