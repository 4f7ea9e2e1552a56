#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Keeps a window's repaints flowing where no vertical blank ever arrives.

    On Windows JUCE 7 holds every repaint until the next vertical blank of
    the window's monitor, which a thread per DXGI output reports. Where no
    output matches the monitor or its wait fails (a display without DXGI
    outputs, Wine), nothing is ever redrawn after the first frame. While no
    blank has been seen for a while this timer hands the held repaints on
    itself; with working blanks it does nothing. Elsewhere it is inert.
*/
class RepaintWithoutVBlank final : private juce::Timer,
                                   private juce::ComponentPeer::VBlankListener
{
public:
    explicit RepaintWithoutVBlank (juce::Component& window);
    ~RepaintWithoutVBlank() override;

private:
    void timerCallback() override;
    void onVBlank() override;
    void detach();

    juce::Component& window;
    juce::ComponentPeer* listenedPeer = nullptr;
    double lastVBlankMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (RepaintWithoutVBlank)
};
