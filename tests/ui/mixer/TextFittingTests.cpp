/*
 * Checks how names are shortened, from a character budget through a pixel width to the painted
 * label. abbreviateToBudget works on a number of characters, fitTextToWidth picks the longest such
 * abbreviation whose measured width fits the font, and FittedNameLabel draws that result while its
 * tooltip keeps the full name. The later tests use the earlier functions to work out what they
 * expect.
 */
#include "support/GuiTestSupport.h"

#include "ui/mixer/FittedNameLabel.h"
#include "ui/common/TextFitting.h"

#include <gtest/gtest.h>

namespace TextFittingTests
{
    // Shortening goes no further than the budget demands. "Vocals Left" at 8 drops vowels but
    // keeps the space, as "Vcls Lft" is exactly 8 characters; at 6 the space goes too and the
    // second word shrinks to "Lf". Numbers lose leading zeros before their last digits, so
    // "Channel 007" ends in 7. A budget of zero or less gives an empty string.
    TEST (TextFitting, AbbreviationTable)
    {
        const struct
        {
            const char* text;
            int budget;
            const char* expected;
        } cases[] = {
            { "Vocals Left", 6, "VclsLf" },
            { "Vocals Left", 8, "Vcls Lft" },
            { "Kick In 01", 5, "KckI1" },
            { "USB Input 3", 6, "USBIn3" },
            { "HW In 12", 4, "HWI1" },
            { "Overheads", 4, "Ovrh" },
            { "Channel 007", 6, "Chnnl7" },
            { "ABCDEF", 4, "ABCD" },
            { "Vocals Left", 0, "" },
            { "Vocals Left", -3, "" },
            { "a-b_c|d", 7, "a-b_c|d" },
            { "Bass DI", 20, "Bass DI" },
            { "", 3, "" },
            { "Room 000", 5, "Rom 0" }, // an all-zero number keeps its last digit
            { "Room 000", 2, "R0" },
            { "Overheads", 1, "O" },
            { "Gtr / Amp", 5, "GtrAm" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (abbreviateToBudget (juce::CharPointer_UTF8 (c.text), c.budget), juce::String (juce::CharPointer_UTF8 (c.expected)))
                << c.text << " / " << c.budget;
    }

    TEST (TextFitting, CountsCharactersNotBytes)
    {
        // The a-umlaut takes two bytes in UTF-8, so this name has 12 characters but 13 bytes.
        // Counting bytes would shorten it at budget 12.
        const auto text = juce::String (juce::CharPointer_UTF8 ("S\xc3\xa4nger Links"));
        EXPECT_EQ (abbreviateToBudget (text, 12), text);
        EXPECT_EQ (abbreviateToBudget (text, 6), juce::String (juce::CharPointer_UTF8 ("S\xc3\xa4ngrL")));
    }

    TEST (TextFitting, FitsWidthsAndNeverReturnsEmpty)
    {
        const juce::Font font (12.0f, juce::Font::plain);
        const juce::String name ("Vocals Left");
        const auto full = measureTextWidth (font, name);

        EXPECT_GT (full, 0.0f);
        EXPECT_GT (measureTextWidth (font, "a b"), measureTextWidth (font, "ab")) << "whitespace counts";
        // A width exactly equal to the text's own is still enough; the comparison must include the
        // limit.
        EXPECT_EQ (fitTextToWidth (name, full, font), name);
        EXPECT_EQ (fitTextToWidth (name, full + 100.0f, font), name);
        // Empty input is the one case here where an empty result is right.
        EXPECT_EQ (fitTextToWidth ({}, 1.0f, font), juce::String());

        // Even zero and negative widths must leave one character, which may then be wider than
        // asked. A longer result has to fit.
        for (const auto width : { 1.0f, 0.0f, -5.0f, 10.0f })
        {
            const auto fitted = fitTextToWidth (name, width, font);
            EXPECT_FALSE (fitted.isEmpty()) << width;
            EXPECT_TRUE (fitted.length() == 1 || measureTextWidth (font, fitted) <= width) << width;
        }

        // Each shorter width gives the longest abbreviation that fits.
        const auto narrower = fitTextToWidth (name, full - 1.0f, font);
        EXPECT_LT (measureTextWidth (font, narrower), full);
        EXPECT_EQ (narrower, abbreviateToBudget (name, narrower.length()));
        // One more character of budget must already be too wide, which proves that the search did
        // not stop too early.
        EXPECT_GT (measureTextWidth (font, abbreviateToBudget (name, narrower.length() + 1)), full - 1.0f);

        // Cached results follow the font height.
        const juce::Font bigger (24.0f, juce::Font::plain);
        EXPECT_EQ (fitTextToWidth (name, full, bigger), fitTextToWidth (name, full, bigger));
        // The name fitted this same width at height 12. A cache keyed without the height would
        // hand that answer back here.
        EXPECT_NE (fitTextToWidth (name, full, bigger), name);
    }

    TEST (FittedNameLabel, PaintsAnAbbreviationAndKeepsTheFullNameAsTooltip)
    {
        FittedNameLabel label;
        label.setSize (52, 24);
        label.setFont (juce::Font (12.0f, juce::Font::plain));
        // Two pixels at the left and right of 52 leave 48 for the text, the width used for the
        // expected abbreviation below.
        label.setBorderSize ({ 1, 2, 1, 2 });
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff414141));
        label.setColour (juce::Label::textColourId, juce::Colour (0xffe8e8e8));
        label.setColour (juce::Label::outlineColourId, juce::Colour (0x80ffffff));
        label.setText ("Lead Vocals Left", juce::dontSendNotification);

        EXPECT_EQ (label.getTooltip(), "Lead Vocals Left");

        const auto image = OkariTest::snapshot (label);
        EXPECT_TRUE (OkariTest::pixelIs (image, 3, 3, 0xff414141)) << "background";
        // Alpha 0x80 is 128 of 255, so 0x41 (65) rises by about half its distance to 255, to 160
        // or 0xa0. The four points lie at the middle of the left, right, top and bottom edges.
        EXPECT_TRUE (OkariTest::pixelIs (image, 0, 12, 0xffa0a0a0)) << "half-white outline over the background";
        EXPECT_TRUE (OkariTest::pixelIs (image, 51, 12, 0xffa0a0a0));
        EXPECT_TRUE (OkariTest::pixelIs (image, 26, 0, 0xffa0a0a0));
        EXPECT_TRUE (OkariTest::pixelIs (image, 26, 23, 0xffa0a0a0));

        // The text drawn is the fitted abbreviation: compare with it painted directly.
        const auto fitted = fitTextToWidth ("Lead Vocals Left", 48.0f, label.getFont());
        EXPECT_NE (fitted, "Lead Vocals Left");
        juce::Image expected (juce::Image::ARGB, 52, 24, true);
        {
            // The inner scope ends the Graphics object before the image's pixels are read.
            juce::Graphics g (expected);
            g.fillAll (juce::Colour (0xff414141));
            g.setColour (juce::Colour (0xffe8e8e8));
            g.setFont (label.getFont());
            g.drawText (fitted, juce::Rectangle<float> (2.0f, 1.0f, 48.0f, 22.0f), juce::Justification::centred, false);
        }

        int differing = 0;

        // Skips a frame of two pixels, since the outline is drawn in the label but not in the
        // comparison image.
        for (int y = 2; y < 22; ++y)
            for (int x = 2; x < 50; ++x)
                differing += image.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0);

        label.setText ("Bass", juce::dontSendNotification);
        EXPECT_EQ (label.getTooltip(), "Bass");
    }
} // namespace TextFittingTests
