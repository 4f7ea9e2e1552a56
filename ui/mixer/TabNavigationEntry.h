#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One editor that Tab and Shift+Tab can move to: a strip's name, gain or pan
    editor, or a send knob's level editor. */
struct TabNavigationEntry
{
    /** The strip or knob owning the editor; an entry whose target is gone is skipped over. */
    juce::Component::SafePointer<juce::Component> target;

    /** Opens the editor and gives it the keyboard focus. */
    std::function<void()> beginEdit;

    /** Scrolls the tab so the strip is in view; may be empty. */
    std::function<void()> ensureVisible;

    /** Position of the strip in the tab: regular strips first, then aux strips. */
    unsigned index = 0;

    /** Position of the knob in its strip's sends panel (send list only). */
    unsigned subIndex = 0;
};
