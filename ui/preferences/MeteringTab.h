/*
 * Offers seven meter settings as controls that the dialog moves in and out as one JSON object.
 */
#pragma once

#include "ui/preferences/PreferencesDialog.h"

/** The "Metering" tab: meter type, ballistics, range and update rate. */
class PreferencesDialog::MeteringTab : public juce::Component
{
public:
    MeteringTab();
    ~MeteringTab() override;

    void resized() override;

    /* Stores combo boxes by item id and sliders by value, under the same keys that fromJson looks
       up and PreferencesDialog::applyToSession reads. */
    juce::var toJson() const;
    void fromJson (const juce::var& json);

    juce::Label meterTypeLabel;
    juce::ComboBox meterTypeBox;
    juce::Label peakHoldLabel;
    juce::Slider peakHoldSlider;
    juce::Label peakDecayLabel;
    juce::Slider peakDecaySlider;
    juce::Label rmsWindowLabel;
    juce::Slider rmsWindowSlider;
    juce::Label rangeMinLabel;
    juce::Slider rangeMinSlider;
    juce::Label rangeMaxLabel;
    juce::Slider rangeMaxSlider;
    juce::Label updateRateLabel;
    juce::ComboBox updateRateBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeteringTab)
};
