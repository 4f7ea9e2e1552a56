#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The row form the value tabs share: a label of 180 on the left, rows 32
    high with 8 between them, boxes inset by 4, sliders with an editable value
    box of 80 x 20 on the right. */
class PreferenceRows
{
public:
    static constexpr int margin = 16;
    static constexpr int rowHeight = 32;
    static constexpr int rowGap = 8;
    static constexpr int labelWidth = 180;
    static constexpr int boxInset = 4;

    static void setUpLabel (juce::Component& parent, juce::Label& label, const juce::String& text);
    static void setUpBox (juce::Component& parent, juce::ComboBox& box, const juce::StringArray& items, int initialId);
    static void setUpSlider (juce::Component& parent, juce::Slider& slider, double minimum, double maximum, double interval,
                             double initial);

    /** Takes the next row off the top of the area (clipped to what is left). */
    static juce::Rectangle<int> takeRow (juce::Rectangle<int>& area, bool first);

    /** Label left, box (inset) in the rest. */
    static void layOutBoxRow (juce::Rectangle<int> row, juce::Label& label, juce::ComboBox& box);
    /** Label left, slider at the full row height in the rest. */
    static void layOutSliderRow (juce::Rectangle<int> row, juce::Label& label, juce::Slider& slider);

    /** Reads a key of a JSON object with a fallback when it is missing. */
    static juce::var read (const juce::var& json, const char* key, const juce::var& fallback);
};
