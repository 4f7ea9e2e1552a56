/*
 * Turns a file into text, XML or JSON only after its size, encoding and nesting have passed their
 * checks. readXml chains readText and parseXml, while a caller with JSON passes its text to
 * parseJson. Each parse function first runs a scan that keeps its depth in a plain counter, so
 * deep input costs no stack, and calls the JUCE parser only when the scan accepts. The scans walk
 * a zero-terminated string and test for the terminator before stepping on, which is what keeps
 * them inside the text.
 */
#include "model/BoundedFileReader.h"

#include "platform/FilePaths.h"

#include <cstdio>
#include <cstring>

namespace Okari
{
    namespace
    {
        bool startsWith (const char* p, const char* prefix)
        {
            // strncmp stops at the terminating zero, so a prefix longer than the remaining text
            // simply fails to match.
            return std::strncmp (p, prefix, std::strlen (prefix)) == 0;
        }

        bool isSpace (char c)
        {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n';
        }

        bool isNameChar (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == ':' || c == '.';
        }

        bool isHex (char c)
        {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }

        /** Past "needle" after p, or null when it never comes. */
        const char* after (const char* p, const char* needle)
        {
            auto const* found = std::strstr (p, needle);
            return found != nullptr ? found + std::strlen (needle) : nullptr;
        }

        /** Past one character reference at p (which points at '&'), or null
            for any other: exactly what the parser consumes for these. */
        const char* afterReference (const char* p)
        {
            ++p;

            for (auto const* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                if (startsWith (p, named))
                    return p + std::strlen (named);

            if (*p++ != '#')
                return nullptr;

            auto const hex = (*p == 'x' || *p == 'X');
            p += hex ? 1 : 0;
            int digits = 0;

            // At most 8 hexadecimal or 12 decimal digits are taken. For "&#x41;" the loop counts
            // two digits and stops at the semicolon. The end of the text is not a digit, so an
            // unterminated reference is refused here too.
            for (; *p != ';'; ++p, ++digits)
                if (! (hex ? isHex (*p) : (*p >= '0' && *p <= '9')) || digits >= (hex ? 8 : 12))
                    return nullptr;

            // A reference without digits, such as "&#;", is refused.
            return digits > 0 ? p + 1 : nullptr;
        }

        /** Skips white space, comments and processing instructions, as the
            parser does between markup. Null when one is not terminated. */
        const char* skipMisc (const char* p)
        {
            // Repeats because white space, comments and instructions may follow one another in any
            // order. At the end of the text it returns a pointer to the terminator, not null, so
            // the caller has to test for that itself.
            for (;;)
            {
                while (isSpace (*p))
                    ++p;

                if (startsWith (p, "<!--"))
                    p = after (p + 4, "-->");
                else if (startsWith (p, "<?"))
                    p = after (p + 2, "?>");
                else
                    return p;

                if (p == nullptr)
                    return nullptr;
            }
        }
    } // namespace

    bool BoundedFileReader::isStrictUtf8 (const void* data, std::size_t size)
    {
        auto const* bytes = static_cast<const unsigned char*> (data);
        std::size_t i = 0;

        while (i < size)
        {
            auto const lead = bytes[i];

            if (lead == 0)
                return false;

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            int extra = 0;
            std::uint32_t code = 0;

            // Leads 0x80 to 0xbf are continuation bytes, 0xc0 and 0xc1 could only begin overlong
            // forms, and those above 0xf4 would pass U+10FFFF.
            if (lead >= 0xc2 && lead <= 0xdf)
                extra = 1, code = lead & 0x1fu;
            else if (lead >= 0xe0 && lead <= 0xef)
                extra = 2, code = lead & 0x0fu;
            else if (lead >= 0xf0 && lead <= 0xf4)
                extra = 3, code = lead & 0x07u;
            else
                return false;

            // The last byte of the sequence sits at i + extra and must exist. A three-byte lead at
            // index 0 of a two-byte buffer gives 2 >= 2 and is refused.
            if (i + (std::size_t)extra >= size)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                auto const next = bytes[i + (std::size_t)k];

                if ((next & 0xc0) != 0x80)
                    return false;

                // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
                code = (code << 6) | (next & 0x3fu);
            }

            // Overlong forms can be detected only once the code is complete: e0 80 80 decodes to
            // 0, below the 0x800 that needs three bytes. Two-byte forms need no such test, since
            // their smallest lead, 0xc2, already gives 0x80.
            if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10ffff
                || (code >= 0xd800 && code <= 0xdfff))
                return false;

            i += (std::size_t)extra + 1;
        }

        return true;
    }

    bool BoundedFileReader::xmlNestsWithin (const juce::String& text, int maxDepth)
    {
        auto const* p = skipMisc (text.toRawUTF8());

        if (p == nullptr || startsWith (p, "<!"))
            return false; // a document type, or nothing the parser would take

        // Counts the elements now open. It is zero only before the root, because closing the root
        // returns at once.
        int depth = 0;

        for (;;)
        {
            // p is at markup or text inside the element at depth (0: before the root).
            if (*p == 0)
                return false;

            if (*p != '<')
            {
                if (depth == 0)
                    return false;

                if (*p == '&')
                {
                    if ((p = afterReference (p)) == nullptr)
                        return false;
                }
                else
                {
                    ++p;
                }

                continue;
            }

            // Before the root skipMisc has already consumed comments and instructions, so at depth
            // 0 only an element may follow, and anything else fails the name check below.
            if (depth > 0)
            {
                if (startsWith (p, "<!--"))
                {
                    if ((p = after (p + 4, "-->")) == nullptr)
                        return false;
                    continue;
                }

                // The parser never gets past a processing instruction
                // followed by text inside an element: it loops for ever.
                if (startsWith (p, "<?"))
                    return false;

                // CDATA is skipped whole, so angle brackets and ampersands inside it count neither
                // as markup nor as references.
                if (startsWith (p, "<![CDATA["))
                {
                    if ((p = after (p + 9, "]]>")) == nullptr)
                        return false;
                    continue;
                }

                // Only the depth matters for a closing tag; its name is not compared with the
                // opening one.
                if (p[1] == '/')
                {
                    if ((p = std::strchr (p, '>')) == nullptr)
                        return false;

                    ++p;

                    if (--depth == 0)
                        return true; // the parser reads nothing after the root
                    continue;
                }
            }

            // An element: a name, then attributes name="value", then "/>" or ">".
            ++p;

            if (! isNameChar (*p))
                return false;

            while (isNameChar (*p))
                ++p;

            for (;;)
            {
                while (isSpace (*p))
                    ++p;

                // A self-closing element holds nothing, so depth stays as it was. As the root it
                // ends the document.
                if (p[0] == '/' && p[1] == '>')
                {
                    p += 2;

                    if (depth == 0)
                        return true;
                    break;
                }

                if (*p == '>')
                {
                    ++p;

                    // Tested as each element opens: with maxDepth 2, "<a><b><c>" is refused at the
                    // third tag.
                    if (++depth > maxDepth)
                        return false;
                    break;
                }

                if (! isNameChar (*p))
                    return false;

                while (isNameChar (*p))
                    ++p;

                while (isSpace (*p))
                    ++p;

                if (*p++ != '=')
                    return false;

                while (isSpace (*p))
                    ++p;

                // At the end of the text quote becomes zero and is refused on the next line,
                // before p, now past the terminator, is read again.
                auto const quote = *p++;

                if (quote != '"' && quote != '\'')
                    return false;

                // Only the same quote character ends the value, so the other quote and any angle
                // brackets in it are ordinary text and cannot change the depth.
                while (*p != quote)
                {
                    if (*p == 0)
                        return false;

                    if (*p == '&')
                    {
                        if ((p = afterReference (p)) == nullptr)
                            return false;
                    }
                    else
                    {
                        ++p;
                    }
                }

                ++p;
            }
        }
    }

    bool BoundedFileReader::jsonNestsWithin (const juce::String& text, int maxDepth)
    {
        int depth = 0;

        for (auto const* p = text.toRawUTF8(); *p != 0; ++p)
        {
            switch (*p)
            {
                case '[':
                case '{':
                    if (++depth > maxDepth)
                        return false;
                    break;

                case ']':
                case '}':
                    --depth;
                    break;

                // The parser takes single-quoted strings too; the console never
                // writes them, and refusing them keeps the string bounds
                // simple.
                case '\'':
                    return false;

                case '"':
                    // Brackets inside a string are stepped over, so ["[["] reaches depth 1 and not
                    // 3. The loop ends on the closing quote, which the outer loop then passes.
                    for (++p; *p != '"'; ++p)
                    {
                        if (*p == 0)
                            return false;

                        // Steps onto the escaped character so that an escaped quote does not end
                        // the string. A backslash as the last character of the text is refused
                        // rather than stepped past.
                        if (*p == '\\' && *++p == 0)
                            return false;
                    }
                    break;

                default:
                    break;
            }
        }

        return true;
    }

    BoundedFileReader::Status BoundedFileReader::readText (const juce::File& file, juce::int64 maxBytes, juce::String& text)
    {
        if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
            return Status::missing;

        // Turns away an oversized file before any of it is loaded.
        if (file.getSize() > maxBytes)
            return Status::unreadable;

        juce::FileInputStream stream (file);

        if (! stream.openedOk())
            return Status::unreadable;

        // No more than the bound, in case the file grew after the size check.
        juce::MemoryBlock data;
        // The one extra byte makes growth visible: with a bound of 100, reading 101 bytes shows
        // that the file is too large, where a read of 100 would look complete.
        stream.readIntoMemoryBlock (data, (ssize_t)maxBytes + 1);

        if ((juce::int64)data.getSize() > maxBytes || stream.getStatus().failed())
            return Status::unreadable;

        auto const* bytes = static_cast<const unsigned char*> (data.getData());
        auto const size = data.getSize();

        // UTF-16 in either byte order is recognised by its mark and converted by JUCE; the strict
        // UTF-8 check covers only the other texts.
        if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        {
            text = juce::String::createStringFromData (bytes, (int)size);
            return Status::read;
        }

        // The UTF-8 mark is left out of the text, since the XML scan would refuse it as text
        // before the root.
        auto const skip = (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf) ? 3u : 0u;

        if (! isStrictUtf8 (bytes + skip, size - skip))
            return Status::unreadable;

        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + skip), (int)(size - skip));
        return Status::read;
    }

    std::unique_ptr<juce::XmlElement> BoundedFileReader::parseXml (const juce::String& text, int maxDepth)
    {
        // The scan has to come first, because by the time the parser could report deep nesting it
        // would already have recursed.
        if (! xmlNestsWithin (text, maxDepth))
            return {};

        return juce::parseXML (text);
    }

    std::optional<juce::var> BoundedFileReader::parseJson (const juce::String& text, int maxDepth)
    {
        if (! jsonNestsWithin (text, maxDepth))
            return std::nullopt;

        juce::var result;

        // Failure is returned as an empty optional, so it cannot be taken for a parsed value.
        if (juce::JSON::parse (text, result).failed())
            return std::nullopt;

        return result;
    }

    std::unique_ptr<juce::XmlElement> BoundedFileReader::readXml (const juce::File& file, juce::int64 maxBytes, Status& status,
                                                                  int maxDepth)
    {
        juce::String text;
        status = readText (file, maxBytes, text);

        if (status != Status::read)
            return {};

        auto xml = parseXml (text, maxDepth);

        // Keeps status and result in step: an element is returned exactly when status is read. An
        // empty file, for example, reads well as text but ends up unreadable here.
        if (xml == nullptr)
            status = Status::unreadable;

        return xml;
    }

    juce::File BoundedFileReader::setAside (const juce::File& file)
    {
        // A sibling stays in the same folder, so the replacement does not have to move data to
        // another volume.
        auto const kept = file.getSiblingFile (file.getFileName() + ".unreadable");

        // Replaces an older kept file in one step.
        if (! FilePaths::replaceFile (file.getFullPathName().toStdString(), kept.getFullPathName().toStdString()))
            return {};

        return kept;
    }
} // namespace Okari
