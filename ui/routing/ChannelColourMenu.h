#pragma once

#include "model/ColourPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

/**
    What the hardware and DAW channel panels share about channel colours: the
    row menu (built apart from its result handler so it can be inspected),
    the reading of its result, the custom colour dialog, the text form of a
    colour in the live tree and the lookup of a channel's node by its index.
*/
class ChannelColourMenu
{
public:
    static constexpr int customColourId = 50;
    static constexpr int clearColourId = 51;
    static constexpr int firstPaletteId = 100;
    /** Palette ids stay below 100 + this, clear of other menus' id ranges. */
    static constexpr int maxPaletteEntries = 256;

    enum class Action
    {
        none,
        custom,
        clear,
        palette
    };

    struct Choice
    {
        Action action = Action::none;
        juce::Colour colour;
    };

    /** One item, "Set Colour", opening the palette entries (each drawn in its
        colour), "Custom Colour..." and "Clear Colour". */
    static juce::PopupMenu build (const std::vector<Okari::PaletteColour>& palette);

    /** What a menu result means for the palette the menu was built from. */
    static Choice interpret (int result, const std::vector<Okari::PaletteColour>& palette);

    /** Shows the menu for the palette at the click's screen position and
        hands the result over once the menu closes (0 when dismissed). */
    static void show (const juce::MouseEvent& event, const std::vector<Okari::PaletteColour>& palette,
                      std::function<void (int result)> onResult);

    /** Opens the custom colour dialog without blocking; onChosen runs on "OK". */
    static juce::DialogWindow* launchDialog (const juce::String& title, juce::Colour initial, juce::Colour background,
                                             std::function<void (juce::Colour)> onChosen);

    /** Lower-case hexadecimal ARGB without leading zeros (0x00123456 gives "123456"). */
    static juce::String toText (juce::Colour colour);

    /** The colour a stored text names; the all-zero colour for the empty text. */
    static juce::Colour fromText (const juce::String& text);

    /** The first child of that type whose "index" is the given one, or an invalid tree. */
    static juce::ValueTree findChannelNode (const juce::ValueTree& list, const juce::Identifier& type, int index);

    /** The colour the dialog starts at: the lowest selected row's, else cornflower blue. */
    static juce::Colour initialColour (const juce::ValueTree& list, const juce::Identifier& type, const juce::Identifier& property,
                                       const std::set<int>& rows);

    /** Sets the property of every listed row's node directly (no undo). */
    static void writeColour (const juce::ValueTree& list, const juce::Identifier& type, const juce::Identifier& property,
                             const std::set<int>& rows, const juce::String& text);
};
