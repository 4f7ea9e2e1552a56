#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Okari
{
    /**
        Hands JUCE the X events that Xlib has already read, so that a click or
        a key is handled when it is made.

        JUCE's message loop dispatches X events only when the display
        connection's descriptor is readable. X calls on the message thread
        read every event that has arrived into Xlib's own queue: any call that
        waits for a reply (the tooltip's pointer query, the meter clock's
        window question) and the check for a finished paint. An event read
        that way waits, with the descriptor quiet, until something else comes
        from the server (the next mouse move). At every frame of the window it
        is attached to, this looks at Xlib's queue, which costs no system
        call, and when events wait there it runs JUCE's handler for the
        connection from a message of its own, as a readable descriptor would:
        within two frames of the read.

        One is enough for every window of the program, since they share the
        connection. Made on the message thread; elsewhere than X11 it is inert.
    */
    class QueuedXEventDispatcher final : private juce::AsyncUpdater
    {
    public:
        /** Looks at every frame of the window that holds component, which
            must outlive this. */
        explicit QueuedXEventDispatcher (juce::Component& component);
        ~QueuedXEventDispatcher() override;

    private:
        void handleAsyncUpdate() override;

        juce::VBlankAttachment frames;

        JUCE_DECLARE_NON_COPYABLE (QueuedXEventDispatcher)
    };
} // namespace Okari
