/*
 * Builds the colour dialog's content and ties its buttons to the dialog window. launch() creates
 * the content, sets the initial colour and hands it to an asynchronous window. OK passes the
 * selector's current colour to the callback and then closes with 1; Cancel closes with 0 and calls
 * nothing.
 */
#include "ui/mixer/ColourPickerContent.h"

namespace Okari
{
    ColourPickerContent::ColourPickerContent (std::function<void (juce::Colour)> callback)
        : onColourChosen (std::move (callback))
    {
        addAndMakeVisible (selector);
        addAndMakeVisible (okButton);
        addAndMakeVisible (cancelButton);

        okButton.onClick = [this]
        {
            if (onColourChosen)
                onColourChosen (selector.getCurrentColour());

            close (1);
        };
        cancelButton.onClick = [this]
        { close (0); };

        setSize (300, 440);
    }

    juce::DialogWindow* ColourPickerContent::launch (juce::Colour initial, std::function<void (juce::Colour)> callback)
    {
        auto* content = new ColourPickerContent (std::move (callback));
        // Set without notification, so opening the dialog does not count as a colour change.
        content->selector.setCurrentColour (initial, juce::dontSendNotification);

        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (content);
        options.dialogTitle = "Select Channel Colour";
        options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        return options.launchAsync();
    }

    void ColourPickerContent::resized()
    {
        // The button row is taken from the bottom and the selector gets the rest. At 300 by 440
        // the row starts at 400, OK sits at x 212 and Cancel at x 124, both 80 by 24.
        const int rowHeight = std::min (getHeight(), 40);
        const int rowTop = getHeight() - rowHeight;
        const int buttonHeight = std::max (0, rowHeight - 16);

        const int okWidth = std::max (0, std::min (getWidth() - 16, 80));
        const int okX = getWidth() - 8 - okWidth;
        okButton.setBounds (okX, rowTop + 8, okWidth, buttonHeight);

        const int cancelWidth = std::max (0, std::min (80, okX - 8 - 8));
        cancelButton.setBounds (okX - 8 - cancelWidth, rowTop + 8, cancelWidth, buttonHeight);

        selector.setBounds (0, 0, getWidth(), rowTop);
    }

    void ColourPickerContent::close (int result)
    {
        // Without a dialog window as parent, closing does nothing.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (result);
    }
} // namespace Okari
