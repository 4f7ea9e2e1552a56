/*
 * Writes timed recovery copies of the current session and thins out the old ones. A timer tick
 * asks the source for the session, has it brought up to date, saves it under a time-stamped name
 * beside the session file and then prunes. Files are recognised for pruning by name alone, so the
 * name builder and the name test must change together. The interval is read only when the timer
 * starts, so a changed preference needs restart(); the number of files to keep is read after each
 * successful save.
 */
#include "persistence/AutoSaveManager.h"

#include "logging/ConsoleLogger.h"
#include "model/SessionConfig.h"
#include "persistence/PreferencesManager.h"
#include "persistence/SessionManager.h"

#include <algorithm>
#include <utility>

namespace Okari
{
    namespace
    {
        const juce::String autoSaveInfix ("_autosave_");

        juce::ValueTree sessionPreferences()
        {
            // Without a "Session" child this is an invalid tree, whose getProperty returns the
            // fallback passed by the caller, so the getters below still give true, 300 and 5.
            return PreferencesManager::getInstance().getPreferences().getChildWithName ("Session");
        }

        bool allDigits (const juce::String& text)
        {
            // containsOnly is true for an empty string, hence the separate test.
            return text.isNotEmpty() && text.containsOnly ("0123456789");
        }
    } // namespace

    AutoSaveManager::AutoSaveManager (SessionManager* manager, Source sessionSource)
        : sessionManager (manager)
        , source (std::move (sessionSource))
    {
    }

    AutoSaveManager::~AutoSaveManager()
    {
        // The Timer base is destroyed after this class's members, so ticks must end here, before
        // the members a tick uses are gone.
        stop();
        stopTimer();
    }

    void AutoSaveManager::timerCallback()
    {
        performAutoSave();
    }

    bool AutoSaveManager::isAutoSaveEnabled()
    {
        return (bool)sessionPreferences().getProperty ("autoSaveEnabled", true);
    }

    int AutoSaveManager::getAutoSaveInterval()
    {
        // Read wide so that a huge stored value clamps instead of wrapping.
        auto const seconds = (juce::int64)sessionPreferences().getProperty ("autoSaveInterval", 300);
        // Zero and negative values become 1 second; after the clamp the narrowing to int cannot
        // lose anything.
        return (int)juce::jlimit<juce::int64> (1, maxIntervalSeconds, seconds);
    }

    int AutoSaveManager::getKeepAutoSaves()
    {
        return (int)sessionPreferences().getProperty ("keepAutoSaves", 5);
    }

    void AutoSaveManager::start()
    {
        // This return leaves a timer that is already running untouched; restart() stops it first,
        // which is how switching the preference off takes effect.
        if (! isAutoSaveEnabled())
        {
            ConsoleLogger::getInstance().log (Info, "Auto-save is disabled in preferences");
            return;
        }

        auto const seconds = getAutoSaveInterval();
        startTimer (seconds * 1000);
        ConsoleLogger::getInstance().log (Info, "Auto-save started with interval: " + std::to_string (seconds) + " seconds");
    }

    void AutoSaveManager::stop()
    {
        if (! isTimerRunning())
            return;

        stopTimer();
        ConsoleLogger::getInstance().log (Info, "Auto-save stopped");
    }

    void AutoSaveManager::restart()
    {
        // Must be read before stop() clears it. If the timer was running but the preference is now
        // off, start() is still called, and only logs that auto-save is disabled.
        auto const wasRunning = isTimerRunning();
        stop();

        if (wasRunning || isAutoSaveEnabled())
            start();
    }

    void AutoSaveManager::performAutoSave()
    {
        if (suspended || sessionManager == nullptr || ! source.getSession)
            return;

        auto* session = source.getSession();

        // A session without a path has no folder to put the copy in, so it is skipped.
        if (session == nullptr || session->filePath.empty())
            return;

        juce::File const sessionFile (juce::String (session->filePath));

        if (! sessionFile.existsAsFile())
            return;

        auto const target = makeAutoSaveFile (sessionFile, clock());

        // The recovery file must hold the plug-ins' current states, as a save does.
        if (source.bringUpToDate)
            source.bringUpToDate (*session);

        if (! sessionManager->saveSession (*session, target))
        {
            // Returning before the prune keeps the older copies when no new one was written.
            ConsoleLogger::getInstance().log (Error, "Auto-save failed: " + sessionManager->lastError);
            return;
        }

        ConsoleLogger::getInstance().log (Info, "Auto-saved to: " + target.getFullPathName().toStdString());
        pruneOldAutoSaves (sessionFile, getKeepAutoSaves());
    }

    juce::String AutoSaveManager::makeAutoSaveFileName (const juce::File& sessionFile, juce::Time time)
    {
        return sessionFile.getFileNameWithoutExtension() + autoSaveInfix + time.formatted ("%Y%m%d_%H%M%S") + ".okr";
    }

    juce::File AutoSaveManager::makeAutoSaveFile (const juce::File& sessionFile, juce::Time time)
    {
        return sessionFile.getParentDirectory().getChildFile (makeAutoSaveFileName (sessionFile, time));
    }

    juce::String AutoSaveManager::makeAutoSavePattern (const juce::File& sessionFile)
    {
        return sessionFile.getFileNameWithoutExtension() + autoSaveInfix + "*.okr";
    }

    bool AutoSaveManager::isAutoSaveFileOf (const juce::File& candidate, const juce::File& sessionFile)
    {
        auto const name = candidate.getFileName();
        auto const prefix = sessionFile.getFileNameWithoutExtension() + autoSaveInfix;

        // Only names this class writes: a user's file that merely resembles
        // one, or the session's own file, is never a candidate for deletion.
        if (candidate == sessionFile || ! name.startsWith (prefix) || ! name.endsWith (".okr"))
            return false;

        // For "Show_autosave_12345678_123456.okr" the prefix is 14 characters and the name 33, so
        // this takes 14 up to 29: the 15-character stamp with its underscore at index 8. Only
        // digits are checked, not whether they form a real date.
        auto const stamp = name.substring (prefix.length(), name.length() - 4);

        return stamp.length() == 15 && stamp[8] == '_' && allDigits (stamp.substring (0, 8))
               && allDigits (stamp.substring (9));
    }

    bool AutoSaveManager::isNewerFile (const juce::File& a, const juce::File& b)
    {
        // A time that cannot be read counts as 0 and sorts last.
        return a.getLastModificationTime().toMilliseconds() > b.getLastModificationTime().toMilliseconds();
    }

    juce::Array<juce::File> AutoSaveManager::findAutoSaveFiles (const juce::File& sessionFile)
    {
        juce::Array<juce::File> found;

        if (! sessionFile.existsAsFile())
            return found;

        // Every file is listed and matched by name here, so that wildcard
        // characters in the session's own name match nothing by accident.
        for (auto const& entry : juce::RangedDirectoryIterator (sessionFile.getParentDirectory(), false, "*",
                                                                juce::File::findFiles))
            if (isAutoSaveFileOf (entry.getFile(), sessionFile))
                found.add (entry.getFile());

        // Files with equal times keep the order in which the directory listed them.
        std::stable_sort (found.begin(), found.end(), isNewerFile);
        return found;
    }

    void AutoSaveManager::pruneOldAutoSaves (const juce::File& sessionFile, int keepCount)
    {
        auto const files = findAutoSaveFiles (sessionFile);
        // A stored count of zero or less still leaves the newest file. With 7 files and a count of
        // 5, indices 5 and 6 are deleted; a file that cannot be deleted is tried again at the next
        // prune.
        auto const keep = std::max (1, keepCount);

        for (int i = keep; i < files.size(); ++i)
            if (files[i].deleteFile())
                ConsoleLogger::getInstance().log (Info, "Deleted old auto-save: " + files[i].getFileName().toStdString());
    }
} // namespace Okari
