#pragma once

#include "persistence/SettingsFile.h"

#include <memory>

namespace Okari
{
    /**
        Keeps the application's per-user settings file, as the framework's
        application properties do, but as a SettingsFile, so every save goes
        through the safe write path. The file is opened on first use; a
        change of the storage parameters closes it (saving what is pending).
        Message thread.
    */
    class ApplicationSettings
    {
    public:
        ApplicationSettings() = default;
        ~ApplicationSettings();

        void setStorageParameters (const juce::PropertiesFile::Options& options);
        const juce::PropertiesFile::Options& getStorageParameters() const noexcept { return options; }

        /** The settings file, opened on first use; null while no
            application name is set. */
        SettingsFile* getUserSettings();

        /** Saves pending changes; true when there were none or they were saved. */
        bool saveIfNeeded();

        /** Saves pending changes and closes the file. */
        void closeFiles();

    private:
        juce::PropertiesFile::Options options;
        std::unique_ptr<SettingsFile> userSettings;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationSettings)
    };
} // namespace Okari
