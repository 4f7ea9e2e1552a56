/*
 * Checks at each vertical blank of the window whether Xlib already holds events and, if so, posts
 * an async update that passes them to JUCE's own callback for the display connection. Off Linux
 * the check returns false, so nothing is posted.
 */
#if defined(__linux__)
 // Has to come before the first JUCE include, so that juce_gui_basics brings in the X11
 // declarations used below.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "app/QueuedInputDispatcher.h"

#if defined(__linux__)
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

QueuedInputDispatcher::QueuedInputDispatcher (juce::Component& window)
    : attachment (&window,
                  [this]
                  {
                      if (hasQueuedInput())
                          triggerAsyncUpdate();
                  })
{
}

QueuedInputDispatcher::~QueuedInputDispatcher()
{
    cancelPendingUpdate();
}

void QueuedInputDispatcher::handleAsyncUpdate()
{
    dispatchQueuedInput();
}

bool QueuedInputDispatcher::hasQueuedInput()
{
   #if defined(__linux__)
    // Asking must not create the window system as a side effect; without one, nothing is queued.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    // Only what is already queued: this neither reads nor flushes.
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
   #else
    return false;
   #endif
}

bool QueuedInputDispatcher::dispatchQueuedInput()
{
   #if defined(__linux__)
    if (! hasQueuedInput())
        return false;

    // The loop's own handler for the connection takes every queued event.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
    return true;
   #else
    return false;
   #endif
}
