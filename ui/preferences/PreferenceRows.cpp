/*
 * Sets up and places the label and control rows that the preference tabs are made of, and reads
 * JSON values with a fallback. A tab calls the set-up functions once in its constructor, then on
 * each resize cuts rows off a shrinking rectangle and hands them to the layout functions. No state
 * is kept here; the controls belong to the caller.
 */
#include "ui/preferences/PreferenceRows.h"

void PreferenceRows::setUpLabel (juce::Component& parent, juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    parent.addAndMakeVisible (label);
}

void PreferenceRows::setUpBox (juce::Component& parent, juce::ComboBox& box, const juce::StringArray& items, int initialId)
{
    // Ids start at 1 because a ComboBox uses 0 for "nothing selected". The items have to be in
    // place before the id can select one.
    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], i + 1);

    box.setSelectedId (initialId, juce::dontSendNotification);
    parent.addAndMakeVisible (box);
}

void PreferenceRows::setUpSlider (juce::Component& parent, juce::Slider& slider, double minimum, double maximum, double interval,
                                  double initial)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 20);
    // The range has to be set before the value, as a slider limits a new value to the range it has
    // at that moment.
    slider.setRange (minimum, maximum, interval);
    slider.setValue (initial, juce::dontSendNotification);
    parent.addAndMakeVisible (slider);
}

// Moves the caller's area down past the row it returns, so rows must be taken from top to bottom.
// Only the first row goes without a gap above it. When too little height is left the row comes
// back shorter, or empty.
juce::Rectangle<int> PreferenceRows::takeRow (juce::Rectangle<int>& area, bool first)
{
    if (! first)
        area.removeFromTop (rowGap);

    return area.removeFromTop (rowHeight);
}

void PreferenceRows::layOutBoxRow (juce::Rectangle<int> row, juce::Label& label, juce::ComboBox& box)
{
    label.setBounds (row.removeFromLeft (labelWidth));
    // A row of 32 less 4 at the top and bottom leaves a box 24 high.
    box.setBounds (row.reduced (0, boxInset));
}

void PreferenceRows::layOutSliderRow (juce::Rectangle<int> row, juce::Label& label, juce::Slider& slider)
{
    label.setBounds (row.removeFromLeft (labelWidth));
    slider.setBounds (row);
}

juce::var PreferenceRows::read (const juce::var& json, const char* key, const juce::var& fallback)
{
    auto* object = json.getDynamicObject();

    // The fallback stands in only for a missing key or a json that is no object. A value that is
    // present is returned whatever its type, and the caller's cast converts it.
    if (object == nullptr || ! object->hasProperty (key))
        return fallback;

    return object->getProperty (key);
}
