/*
 * Writes changed settings back to their file. A change sets pending and, depending on the
 * configured delay, starts the save timer or saves at once; the timer and the destructor go
 * through saveIfNeeded to save, which clears pending only after a successful write. The property
 * set's own lock guards pending and is re-entrant, so saveIfNeeded can hold it while save and
 * createXml take it again.
 */
#include "persistence/SettingsFile.h"

#include "logging/ConsoleLogger.h"
#include "model/BoundedFileReader.h"
#include "model/SafeFileWriter.h"

namespace Okari
{
    SettingsFile::SettingsFile (const juce::PropertiesFile::Options& options)
        : juce::PropertiesFile (options)
        , settingsOptions (options)
    {
    }

    SettingsFile::SettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options)
        : juce::PropertiesFile (file, options)
        , settingsOptions (options)
    {
    }

    SettingsFile::~SettingsFile()
    {
        // Stopped first, so that no timed save is left waiting on an object that is going away.
        saveTimer.stopTimer();
        saveIfNeeded();
    }

    void SettingsFile::propertyChanged()
    {
        {
            const juce::ScopedLock lock (getLock());
            pending = true;
        }

        // Each change restarts the countdown, so a burst of changes is written once, after the
        // last. A negative delay takes neither branch: such changes wait for an explicit save or
        // the destructor.
        if (settingsOptions.millisecondsBeforeSaving > 0)
            saveTimer.startTimer (settingsOptions.millisecondsBeforeSaving);
        else if (settingsOptions.millisecondsBeforeSaving == 0)
            saveIfNeeded();
    }

    bool SettingsFile::needsToBeSaved() const
    {
        const juce::ScopedLock lock (getLock());
        return pending;
    }

    bool SettingsFile::saveIfNeeded()
    {
        const juce::ScopedLock lock (getLock());
        return ! pending || save();
    }

    std::unique_ptr<juce::XmlElement> SettingsFile::createXml()
    {
        // The framework's layout: one VALUE per key, a value that is an XML
        // element kept as a child, any other text as the "val" attribute.
        auto doc = std::make_unique<juce::XmlElement> ("PROPERTIES");
        const juce::ScopedLock lock (getLock());
        auto const& properties = getAllProperties();

        for (int i = 0; i < properties.size(); ++i)
        {
            auto* const entry = doc->createNewChildElement ("VALUE");
            entry->setAttribute ("name", properties.getAllKeys()[i]);

            // Bounded: a value is any text a caller stored.
            if (auto child = BoundedFileReader::parseXml (properties.getAllValues()[i]))
                entry->addChildElement (child.release());
            else
                entry->setAttribute ("val", properties.getAllValues()[i]);
        }

        return doc;
    }

    bool SettingsFile::save()
    {
        const juce::ScopedLock lock (getLock());
        // This write covers what the timer was waiting for. After a failure the timer stays off,
        // so the next try comes with a later change, an explicit save or the destructor.
        saveTimer.stopTimer();

        auto const& file = getFile();

        if (settingsOptions.doNotSave || file == juce::File() || file.isDirectory())
            return false;

        auto result = file.getParentDirectory().createDirectory();

        if (result.wasOk())
            result = SafeFileWriter::replaceWithXml (file, *createXml());

        if (result.failed())
        {
            ConsoleLogger::getInstance().log (Error, "SettingsFile: could not save the settings file " + file.getFullPathName().toStdString()
                                                         + ": " + result.getErrorMessage().toStdString());
            return false;
        }

        pending = false;
        return true;
    }
} // namespace Okari
