#pragma once

#include "ui/controls/ValueLabelTabKeyListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Base of a value control that draws itself, takes mouse gestures and shows
    its value in a small label edited in place. It keeps only its shown value
    and reports the user's actions through the callbacks; an empty callback is
    skipped. */
class EditableControl : public juce::Component
{
public:
    using TabKeyListener = ValueLabelTabKeyListener;

    EditableControl();
    ~EditableControl() override;

    virtual juce::String getValueText() const = 0;
    virtual float getValue() const = 0;
    virtual void setValueFromText (const juce::String& text) = 0;

    /** Whether typed text is taken at all. A refused text fires no callback and
        the label shows the current value again. */
    virtual bool acceptsTypedText (const juce::String& text) const;

    void updateValueText();
    void notifyValueChanged();

    juce::Label valueLabel;

    std::function<void (float)> onValueChange;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void()> onTab;
    std::function<void()> onShiftTab;

protected:
    /** Called once by the concrete control's constructor. */
    void setupValueLabel();

    bool dragging = false;
    int dragStartY = 0;
    float dragStartValue = 0.0f;

private:
    void typedTextCommitted();
    void editorShown();

    std::unique_ptr<TabKeyListener> tabKeyListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableControl)
};
