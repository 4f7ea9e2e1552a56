#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Notifications" window; closing it only hides it. */
class NotificationLogWindow : public juce::DocumentWindow
{
public:
    NotificationLogWindow();

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationLogWindow)
};
