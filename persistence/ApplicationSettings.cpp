/*
 * Opens the settings file lazily and hands out a raw pointer to an object it keeps owning, so a
 * pointer from getUserSettings dangles once closeFiles or setStorageParameters has run.
 */
#include "persistence/ApplicationSettings.h"

namespace Okari
{
    ApplicationSettings::~ApplicationSettings()
    {
        closeFiles();
    }

    void ApplicationSettings::setStorageParameters (const juce::PropertiesFile::Options& newOptions)
    {
        options = newOptions;
        closeFiles();
    }

    SettingsFile* ApplicationSettings::getUserSettings()
    {
        if (userSettings == nullptr && options.applicationName.isNotEmpty())
        {
            // The stored options stay as given; only this copy is forced to per-user storage.
            auto perUser = options;
            perUser.commonToAllUsers = false;
            userSettings = std::make_unique<SettingsFile> (perUser);
        }

        return userSettings.get();
    }

    bool ApplicationSettings::saveIfNeeded()
    {
        return userSettings == nullptr || userSettings->saveIfNeeded();
    }

    void ApplicationSettings::closeFiles()
    {
        userSettings.reset();
    }
} // namespace Okari
