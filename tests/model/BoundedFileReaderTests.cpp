#include "model/BoundedFileReader.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
    using Okari::BoundedFileReader;
    using Status = BoundedFileReader::Status;

    juce::String nestedXml (int depth)
    {
        juce::String open, close;
        open << juce::String::repeatedString ("<a x=\"1\">", depth);
        close << juce::String::repeatedString ("</a>", depth);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + open + close;
    }

    juce::String nestedJson (int depth)
    {
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    }

    void writeBytes (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }
} // namespace

TEST (BoundedFileReader, XmlNestingIsBoundedWithoutRecursing)
{
    EXPECT_NE (BoundedFileReader::parseXml (nestedXml (64)), nullptr);
    EXPECT_EQ (BoundedFileReader::parseXml (nestedXml (65)), nullptr);

    // Deep enough to overflow the parser's stack; refused by one linear scan.
    // The bound is no speed check: a scan quadratic in depth needs some 10^10
    // steps here, a linear one 10^6, so a loaded machine stays far below it.
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ (BoundedFileReader::parseXml (nestedXml (200000)), nullptr);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (60));

    // Siblings and self-closed elements add no depth.
    EXPECT_NE (BoundedFileReader::parseXml ("<r>" + juce::String::repeatedString ("<a/><b></b>", 100000) + "</r>"), nullptr);
}

// What the scan must see through so that it never counts less nesting than
// the parser builds, and what it refuses outright.
TEST (BoundedFileReader, XmlScanFollowsTheParserOrRefuses)
{
    auto const deep = juce::String::repeatedString ("<b>", 100);

    struct Case
    {
        juce::String text;
        bool accepted;
    };

    Case const cases[] = {
        { "<r a=\"x > y\" b='<c>'><k/></r>", true },
        { "<?xml version=\"1.0\"?><?pi <b> ?><!-- <b> --><r><!-- <b><b><b> -->t<![CDATA[<b><b>]]>t &amp; &#65; &#x41; &lt;</r>", true },
        { "<r><?pi x?>text</r>", false }, // the parser would loop for ever
        { "<r/>trailing text the parser never reads", true },
        { "<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\">]><r>&e;</r>", false },
        { "<r>&unknown;</r>", false },
        { "<r a=\"&unknown;\"/>", false },
        { "<r \">" + deep + "\"></r>", false }, // a quote the parser would stop at, then read on
        { "<r a=x/>", false },
        { "<r><!-- never closed", false },
        { "<r>" + deep, false },
        { "< r/>", false },
        { "", false },
        { "plain text", false },
    };

    for (auto const& c : cases)
    {
        EXPECT_EQ (BoundedFileReader::xmlNestsWithin (c.text, 64), c.accepted) << c.text.substring (0, 80);

        if (c.accepted)
        {
            EXPECT_NE (BoundedFileReader::parseXml (c.text), nullptr) << c.text;
        }
    }
}

TEST (BoundedFileReader, JsonNestingIsBounded)
{
    EXPECT_TRUE (BoundedFileReader::parseJson (nestedJson (64)).has_value());
    EXPECT_FALSE (BoundedFileReader::parseJson (nestedJson (65)).has_value());
    EXPECT_FALSE (BoundedFileReader::parseJson (nestedJson (1000000)).has_value());
    EXPECT_FALSE (BoundedFileReader::parseJson ("{\"a\": " + nestedJson (100) + "}").has_value());

    // Brackets inside strings are text, escaped quotes included.
    auto const inString = "{\"a\": \"" + juce::String::repeatedString ("[{\\\"", 1000) + "\"}";
    auto const parsed = BoundedFileReader::parseJson (inString);
    ASSERT_TRUE (parsed.has_value());
    EXPECT_TRUE (parsed->getProperty ("a", {}).toString().startsWith ("[{\""));

    // Single-quoted strings are never written by the console: refused.
    EXPECT_FALSE (BoundedFileReader::parseJson ("['\"', " + nestedJson (10) + "]").has_value());
    EXPECT_FALSE (BoundedFileReader::parseJson ("not json").has_value());
}

TEST (BoundedFileReader, OnlyStrictUtf8WithinTheSizeIsText)
{
    OkariTest::TempFolder folder;
    juce::File const file ((folder / "prefs.xml").string());
    juce::String text;

    EXPECT_EQ (BoundedFileReader::readText (file, 100, text), Status::missing);
    EXPECT_EQ (BoundedFileReader::readText (juce::File (folder.get().string()), 100, text), Status::missing);

    struct Case
    {
        std::string bytes;
        Status status;
    };

    Case const cases[] = {
        { "caf\xc3\xa9 \xf0\x9f\x8e\xb5", Status::read },
        { "\xef\xbb\xbf<r/>", Status::read }, // byte-order mark
        { std::string (100, 'x'), Status::read },
        { std::string (101, 'x'), Status::unreadable },
        { "\xc0\x80", Status::unreadable },         // overlong
        { "\xe0\x80\xaf", Status::unreadable },     // overlong
        { "\xed\xa0\x80", Status::unreadable },     // surrogate
        { "\xf4\x90\x80\x80", Status::unreadable }, // past U+10FFFF
        { "\xff", Status::unreadable },
        { "ab\xc3", Status::unreadable }, // cut inside a character
        { std::string ("a\0b", 3), Status::unreadable },
    };

    for (auto const& c : cases)
    {
        writeBytes (file, c.bytes);
        EXPECT_EQ (BoundedFileReader::readText (file, 100, text), c.status) << c.bytes;
    }

    writeBytes (file, "caf\xc3\xa9");
    ASSERT_EQ (BoundedFileReader::readText (file, 100, text), Status::read);
    EXPECT_EQ (text, juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
}

TEST (BoundedFileReader, SetAsideKeepsTheLatestUnreadableFile)
{
    OkariTest::TempFolder folder;
    juce::File const file ((folder / "preferences.xml").string());

    ASSERT_TRUE (file.replaceWithText ("first"));
    auto const kept = BoundedFileReader::setAside (file);
    EXPECT_EQ (kept.getFileName(), "preferences.xml.unreadable");
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (file.replaceWithText ("second"));
    EXPECT_EQ (BoundedFileReader::setAside (file), kept);
    EXPECT_EQ (kept.loadFileAsString(), "second");
    EXPECT_EQ (BoundedFileReader::setAside (file), juce::File()); // nothing left to keep
}
