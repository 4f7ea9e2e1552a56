#pragma once

#include "ui/preferences/PreferencesDialog.h"

/** The "Mixing" tab: pan law and the gain and pan new channels start with. */
class PreferencesDialog::MixingTab : public juce::Component
{
public:
    MixingTab();
    ~MixingTab() override;

    void resized() override;

    juce::var toJson() const;
    void fromJson (const juce::var& json);

    juce::Label panLawLabel;
    juce::ComboBox panLawBox;
    juce::Label defaultGainLabel;
    juce::Slider defaultGainSlider;
    juce::Label defaultPanLabel;
    juce::Slider defaultPanSlider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixingTab)
};
