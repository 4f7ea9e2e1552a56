#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace Okari
{
    /**
        The one way the console reads a settings or preset file. The size is
        checked before anything is read, the bytes must be strict UTF-8 (a
        UTF-16 text with its byte-order mark is converted), and the nesting
        depth is checked by a scan that never recurses before the framework's
        XML or JSON parser (which recurses once per level) sees the text.

        The XML scan accepts the form the framework writes and refuses the
        rest: no document type or entity definitions, only the five named
        and the numeric character references, ASCII names, no processing
        instruction inside an element. That also keeps a file from making the
        parser read other files or loop for ever.
    */
    class BoundedFileReader
    {
    public:
        static constexpr int defaultMaxDepth = 64;

        enum class Status
        {
            missing,    // no path, nothing there, or a folder
            unreadable, // cannot be opened, too large, not text, too deep, or not parsable
            read
        };

        /** The file's text, when it is no larger than maxBytes and is text. */
        static Status readText (const juce::File& file, juce::int64 maxBytes, juce::String& text);

        /** The file's XML document element within the bounds. */
        static std::unique_ptr<juce::XmlElement> readXml (const juce::File& file, juce::int64 maxBytes, Status& status,
                                                          int maxDepth = defaultMaxDepth);

        /** The XML element of a text, or none when it is not XML of the
            accepted form or nests deeper than maxDepth elements. */
        static std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, int maxDepth = defaultMaxDepth);

        /** The JSON value of a text, or none when it is not JSON or nests
            arrays and objects deeper than maxDepth. */
        static std::optional<juce::var> parseJson (const juce::String& text, int maxDepth = defaultMaxDepth);

        /** True for well-formed UTF-8 without a NUL byte, overlong form,
            surrogate or code point beyond U+10FFFF. */
        static bool isStrictUtf8 (const void* data, std::size_t size);

        /** The scans on their own (exposed for tests). */
        static bool xmlNestsWithin (const juce::String& text, int maxDepth);
        static bool jsonNestsWithin (const juce::String& text, int maxDepth);

        /** Renames a file the console could not read to "<name>.unreadable"
            beside it, replacing an older one, so that it is kept rather than
            written over. Returns the new file, or an empty one on failure. */
        static juce::File setAside (const juce::File& file);
    };
} // namespace Okari
