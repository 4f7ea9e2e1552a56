#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace Okari
{
    /**
        The one way the console writes a file: the bytes go into a hidden
        temporary file beside the target (".<name>.<8 hex digits>.okari-tmp"),
        every write is checked for a short count, the file is synced to disk
        and closed, and only then renamed over the target. On any failure the
        target stays as it was and the temporary file is removed.

        The framework's FileOutputStream cannot be used for this: its flush
        drops the result of writing out its last buffered piece, so a disk
        that takes only part of a file looks like success.
    */
    class SafeFileWriter
    {
    public:
        /** Writes the bytes in place of the target. The result's error
            message tells what failed (for example "No space left on device"). */
        static juce::Result replaceWithData (const juce::File& target, const void* data, std::size_t size);

        /** The first step alone: the bytes in a new temporary file beside
            the target, synced and closed, named in temporary. On failure
            nothing is left behind; temporary is empty when the file could
            not even be made. */
        static juce::Result writeTemporary (const juce::File& target, const void* data, std::size_t size, juce::File& temporary);

        /** The second step: the temporary file renamed over the target in
            one step. On failure the temporary file is removed. */
        static juce::Result replace (const juce::File& temporary, const juce::File& target);

        /** The text as UTF-8, unchanged. */
        static juce::Result replaceWithText (const juce::File& target, const juce::String& text);

        /** The element in the framework's default XML text form. */
        static juce::Result replaceWithXml (const juce::File& target, const juce::XmlElement& xml);

        /** True when the name is one of this writer's temporary names for a
            target of the given file name. */
        static bool isTemporaryNameFor (const juce::String& name, const juce::String& targetName);

        /** The target file name a temporary name of this writer stands for,
            or an empty text when the name is not one of them. */
        static juce::String targetNameOfTemporary (const juce::String& name);

        static constexpr const char* temporarySuffix = ".okari-tmp";
    };
} // namespace Okari
