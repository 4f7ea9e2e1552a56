// With JUCE's X11 declarations: cmake/OkariApp.cmake defines
// JUCE_GUI_BASICS_INCLUDE_XHEADERS for this file alone, which keeps it out of
// the batches (Xlib's macros stay here).
#include "ui/common/QueuedXEventDispatcher.h"

#if JUCE_LINUX || JUCE_BSD
# include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace Okari
{
#if JUCE_LINUX || JUCE_BSD
    namespace
    {
        // The connection JUCE reads every window's events from.
        ::Display* juceDisplay()
        {
            auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
            return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        }

        bool eventsWaitInXlibsQueue (::Display* display)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;

            // Only what Xlib holds: nothing is read from the connection.
            return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
        }
    } // namespace

    QueuedXEventDispatcher::QueuedXEventDispatcher (juce::Component& component)
        : frames (&component, [this]
                  {
                      // Dispatched from a message of its own: a handler may
                      // delete the very window whose frame this is.
                      if (auto* display = juceDisplay(); display != nullptr && eventsWaitInXlibsQueue (display))
                          triggerAsyncUpdate(); })
    {
    }

    void QueuedXEventDispatcher::handleAsyncUpdate()
    {
        // JUCE's handler for the connection takes events until Xlib holds none.
        if (auto* display = juceDisplay(); display != nullptr && eventsWaitInXlibsQueue (display))
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
    }
#else
    QueuedXEventDispatcher::QueuedXEventDispatcher (juce::Component&)
    {
    }

    void QueuedXEventDispatcher::handleAsyncUpdate() {}
#endif

    QueuedXEventDispatcher::~QueuedXEventDispatcher()
    {
        cancelPendingUpdate();
    }
} // namespace Okari
