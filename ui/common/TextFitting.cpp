/*
 * Shortens text until it fits a pixel width. fitTextToWidth tries character budgets from the full
 * length downwards, abbreviateToBudget drops characters in a fixed order of preference for each
 * budget, and measureTextWidth judges the outcome. classifyWord marks each word's characters
 * before any removal starts. Finished fits go into a map shared by all callers; cacheLock guards
 * its lookups and insertions but is not held while measuring.
 */
#include "ui/common/TextFitting.h"

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace
{
    bool isSeparator (juce::juce_wchar c)
    {
        return c == ' ' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '|';
    }

    bool isVowel (juce::juce_wchar c)
    {
        const auto lower = juce::CharacterFunctions::toLowerCase (c);
        return lower == 'a' || lower == 'e' || lower == 'i' || lower == 'o' || lower == 'u';
    }

    struct Flags
    {
        bool isProtected = false;
        bool droppableZero = false;
        bool removed = false;
    };

    void classifyWord (const std::vector<juce::juce_wchar>& chars, std::vector<Flags>& flags, size_t begin, size_t end)
    {
        bool allDigits = true;
        bool anyAlpha = false;
        bool anyLower = false;

        for (auto i = begin; i < end; ++i)
        {
            allDigits = allDigits && juce::CharacterFunctions::isDigit (chars[i]);
            anyAlpha = anyAlpha || juce::CharacterFunctions::isLetter (chars[i]);
            anyLower = anyLower || juce::CharacterFunctions::isLowerCase (chars[i]);
        }

        if (allDigits)
        {
            auto i = begin;

            // The last digit is never marked, so 007 can lose two zeros and 000 still keeps one.
            while (i + 1 < end && chars[i] == '0')
                flags[i++].droppableZero = true;

            flags[i].isProtected = true;
        }
        else if (anyAlpha && ! anyLower)
        {
            // A word with letters but no lower case, such as FX2, stays whole through every
            // removal pass.
            for (auto i = begin; i < end; ++i)
                flags[i].isProtected = true;
        }
        else
        {
            flags[begin].isProtected = true;
        }
    }

    struct CacheKey
    {
        juce::String text;
        float width;
        float fontHeight;
        juce::String typefaceName;
        int styleFlags;

        bool operator<(const CacheKey& other) const
        {
            return std::tie (text, width, fontHeight, typefaceName, styleFlags)
                   < std::tie (other.text, other.width, other.fontHeight, other.typefaceName, other.styleFlags);
        }
    };

    // Bounded so that a long session of renames cannot grow it without limit.
    constexpr size_t maxCachedFits = 1024;

    std::mutex cacheLock;
    // Callers must hold cacheLock for as long as they use the returned reference.
    std::map<CacheKey, juce::String>& fitCache()
    {
        static std::map<CacheKey, juce::String> cache;
        return cache;
    }
} // namespace

float measureTextWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The -1 takes in every glyph and true counts whitespace, so trailing spaces add to the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

juce::String abbreviateToBudget (const juce::String& text, int budget)
{
    if (budget <= 0)
        return {};

    if (text.length() <= budget)
        return text;

    std::vector<juce::juce_wchar> chars;

    for (auto c : text)
        chars.push_back (c);

    std::vector<Flags> flags (chars.size());

    for (size_t i = 0; i < chars.size();)
    {
        if (isSeparator (chars[i]))
        {
            ++i;
            continue;
        }

        auto end = i;

        while (end < chars.size() && ! isSeparator (chars[end]))
            ++end;

        classifyWord (chars, flags, i, end);
        i = end;
    }

    auto remaining = (int)chars.size();

    const auto removePass = [&] (auto shouldRemove)
    {
        // Going from the right keeps the start of the text longest. The budget is checked before
        // each removal, so a pass stops exactly on it and later passes change nothing.
        for (auto i = (int)chars.size(); --i >= 0;)
        {
            if (remaining <= budget)
                return;

            if (! flags[(size_t)i].removed && shouldRemove ((size_t)i))
            {
                flags[(size_t)i].removed = true;
                --remaining;
            }
        }
    };

    // At budget 4, "Kick Drum" loses its vowels (Kck Drm), then the space, then m and r, leaving
    // KckD.
    removePass ([&] (size_t i)
                { return flags[i].droppableZero; });
    removePass ([&] (size_t i)
                { return ! flags[i].isProtected && isVowel (chars[i]); });
    removePass ([&] (size_t i)
                { return isSeparator (chars[i]); });
    removePass ([&] (size_t i)
                { return ! flags[i].isProtected && ! isSeparator (chars[i]); });

    juce::String result;

    for (size_t i = 0; i < chars.size(); ++i)
        if (! flags[i].removed)
            result << juce::String::charToString (chars[i]);

    // Protected characters outlast all four passes: ABCDEF at budget 4 still has six here and is
    // cut to ABCD.
    return result.substring (0, budget);
}

juce::String fitTextToWidth (const juce::String& text, float width, const juce::Font& font)
{
    if (text.isEmpty())
        return text;

    CacheKey key{ text, width, font.getHeight(), font.getTypefaceName(), font.getStyleFlags() };

    {
        // Released before the slow measuring, so two threads may work out the same fit; the later
        // emplace then leaves the first entry in place.
        const std::lock_guard<std::mutex> lock (cacheLock);
        const auto found = fitCache().find (key);

        if (found != fitCache().end())
            return found->second;
    }

    auto result = text;

    if (width < measureTextWidth (font, text))
    {
        // If even one character is too wide, the loop runs out and that character is returned
        // although it exceeds the width.
        for (auto budget = text.length(); budget >= 1; --budget)
        {
            result = abbreviateToBudget (text, budget);

            if (measureTextWidth (font, result) <= width)
                break;
        }
    }

    const std::lock_guard<std::mutex> lock (cacheLock);

    // A full cache is emptied outright; dropped fits are simply worked out again when next asked
    // for.
    if (fitCache().size() >= maxCachedFits)
        fitCache().clear();

    fitCache().emplace (std::move (key), result);
    return result;
}
