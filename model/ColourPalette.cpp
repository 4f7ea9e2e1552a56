/*
 * Builds, edits, searches and converts a list of named colours. Lookups go through
 * findPaletteColour, so one case-blind comparison decides what counts as the same name. The
 * built-in list and entries read from the exchange form both enter through addPaletteColour, which
 * keeps empty and repeated names out. In the exchange form a colour travels as hexadecimal text,
 * written by colourToPaletteHex and read by colourFromPaletteHex.
 */
#include "model/ColourPalette.h"

namespace Okari
{
    std::vector<PaletteColour> createDefaultColourPalette()
    {
        struct Entry
        {
            const char* name;
            juce::uint32 argb;
        };

        // The top byte is the alpha, ff throughout, so the built-in colours are opaque.
        static constexpr Entry defaults[] = {
            { "Red", 0xffe74c3c },
            { "Orange", 0xffe67e22 },
            { "Yellow", 0xfff1c40f },
            { "Green", 0xff2ecc71 },
            { "Cyan", 0xff1abc9c },
            { "Blue", 0xff3498db },
            { "Purple", 0xff9b59b6 },
            { "Pink", 0xffe91e8c },
            { "Dark Red", 0xffc0392b },
            { "Dark Orange", 0xffd35400 },
            { "Dark Yellow", 0xfff39c12 },
            { "Dark Green", 0xff27ae60 },
            { "Dark Cyan", 0xff16a085 },
            { "Dark Blue", 0xff2980b9 },
            { "Dark Purple", 0xff8e44ad },
            { "Gray", 0xff95a5a6 },
            { "Dark Gray", 0xff7f8c8d },
        };

        std::vector<PaletteColour> palette;
        palette.reserve (std::size (defaults));

        // The result of the add is ignored, so a table row repeating an earlier name, even in
        // other letter case, would silently go missing.
        for (auto const& entry : defaults)
            addPaletteColour (palette, entry.name, juce::Colour (entry.argb));

        return palette;
    }

    void resetPaletteToDefaults (std::vector<PaletteColour>& palette)
    {
        palette = createDefaultColourPalette();
    }

    int findPaletteColour (const std::vector<PaletteColour>& palette, const juce::String& name)
    {
        for (size_t i = 0; i < palette.size(); ++i)
            if (palette[i].name.equalsIgnoreCase (name))
                return (int)i;

        return -1;
    }

    bool containsPaletteColour (const std::vector<PaletteColour>& palette, const juce::String& name)
    {
        return findPaletteColour (palette, name) >= 0;
    }

    bool addPaletteColour (std::vector<PaletteColour>& palette, const juce::String& name, juce::Colour colour)
    {
        if (name.isEmpty() || containsPaletteColour (palette, name))
            return false;

        palette.push_back ({ name, colour });
        return true;
    }

    bool updatePaletteColour (std::vector<PaletteColour>& palette, const juce::String& oldName,
                              const juce::String& newName, juce::Colour colour)
    {
        auto const index = findPaletteColour (palette, oldName);

        // The -1 has to be turned away before the cast to size_t below, where it would become a
        // huge index.
        if (index < 0)
            return false;

        // A nameless entry would be dropped by the next palette read.
        if (newName.isEmpty())
            return false;

        // The search also finds the entry itself, so a change of letter case
        // alone is refused.
        if (newName != oldName && containsPaletteColour (palette, newName))
            return false;

        // Overwriting in place keeps the entry's position in the list.
        palette[(size_t)index] = { newName, colour };
        return true;
    }

    bool removePaletteColour (std::vector<PaletteColour>& palette, const juce::String& name)
    {
        auto const index = findPaletteColour (palette, name);

        if (index < 0)
            return false;

        // Later entries move down by one, so positions found before the removal no longer hold for
        // them.
        palette.erase (palette.begin() + index);
        return true;
    }

    juce::String colourToPaletteHex (juce::Colour colour)
    {
        return juce::String::toHexString ((int)colour.getARGB());
    }

    juce::Colour colourFromPaletteHex (const juce::String& text)
    {
        // Characters that are not hexadecimal digits are passed over, so "#ff3498db" reads like
        // "ff3498db". Six digits leave the alpha at zero: "3498db" gives a fully transparent
        // colour.
        return juce::Colour ((juce::uint32)text.getHexValue32());
    }

    juce::var colourPaletteToVar (const std::vector<PaletteColour>& palette)
    {
        juce::Array<juce::var> entries;

        for (auto const& entry : palette)
        {
            auto object = std::make_unique<juce::DynamicObject>();
            object->setProperty ("name", entry.name);
            object->setProperty ("colour", colourToPaletteHex (entry.colour));
            // The var takes over the reference-counted object, hence the release from the
            // unique_ptr.
            entries.add (juce::var (object.release()));
        }

        return entries;
    }

    int colourPaletteFromVar (std::vector<PaletteColour>& palette, const juce::var& source)
    {
        // Cleared before the source is looked at, so a source that is no array leaves an empty
        // palette and returns 0.
        palette.clear();

        auto const* entries = source.getArray();

        if (entries == nullptr)
            return 0;

        int dropped = 0;

        for (auto const& element : *entries)
        {
            auto* object = element.getDynamicObject();

            if (object == nullptr)
                continue;

            auto const name = object->getProperty ("name").toString();
            auto const colourText = object->getProperty ("colour").toString();

            if (name.isEmpty() || colourText.isEmpty())
                continue;

            // The limit is tested before the name. With 258 distinct usable elements, 256 are
            // stored and 2 is returned. Once the palette is full a repeated name counts as dropped
            // too, while below the limit addPaletteColour refuses it uncounted.
            if (palette.size() >= maxPaletteEntries)
                ++dropped;
            else
                addPaletteColour (palette, name, colourFromPaletteHex (colourText));
        }

        return dropped;
    }
} // namespace Okari
