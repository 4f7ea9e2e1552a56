#pragma once

#include "persistence/ApplicationSettings.h"

/**
    The session files opened or saved most recently, newest first, kept as
    one "|"-joined text ("recentFiles") in the application settings so that
    the list survives restarts. Message thread only.
*/
class RecentFilesList
{
public:
    explicit RecentFilesList (Okari::ApplicationSettings* properties);

    /** Puts an existing file's path at the front, once, and trims the list. */
    void add (const juce::String& path);

    /** The stored paths whose files still exist; the gone ones are dropped
        from the stored list as well. */
    juce::StringArray getRecentFiles();

    void clear();

    /** The configured length before it is raised to at least one. */
    int getMaxCount() const;

    /** "recentFilesCount" of the "session" object in "preferences.json" in
        the per-user folder "Okari"; 10 when there is no such value. */
    static int getRecentFilesMaxCount();

    static constexpr const char* propertyName = "recentFiles";

private:
    Okari::SettingsFile* settings() const;
    static juce::StringArray split (const juce::String& stored);
    static void store (Okari::SettingsFile& file, const juce::StringArray& paths);

    Okari::ApplicationSettings* properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecentFilesList)
};
