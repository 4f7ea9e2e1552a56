#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace Okari
{
    /** One named colour of the user's palette. Names are unique within a
        palette when letter case is ignored. */
    struct PaletteColour
    {
        juce::String name;
        juce::Colour colour;
    };

    /** No palette holds more entries, wherever it was read from, so a
        hostile file cannot grow menus and lists without bound. */
    constexpr size_t maxPaletteEntries = 256;

    /** The seventeen built-in colours, "Red" first and "Dark Gray" last. */
    std::vector<PaletteColour> createDefaultColourPalette();

    void resetPaletteToDefaults (std::vector<PaletteColour>& palette);

    /** Position of the first entry with this name (ignoring case), or -1. */
    int findPaletteColour (const std::vector<PaletteColour>& palette, const juce::String& name);
    bool containsPaletteColour (const std::vector<PaletteColour>& palette, const juce::String& name);

    /** Appends the entry unless the name is empty or already taken. */
    bool addPaletteColour (std::vector<PaletteColour>& palette, const juce::String& name, juce::Colour colour);

    /** Renames and recolours one entry. Refuses a missing old name, an empty
        new name and a new name that another entry (or, for a change of letter
        case only, the entry itself) already has. */
    bool updatePaletteColour (std::vector<PaletteColour>& palette, const juce::String& oldName,
                              const juce::String& newName, juce::Colour colour);

    bool removePaletteColour (std::vector<PaletteColour>& palette, const juce::String& name);

    /** The exchange form: an array of objects { "name", "colour" }, the
        colour as lower-case hexadecimal ARGB without leading zeros. */
    juce::var colourPaletteToVar (const std::vector<PaletteColour>& palette);

    /** Replaces the palette's content from the exchange form; elements that
        are not objects, or lack a name or a colour, are skipped, and later
        duplicates of a name are dropped. Entries past maxPaletteEntries are
        dropped too; returns how many were. */
    int colourPaletteFromVar (std::vector<PaletteColour>& palette, const juce::var& source);

    /** ARGB as lower-case hexadecimal without leading zeros ("0" for 0). */
    juce::String colourToPaletteHex (juce::Colour colour);

    /** Hexadecimal digits anywhere in the text, either case; the last eight
        decide. */
    juce::Colour colourFromPaletteHex (const juce::String& text);
} // namespace Okari
