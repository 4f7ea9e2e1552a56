/*
 * Declares a preferences page whose labels and controls are public members, so surrounding code
 * can reach them directly, and which trades its settings with the outside as a JSON value through
 * toJson and fromJson.
 */
#pragma once

#include "ui/preferences/PreferencesDialog.h"

/** The "UI" tab: theme, strip and meter sizes, font size, tooltips. */
class PreferencesDialog::UITab : public juce::Component
{
public:
    UITab();
    ~UITab() override;

    void resized() override;

    juce::var toJson() const;
    void fromJson (const juce::var& json);

    juce::Label themeLabel;
    juce::ComboBox themeBox;
    juce::Label stripWidthLabel;
    juce::Slider stripWidthSlider;
    juce::Label meterHeightLabel;
    juce::Slider meterHeightSlider;
    juce::Label fontSizeLabel;
    juce::ComboBox fontSizeBox;
    juce::ToggleButton tooltipsToggle{ "Show Tooltips" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UITab)
};
