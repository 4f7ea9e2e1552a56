#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Okari
{
    /**
        The application settings file in the framework's properties format:
        read by the framework, so every file it wrote still loads, but written
        only through SafeFileWriter. The framework's own save neither checks
        a short write nor keeps the old file, so on a full disk it could leave
        a cut file in place of the user's settings; it is never reached here
        (the framework's type is a private base, so no caller can reach its
        save either).

        Changes are saved after the options' delay, or at once for a delay of
        0, and when the object ends. Message thread.
    */
    class SettingsFile : private juce::PropertiesFile
    {
    public:
        explicit SettingsFile (const juce::PropertiesFile::Options& options);
        SettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options);
        ~SettingsFile() override;

        using juce::PropertySet::clear, juce::PropertySet::containsKey, juce::PropertySet::getAllProperties,
            juce::PropertySet::getBoolValue, juce::PropertySet::getDoubleValue, juce::PropertySet::getIntValue,
            juce::PropertySet::getValue, juce::PropertySet::getXmlValue, juce::PropertySet::removeValue,
            juce::PropertySet::setValue, juce::PropertiesFile::getFile, juce::PropertiesFile::isValidFile;

        /** Saves when something changed since the last save; true when
            nothing needed saving or the save succeeded. */
        bool saveIfNeeded();

        /** Writes the file in place of the old one; on failure the old file
            stays as it was, the failure is logged and the changes stay
            pending, so a later save tries again. */
        bool save();

        bool needsToBeSaved() const;

        /** The file's content in the framework's XML form. */
        std::unique_ptr<juce::XmlElement> createXml();

    private:
        void propertyChanged() override;

        /** The framework's timer is a private base of its file type. */
        struct SaveTimer : juce::Timer
        {
            explicit SaveTimer (SettingsFile& owner)
                : settings (owner)
            {
            }

            void timerCallback() override
            {
                stopTimer();
                settings.saveIfNeeded();
            }

            SettingsFile& settings;
        };

        juce::PropertiesFile::Options settingsOptions;
        bool pending = false;
        SaveTimer saveTimer{ *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
    };
} // namespace Okari
