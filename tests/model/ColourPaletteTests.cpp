/*
 * Pins down the rules of a colour palette, a plain vector of named colours edited through free
 * functions. Names are compared without regard to case, entries keep their order, and refused
 * edits must leave the palette as it was. The later tests take the palette through its juce::var
 * form and back, including malformed input. Several checks rely on the positions of the default
 * colours.
 */
#include "model/ColourPalette.h"

#include <gtest/gtest.h>

using namespace Okari;

namespace
{
    // A void argument leaves its property out altogether, so a test can tell a missing name or
    // colour from an empty one.
    juce::var entry (const juce::var& name, const juce::var& colour)
    {
        auto object = std::make_unique<juce::DynamicObject>();

        if (! name.isVoid())
            object->setProperty ("name", name);

        if (! colour.isVoid())
            object->setProperty ("colour", colour);

        // The var takes over the object by reference counting, so the unique_ptr must let go of it
        // here or it would be deleted twice.
        return juce::var (object.release());
    }

    juce::var array (std::initializer_list<juce::var> elements)
    {
        return juce::Array<juce::var> (elements);
    }
} // namespace

TEST (ColourPalette, DefaultsAreSeventeenOpaqueColoursInOrder)
{
    auto const palette = createDefaultColourPalette();

    ASSERT_EQ (palette.size(), 17u);
    EXPECT_EQ (palette.front().name, "Red");
    EXPECT_EQ (palette.front().colour.getARGB(), 0xffe74c3cu);
    EXPECT_EQ (palette[7].name, "Pink");
    EXPECT_EQ (palette[7].colour.getARGB(), 0xffe91e8cu);
    EXPECT_EQ (palette[13].name, "Dark Blue");
    EXPECT_EQ (palette[13].colour.getARGB(), 0xff2980b9u);
    EXPECT_EQ (palette.back().name, "Dark Gray");
    EXPECT_EQ (palette.back().colour.getARGB(), 0xff7f8c8du);

    for (auto const& colour : palette)
        EXPECT_TRUE (colour.colour.isOpaque()) << colour.name;

    // Seventeen entries put the last one at index 16; a name not in the palette gives -1.
    EXPECT_EQ (findPaletteColour (palette, "dark gray"), 16);
    EXPECT_EQ (findPaletteColour (palette, "Magenta"), -1);
    EXPECT_TRUE (containsPaletteColour (palette, "BLUE"));
}

// "green" clashes with the default "Green". Both refusals must leave the size at 17 before "Teal"
// is appended at the end.
TEST (ColourPalette, AddRefusesEmptyAndCaseInsensitiveDuplicates)
{
    auto palette = createDefaultColourPalette();

    EXPECT_FALSE (addPaletteColour (palette, "green", juce::Colours::white));
    EXPECT_FALSE (addPaletteColour (palette, "", juce::Colours::white));
    EXPECT_EQ (palette.size(), 17u);

    EXPECT_TRUE (addPaletteColour (palette, "Teal", juce::Colour (0xff008080)));
    ASSERT_EQ (palette.size(), 18u);
    EXPECT_EQ (palette.back().name, "Teal");
}

TEST (ColourPalette, UpdateRules)
{
    struct Case
    {
        const char* oldName;
        const char* newName;
        bool accepted;
    };

    for (auto const& c : { Case{ "Blue", "BLUE", false },  // case-only rename finds the entry itself
                           Case{ "Blue", "Green", false }, // taken by another entry
                           Case{ "Blue", "", false },      // a nameless entry would be lost on the next read
                           Case{ "Magenta", "Pink2", false },
                           Case{ "Blue", "Blue", true }, // same name: recolour only
                           Case{ "blue", "Sky", true } })
    {
        auto palette = createDefaultColourPalette();
        // A full copy, so a refused update can be shown to have changed no name and no colour.
        auto const before = palette;
        auto const newColour = juce::Colour (0xff102030);

        EXPECT_EQ (updatePaletteColour (palette, c.oldName, c.newName, newColour), c.accepted) << c.oldName << " -> " << c.newName;

        if (c.accepted)
        {
            // Both accepted cases start from the entry at index 5, one of them spelled "blue".
            // Renaming it to "Sky" must not move it.
            EXPECT_EQ (palette[5].name, c.newName);
            EXPECT_EQ (palette[5].colour, newColour);
        }
        else
        {
            for (size_t i = 0; i < before.size(); ++i)
                EXPECT_TRUE (palette[i].name == before[i].name && palette[i].colour == before[i].colour);
        }
    }
}

// "Yellow" starts at index 2, so removing it moves "Green" there while "Orange" stays at 1. The
// second removal finds nothing and reports false.
TEST (ColourPalette, RemoveKeepsOrderAndResetRestoresDefaults)
{
    auto palette = createDefaultColourPalette();

    EXPECT_TRUE (removePaletteColour (palette, "yellow"));
    EXPECT_FALSE (removePaletteColour (palette, "yellow"));
    ASSERT_EQ (palette.size(), 16u);
    EXPECT_EQ (palette[1].name, "Orange");
    EXPECT_EQ (palette[2].name, "Green");

    resetPaletteToDefaults (palette);
    EXPECT_EQ (palette.size(), 17u);
    EXPECT_EQ (palette[2].name, "Yellow");
}

TEST (ColourPalette, VarRoundTripAndExchangeForm)
{
    auto const palette = createDefaultColourPalette();
    auto const exchanged = colourPaletteToVar (palette);

    ASSERT_TRUE (exchanged.isArray());
    ASSERT_EQ (exchanged.size(), 17);
    EXPECT_EQ (juce::JSON::toString (exchanged[0], true), R"({"name": "Red", "colour": "ffe74c3c"})");

    // The stale entry shows that reading replaces the palette's content instead of adding to it.
    std::vector<PaletteColour> readBack{ { "Stale", juce::Colours::black } };
    colourPaletteFromVar (readBack, exchanged);

    ASSERT_EQ (readBack.size(), palette.size());
    for (size_t i = 0; i < palette.size(); ++i)
    {
        EXPECT_EQ (readBack[i].name, palette[i].name);
        EXPECT_EQ (readBack[i].colour, palette[i].colour);
    }

    // Colours are written as hex without leading zeros, so a fully transparent black becomes "0"
    // and not eight digits.
    auto const transparent = colourPaletteToVar ({ { "None", juce::Colour (0u) } });
    EXPECT_EQ (transparent[0]["colour"].toString(), "0");
}

// Of eight entries four survive. Dropped are "red", which repeats "Red" in another case, the bare
// number, the entry without a colour and the one with an empty name.
TEST (ColourPalette, FromVarSkipsBadEntriesAndKeepsFirstOfDuplicates)
{
    std::vector<PaletteColour> palette;

    colourPaletteFromVar (palette, array ({ entry ("Red", "FFE74C3C"),
                                            entry ("red", "ff000000"),
                                            juce::var (42),
                                            entry ("NoColour", juce::var()),
                                            entry ("", "ff00ff00"),
                                            entry ("Hash", "#ff2ecc71"),
                                            entry ("Clear", "0"),
                                            entry ("Long", "12345678abcdef01") }));

    ASSERT_EQ (palette.size(), 4u);
    EXPECT_EQ (palette[0].name, "Red");
    EXPECT_EQ (palette[0].colour.getARGB(), 0xffe74c3cu);
    EXPECT_EQ (palette[1].name, "Hash");
    EXPECT_EQ (palette[1].colour.getARGB(), 0xff2ecc71u);
    EXPECT_EQ (palette[2].colour.getARGB(), 0u);
    // Of sixteen hex digits the last eight count: 12345678abcdef01 is read as abcdef01. A leading
    // "#", as in the entry before, is skipped.
    EXPECT_EQ (palette[3].colour.getARGB(), 0xabcdef01u);

    // Input that isn't an array still clears the palette, so the four entries read above must be
    // gone.
    colourPaletteFromVar (palette, juce::var ("not an array"));
    EXPECT_TRUE (palette.empty());
}
