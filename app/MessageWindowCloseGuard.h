#pragma once

#include <juce_core/juce_core.h>

/**
    Keeps a close request away from JUCE's hidden message window on Windows.

    That window is a top-level window of the process, and the system's
    "close this program" tools (taskkill without /F, ending a task) post
    WM_CLOSE to every top-level window. Its default handling destroys the
    window, and with it every message posted to the message thread from then
    on: timers, repaints and the quit itself are lost, so the program keeps
    running with a frozen window. The close reaches the main window too,
    which asks to quit the normal way; here it is swallowed.

    Made on the message thread once the message manager exists; while it
    lives the window's own procedure gets every other message. Does nothing
    on other platforms.
*/
class MessageWindowCloseGuard
{
public:
    MessageWindowCloseGuard();
    ~MessageWindowCloseGuard();

    /** True when the guard sits in front of the message window. */
    bool isInstalled() const noexcept { return installed; }

private:
    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE (MessageWindowCloseGuard)
};
