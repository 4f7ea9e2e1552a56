#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Attached to the text editor of a control's value label: Tab (with any
    modifiers) commits the editor's text into the label, closes the editor and
    then posts the control's Tab or Shift+Tab callback.

    The callback is posted rather than called because it may reopen the same
    label's editor, whose set-up replaces this listener while its keyPressed
    would still be running. */
class ValueLabelTabKeyListener : public juce::KeyListener
{
public:
    ValueLabelTabKeyListener (juce::Component& control, juce::Label& label,
                              const std::function<void()>& onTab,
                              const std::function<void()>& onShiftTab);

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

private:
    juce::Component::SafePointer<juce::Component> control;
    juce::Label& label;
    const std::function<void()>& onTab;
    const std::function<void()>& onShiftTab;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueLabelTabKeyListener)
};
