#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class SessionManager;

namespace Okari
{
    struct SessionConfig;

    /**
        Saves the session being edited at a fixed period into a file of its
        own beside the session's file ("<base>_autosave_<stamp>.okr") and keeps
        only the newest few of those. It never writes the session's own file,
        its recorded path or its modified state.

        Message thread only.
    */
    class AutoSaveManager : public juce::Timer
    {
    public:
        /** The longest period, in seconds: a day. Longer values would not fit
            the timer's millisecond period. */
        static constexpr int maxIntervalSeconds = 86400;

        /** What a save reaches of the running session (the UI bridge's,
            wired by makeAutoSaveSource in the command layer). */
        struct Source
        {
            /** The engine's current session, or null. */
            std::function<SessionConfig*()> getSession;
            /** Brings the session up to what a save at this moment would store. */
            std::function<void (SessionConfig&)> bringUpToDate;
        };

        AutoSaveManager (SessionManager* sessionManager, Source source);
        ~AutoSaveManager() override;

        void timerCallback() override;

        void start();
        void stop();
        void restart();
        void performAutoSave();

        /** While suspended a tick does nothing; set only while the session is
            being replaced. */
        void setSuspended (bool shouldBeSuspended) noexcept { suspended = shouldBeSuspended; }
        bool isSuspended() const noexcept { return suspended; }

        static bool isAutoSaveEnabled();
        /** The stored interval in seconds, clamped to 1..maxIntervalSeconds. */
        static int getAutoSaveInterval();
        static int getKeepAutoSaves();

        static juce::String makeAutoSaveFileName (const juce::File& sessionFile, juce::Time time);
        static juce::File makeAutoSaveFile (const juce::File& sessionFile, juce::Time time);
        static juce::String makeAutoSavePattern (const juce::File& sessionFile);
        /** True for "<base>_autosave_" + 8 digits + "_" + 6 digits + ".okr". */
        static bool isAutoSaveFileOf (const juce::File& candidate, const juce::File& sessionFile);
        /** The session's auto-save files, newest first; never the session file itself. */
        static juce::Array<juce::File> findAutoSaveFiles (const juce::File& sessionFile);
        static void pruneOldAutoSaves (const juce::File& sessionFile, int keepCount);
        static bool isNewerFile (const juce::File& a, const juce::File& b);

        /** The local time an auto-save is stamped with; tests put a fixed one here. */
        std::function<juce::Time()> clock = []
        { return juce::Time::getCurrentTime(); };

    private:
        SessionManager* sessionManager;
        Source source;
        bool suspended = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoSaveManager)
    };
} // namespace Okari
