/*
 * Builds the notification window hidden; closing hides it again, keeping its content.
 */
#include "ui/shell/NotificationLogWindow.h"

#include "ui/shell/NotificationLogContent.h"

NotificationLogWindow::NotificationLogWindow()
    : juce::DocumentWindow ("Notifications", juce::Colour (0xff262626), juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    // The window owns the content; false leaves the window's size to centreWithSize.
    setContentOwned (new NotificationLogContent(), false);
    setResizable (true, false);
    centreWithSize (460, 420);
    setVisible (false);
}

void NotificationLogWindow::closeButtonPressed()
{
    setVisible (false);
}
