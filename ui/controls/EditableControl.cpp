/*
 * Runs the in-place text entry of a value control whose value and parsing come from the derived
 * class. A committed text goes through acceptsTypedText, then setValueFromText, then
 * notifyValueChanged, which reads the value back through getValue.
 */
#include "ui/controls/EditableControl.h"

EditableControl::EditableControl() = default;

EditableControl::~EditableControl()
{
    // The listener goes first: the label may still hold an open editor that
    // refers to it.
    tabKeyListener.reset();
}

bool EditableControl::acceptsTypedText (const juce::String&) const
{
    return true;
}

// Ends by calling the pure virtual getValueText, so it must run from the derived constructor and
// not from this base's.
void EditableControl::setupValueLabel()
{
    addAndMakeVisible (valueLabel);
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setFont (juce::Font (10.0f, juce::Font::plain));
    valueLabel.setEditable (false, true, false);
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x4C000000));
    valueLabel.setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
    valueLabel.setColour (juce::Label::outlineColourId, juce::Colour (0x33FFFFFF));
    valueLabel.onTextChange = [this]
    { typedTextCommitted(); };
    valueLabel.onEditorShow = [this]
    { editorShown(); };
    updateValueText();
}

void EditableControl::updateValueText()
{
    // Without a notification, or showing a value would count as typed text and run
    // typedTextCommitted.
    valueLabel.setText (getValueText(), juce::dontSendNotification);
}

void EditableControl::notifyValueChanged()
{
    if (onValueChange != nullptr)
        onValueChange (getValue());
}

void EditableControl::typedTextCommitted()
{
    const auto text = valueLabel.getText().trim();

    if (! acceptsTypedText (text))
    {
        updateValueText();
        return;
    }

    if (onDragStart != nullptr)
        onDragStart();

    setValueFromText (text);
    notifyValueChanged();
}

void EditableControl::editorShown()
{
    auto* editor = valueLabel.getCurrentTextEditor();

    if (editor == nullptr)
        return;

    editor->selectAll();
    tabKeyListener = std::make_unique<TabKeyListener> (*this, valueLabel, onTab, onShiftTab);
    // The editor does not own the listener, so tabKeyListener keeps it alive.
    editor->addKeyListener (tabKeyListener.get());
}
