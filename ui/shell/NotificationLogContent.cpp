/*
 * Shows the manager's notification history as a list, with buttons to remove the selected entry or
 * clear everything. The rows are a private copy, rebuilt whole whenever the manager reports a
 * change; removing and clearing go to the manager and don't touch the rows directly. Row painting,
 * the row count and the selection all work from that copy.
 */
#include "ui/shell/NotificationLogContent.h"

#include "ui/shell/NotificationCenter.h"

namespace
{
    const juce::Colour logContentBackground{ 0xff262626 };
    // Dimmer than the titles, yet it reads 4.5:1 on the list and on a selected row.
    const juce::Colour greyText{ 0xffa8a8a8 };
} // namespace

NotificationLogContent::NotificationLogContent (Okari::NotificationManager& m)
    : manager (m)
{
    list.setModel (this);
    list.setRowHeight (46);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff1e1e1e));
    addAndMakeVisible (list);

    removeButton.onClick = [this]
    { removeSelected(); };
    addAndMakeVisible (removeButton);

    clearButton.onClick = [this]
    { manager.clearAll(); };
    addAndMakeVisible (clearButton);

    manager.addListener (this);
    // The first fill, since notifications posted before this view existed are already in the
    // history.
    refresh();
}

NotificationLogContent::~NotificationLogContent()
{
    manager.removeListener (this);
    // Detaches the model so that the list can't call back into a half-destroyed object.
    list.setModel (nullptr);
}

void NotificationLogContent::notificationsChanged()
{
    refresh();
}

void NotificationLogContent::refresh()
{
    auto history = manager.getHistory();
    // Reverses the order the manager returns. Moving the entries is fine because history is a
    // local copy.
    rows.assign (std::make_move_iterator (history.rbegin()), std::make_move_iterator (history.rend()));
    list.updateContent();
    // The text for an empty history is drawn by this component, not the list, so it has to be
    // repainted as well.
    repaint();
}

void NotificationLogContent::removeSelected()
{
    auto const row = list.getSelectedRow (0);

    // Without a selection the row is -1, and nothing happens.
    if (row < 0 || row >= (int)rows.size())
        return;

    // Goes by id, because a row number only has meaning in this reversed copy.
    manager.dismiss (rows[(std::size_t)row].id);
}

int NotificationLogContent::getNumRows()
{
    return (int)rows.size();
}

void NotificationLogContent::deleteKeyPressed (int)
{
    removeSelected();
}

juce::String NotificationLogContent::formatTime (std::int64_t timestampMs)
{
    // The flags leave out the date and give a 12-hour time with seconds.
    return juce::Time (timestampMs).toString (false, true, true, false);
}

void NotificationLogContent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for rows beyond the last one, so the index is checked before use.
    if (row < 0 || row >= (int)rows.size())
        return;

    auto const& n = rows[(std::size_t)row];

    if (selected)
        g.fillAll (juce::Colour (0xff3a3a3a));

    g.setColour (juce::Colour (0x4c000000));
    g.fillRect (0, height - 1, width, 1);

    g.setColour (NotificationCenter::getLevelColour (n.level));
    // In a 46 px row the dot spans y = 18 to 28, centred on the row.
    g.fillEllipse (9.0f, (float)(6 + (height - 22) / 2), 10.0f, 10.0f);

    juce::Rectangle<int> text (28, 6, juce::jmax (0, width - 36), juce::jmax (0, height - 12));
    auto const time = text.removeFromRight (70);

    g.setColour (greyText);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (formatTime (n.timestampMs), time, juce::Justification::topRight, false);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    // The width of 106 less than the row is the 36 of margins plus the 70 of the time column. In a
    // 400 px row the title runs from 28 to 322, exactly where the time starts.
    g.drawText (n.title, 28, 6, juce::jmax (0, width - 106), 18, juce::Justification::centredLeft, true);

    if (n.message.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffb0b0b0));
        g.setFont (juce::Font (11.0f, juce::Font::plain));
        g.drawText (n.message, 28, 24, juce::jmax (0, width - 106), juce::jmax (0, height - 30), juce::Justification::topLeft, true);
    }
}

void NotificationLogContent::paint (juce::Graphics& g)
{
    g.fillAll (logContentBackground);
}

void NotificationLogContent::paintOverChildren (juce::Graphics& g)
{
    // Over the list, which paints its own background.
    if (! rows.empty())
        return;

    g.setColour (greyText);
    g.setFont (juce::Font (14.0f, juce::Font::plain));
    g.drawText ("No notifications this session.", 8, 8, juce::jmax (0, getWidth() - 16),
                juce::jmin (getHeight() - 16, 80), juce::Justification::centred, true);
}

void NotificationLogContent::resized()
{
    auto area = getLocalBounds().reduced (8);
    // Works up from the bottom, so the list gets whatever height the button row and gap leave.
    auto buttons = area.removeFromBottom (30);
    clearButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    removeButton.setBounds (buttons.removeFromRight (130));
    area.removeFromBottom (8);
    list.setBounds (area);
}
