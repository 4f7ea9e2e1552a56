#pragma once

#include "model/ColourPalette.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace juce
{
    // Key mappings are stored through the GUI's command manager; only
    // PreferencesKeyMappings.cpp needs its definition.
    class ApplicationCommandManager;
}

/**
    The per-user preferences of the console, held in one "UserPreferences"
    tree and mirrored to "preferences.xml" in the application-data folder
    "Okari". Readers take a category child by name and read a key with a
    fallback of their own; nothing here checks what callers write.

    Message thread only, apart from the first call of getInstance.
*/
class PreferencesManager
{
public:
    static PreferencesManager& getInstance();

    static juce::File getPreferencesFile();

    /** Replaces the tree with the built-in defaults. */
    void createDefaults();

    /** A file larger than this is unreadable. */
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

    /** Reads the file into the tree; a missing or unusable file gives the
        defaults. An unusable one (over the size or nesting bounds, not
        UTF-8, not XML, another root) is renamed to "preferences.xml.unreadable"
        first, so no save writes over it. */
    void load();

    /** Where the last load kept an unreadable file, once; empty when it
        did not. */
    juce::File takeSetAsideFile();

    /** Writes the tree to the file through a temporary file beside it; a
        failure is logged and reported as false, and the old file stays. */
    bool save();

    /** The preferences tree. A load replaces it, so hold the reference
        rather than a copy of the handle across a load. */
    juce::ValueTree& getPreferences() noexcept { return preferences; }

    std::vector<Okari::PaletteColour> getColourPalette() const;
    void setColourPalette (const std::vector<Okari::PaletteColour>& palette);

    void storeKeyMappings (juce::ApplicationCommandManager* commandManager);
    void applyKeyMappings (juce::ApplicationCommandManager* commandManager);

private:
    PreferencesManager();

    juce::ValueTree preferences;
    juce::File setAsideFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesManager)
};
