/*
 * Checks the decibel text of a strip's gain in both directions, value to shown text and typed text
 * to value, with one table of cases each.
 */
#include "ui/mixer/StripGainText.h"

#include <gtest/gtest.h>

namespace StripGainTextTests
{
    TEST (StripGainText, ShownTexts)
    {
        struct Case
        {
            float db;
            const char* text;
        };

        // -60 already shows as -inf while -59.9 keeps its digits, and -0.04 must round to 0.0
        // without a minus sign.
        const Case cases[] = { { -60.0f, "-inf" }, { -75.0f, "-inf" }, { -0.04f, "0.0" }, { 0.04f, "0.0" }, { 0.0f, "0.0" }, { -3.5f, "-3.5" }, { 6.0f, "6.0" }, { -59.9f, "-59.9" } };

        for (auto& c : cases)
            EXPECT_EQ (StripGainText::format (c.db), juce::String (c.text)) << c.db;
    }

    TEST (StripGainText, TypedTexts)
    {
        struct Case
        {
            const char* typed;
            std::optional<float> expected;
        };

        // Values are clamped to -60..10, so +20 gives 10, while unreadable or empty text gives
        // nullopt rather than 0.
        const Case cases[] = { { "-6 dB", -6.0f }, { "inf", -60.0f }, { "-INF", -60.0f }, { "3 dB", 3.0f }, { " 3db ", 3.0f }, { "+20", 10.0f }, { "+25", 10.0f }, { "-80", -60.0f }, { "abc", std::nullopt }, { "", std::nullopt } };

        for (auto& c : cases)
            EXPECT_EQ (StripGainText::parse (c.typed), c.expected) << c.typed;
    }
} // namespace StripGainTextTests
