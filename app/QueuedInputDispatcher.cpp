#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "app/QueuedInputDispatcher.h"

#if defined(__linux__)
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

QueuedInputDispatcher::QueuedInputDispatcher (juce::Component& window)
    : attachment (&window, [] { dispatchQueuedInput(); })
{
}

bool QueuedInputDispatcher::dispatchQueuedInput()
{
   #if defined(__linux__)
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    auto& x11 = *juce::X11Symbols::getInstance();
    int queued = 0;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what is already queued: this neither reads nor flushes.
        queued = x11.xEventsQueued (display, QueuedAlready);
    }

    if (queued <= 0)
        return false;

    // The loop's own handler for the connection takes every queued event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11.xConnectionNumber (display));
    return true;
   #else
    return false;
   #endif
}
