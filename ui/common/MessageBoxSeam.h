#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Okari
{
    /** The one way views show an asynchronous message box, so that tests can
        answer boxes instead of a user (no test may block on a real one).
        Message thread only. */
    class MessageBoxSeam
    {
    public:
        virtual ~MessageBoxSeam() = default;

        /** Shows the box and returns at once; onResult, when set, later gets
            the button as JUCE numbers it: the first 1, the second 2, the last 0
            (with a single button, 0). */
        static void show (const juce::MessageBoxOptions& options, std::function<void (int)> onResult);

        /** Routes every box to replacement instead of juce::AlertWindow::showAsync;
            nullptr goes back to the real boxes.
            Returns the one installed before, for restoring it. */
        static MessageBoxSeam* install (MessageBoxSeam* replacement);

    protected:
        virtual void showBox (const juce::MessageBoxOptions& options, std::function<void (int)> onResult) = 0;
    };
}
