/*
 * Puts a colour selector and two buttons into a dialog: "OK" passes the current colour to the
 * callback and ends the dialog's modal state with 1, "Cancel" ends it with 0 and reports nothing.
 */
#include "ui/routing/ChannelColourPicker.h"

#include <algorithm>

ChannelColourPicker::ChannelColourPicker (std::function<void (juce::Colour)> onChosen)
    : onColourChosen (std::move (onChosen))
{
    selector.setCurrentColour (juce::Colour (0xff6495ed), juce::dontSendNotification);
    addAndMakeVisible (selector);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    okButton.onClick = [this]
    {
        if (onColourChosen != nullptr)
            onColourChosen (selector.getCurrentColour());

        closeDialog (1);
    };
    cancelButton.onClick = [this]
    { closeDialog (0); };

    // Triggers resized(), so the children are added first.
    setSize (300, 440);
}

ChannelColourPicker::~ChannelColourPicker() = default;

void ChannelColourPicker::closeDialog (int result)
{
    // Searched for at the click; with no dialog around the picker nothing is closed.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (result);
}

void ChannelColourPicker::resized()
{
    auto area = getLocalBounds();
    // At 300 by 440 the selector gets the top 400 pixels, "OK" spans x 124 to 204 and "Cancel" 212
    // to 292.
    auto strip = area.removeFromBottom (std::min (getHeight(), 40)).reduced (8);
    selector.setBounds (area);
    cancelButton.setBounds (strip.removeFromRight (80));
    strip.removeFromRight (8);
    okButton.setBounds (strip.removeFromRight (80));
}
