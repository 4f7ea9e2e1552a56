#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Reading and writing the preference preset files: where they live, how
    their text is written, how the save and open choosers are asked. */
class PresetFiles
{
public:
    /** A preset larger than this is refused as unparsable. */
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;

    /** "Okari/Presets" in the user's documents; created when asked. */
    static juce::File getPresetsFolder (bool create);

    /** The file with the extension (".okr-pal" and the like) in place of its own. */
    static juce::File withExtension (const juce::File& file, const juce::String& extension);

    /** JSON in the framework's one-line form. */
    static juce::String toJsonText (const juce::var& value);

    /** Writes text (every bare line feed as CR LF) into a hidden temporary
        file beside the target, every write checked, then replaces the target
        with it; false (and the target as it was) on any failure. */
    static bool writeText (const juce::File& target, const juce::String& text);

    enum class ReadResult
    {
        ignored, // no file chosen, missing, or a folder
        refused, // larger than maxFileBytes, unreadable, or not UTF-8 (nor UTF-16 with its mark)
        read
    };

    static ReadResult readText (const juce::File& file, juce::String& text);

    /** Opens the save chooser; the completion gets the chosen file with the
        extension forced, after the user agreed to replace another file that
        forcing the extension named. Nothing happens on cancel. */
    static void chooseFileToSave (const juce::String& title, const juce::String& extension,
                                  std::function<void (const juce::File&)> write);

    /** Opens the open chooser; the completion gets the chosen file (which may
        be missing or a folder). Nothing happens on cancel. */
    static void chooseFileToOpen (const juce::String& title, const juce::String& extension,
                                  std::function<void (const juce::File&)> read);

    /** An asynchronous warning box with a single "OK". */
    static void warn (const juce::String& title, const juce::String& message);
};
