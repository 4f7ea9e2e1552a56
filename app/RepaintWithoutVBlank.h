#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

/**
    Keeps the program's windows redrawn where no vertical blank ever arrives.

    On Windows JUCE 7 holds every repaint of a window until the next vertical
    blank of its monitor, which a thread per DXGI output reports. Where no
    output matches the monitor or its wait fails (a display without DXGI
    outputs, Wine), nothing is redrawn after a window's first frame: not the
    main window, not a menu, not a dialog. While a window has seen no blank
    for a while this timer hands its held repaints on; with working blanks it
    does nothing. Made on the message thread; elsewhere than Windows it is
    inert.
*/
class RepaintWithoutVBlank final : private juce::Timer
{
public:
    RepaintWithoutVBlank();
    ~RepaintWithoutVBlank() override;

private:
    /** Notes the blanks of one window. */
    struct BlankWatch final : juce::ComponentPeer::VBlankListener
    {
        void onVBlank() override { lastBlankMs = juce::Time::getMillisecondCounterHiRes(); }
        double lastBlankMs = juce::Time::getMillisecondCounterHiRes();
    };

    void timerCallback() override;

    // Keys are only compared, never followed, once their window has gone.
    std::map<juce::ComponentPeer*, std::unique_ptr<BlankWatch>> watches;

    JUCE_DECLARE_NON_COPYABLE (RepaintWithoutVBlank)
};
