/*
 * Builds the channel colour menu, translates its result ids into actions, opens the custom colour
 * dialog and keeps channel colours as hex text in a ValueTree. build and interpret mirror each
 * other and need the same palette to agree on the ids. Reading and writing both go through
 * findChannelNode, which matches nodes by type and stored index, and empty text stands for no
 * colour.
 */
#include "ui/routing/ChannelColourMenu.h"

#include "model/SessionIdentifiers.h"
#include "ui/routing/ChannelColourPicker.h"

#include <algorithm>

juce::PopupMenu ChannelColourMenu::build (const std::vector<Okari::PaletteColour>& palette)
{
    juce::PopupMenu colours;
    // interpret applies the same cap, so entries beyond it neither appear nor can be chosen.
    const int entries = std::min ((int)palette.size(), maxPaletteEntries);

    for (int k = 0; k < entries; ++k)
        colours.addColouredItem (firstPaletteId + k, palette[(size_t)k].name, palette[(size_t)k].colour);

    if (colours.getNumItems() > 0)
        colours.addSeparator();

    colours.addItem (customColourId, "Custom Colour...");
    colours.addSeparator();
    colours.addItem (clearColourId, "Clear Colour");

    juce::PopupMenu menu;
    menu.addSubMenu ("Set Colour", colours);
    return menu;
}

// Undoes the numbering in build: firstPaletteId + 2 gives the colour of palette entry 2. An id
// that matches nothing, such as the 0 JUCE reports for a dismissed menu, yields a default Choice.
ChannelColourMenu::Choice ChannelColourMenu::interpret (int result, const std::vector<Okari::PaletteColour>& palette)
{
    if (result == customColourId)
        return { Action::custom, {} };

    if (result == clearColourId)
        return { Action::clear, {} };

    const int entries = std::min ((int)palette.size(), maxPaletteEntries);

    if (result >= firstPaletteId && result < firstPaletteId + entries)
        return { Action::palette, palette[(size_t)(result - firstPaletteId)].colour };

    return {};
}

void ChannelColourMenu::show (const juce::MouseEvent& event, const std::vector<Okari::PaletteColour>& palette,
                              std::function<void (int result)> onResult)
{
    auto menu = build (palette);
    const auto at = event.getScreenPosition();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }), std::move (onResult));
}

juce::DialogWindow* ChannelColourMenu::launchDialog (const juce::String& title, juce::Colour initial, juce::Colour background,
                                                     std::function<void (juce::Colour)> onChosen)
{
    auto picker = std::make_unique<ChannelColourPicker> (std::move (onChosen));
    // Set without notification, so that presetting the colour does not send a change message as if
    // the user had moved the selector.
    picker->selector.setCurrentColour (initial, juce::dontSendNotification);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    // The dialog takes over the picker here, hence release. launchAsync returns at once, and the
    // window deletes itself when dismissed, so callers must not delete it.
    options.content.setOwned (picker.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr;
    return options.launchAsync();
}

juce::String ChannelColourMenu::toText (juce::Colour colour)
{
    // The text is ARGB with alpha first, so 0xff6495ed becomes "ff6495ed". Widening the unsigned
    // value keeps a high alpha from turning into a sign. A fully transparent colour gives "0", not
    // empty text.
    return juce::String::toHexString ((juce::int64)colour.getARGB());
}

juce::Colour ChannelColourMenu::fromText (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    return juce::Colour ((juce::uint32)text.getHexValue32());
}

namespace
{
    /** A node's channel index; -1 when it is missing or not a number. */
    int channelIndexOf (const juce::ValueTree& node)
    {
        const auto& value = node[Okari::IDs::index];

        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return (int)value;

        // An index may be stored as text, as it is in trees read from XML. " 7 " counts as 7,
        // while "3a" and a missing index give -1; plain integer conversion would turn them into 3
        // and 0 and match the wrong channel.
        const auto text = value.toString().trim();

        const auto digits = text.substring (text.startsWithChar ('-') ? 1 : 0);

        if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
            return -1;

        return text.getIntValue();
    }
} // namespace

// The first match wins when an index occurs twice. A ValueTree refers to shared data, so a
// property set on the returned node changes the list's own child.
juce::ValueTree ChannelColourMenu::findChannelNode (const juce::ValueTree& list, const juce::Identifier& type, int index)
{
    for (const auto& child : list)
        if (child.hasType (type) && channelIndexOf (child) == index)
            return child;

    return {};
}

juce::Colour ChannelColourMenu::initialColour (const juce::ValueTree& list, const juce::Identifier& type,
                                               const juce::Identifier& property, const std::set<int>& rows)
{
    if (! rows.empty())
    {
        // A std::set is ordered, so begin is the lowest selected row. If it has no node or no
        // colour, the fixed colour below is used, even when other selected rows are coloured.
        const auto text = findChannelNode (list, type, *rows.begin())[property].toString();

        if (text.isNotEmpty())
            return fromText (text);
    }

    return juce::Colour (0xff6495ed);
}

void ChannelColourMenu::writeColour (const juce::ValueTree& list, const juce::Identifier& type, const juce::Identifier& property,
                                     const std::set<int>& rows, const juce::String& text)
{
    for (const int row : rows)
    {
        auto node = findChannelNode (list, type, row);

        // Rows without a node are skipped and no node is created for them. The null undo manager
        // means that the change cannot be undone through one.
        if (node.isValid())
            node.setProperty (property, text, nullptr);
    }
}
