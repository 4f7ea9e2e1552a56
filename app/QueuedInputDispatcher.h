#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Hands the window system's input that is already read into the client
    library's queue to the event loop, once per display refresh.

    The event loop only wakes for the display connection when new data is
    on its socket. Painting makes round trips that read any waiting events
    (keys, clicks) off the socket into the library's queue, and nothing then
    wakes the loop for them: when painting is slow and the window then goes
    quiet, a key pressed meanwhile waits until some other input arrives.
    Attached to the main window, this serves every window of the program.
    The events are handled from a message of their own, as the loop would,
    never inside the refresh timer: a handler may run a modal loop.
*/
class QueuedInputDispatcher : private juce::AsyncUpdater
{
public:
    explicit QueuedInputDispatcher (juce::Component& window);
    ~QueuedInputDispatcher() override;

    /** Whether events wait in the queue. */
    static bool hasQueuedInput();

    /** Dispatches what the queue holds now; true if it held anything. */
    static bool dispatchQueuedInput();

private:
    void handleAsyncUpdate() override;

    juce::VBlankAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (QueuedInputDispatcher)
};
