/*
 * Builds the mixing form and converts its three settings to and from JSON, with the controls
 * themselves as the only storage. PreferenceRows supplies the look and the row geometry. The ids,
 * keys and defaults have to agree between the constructor, toJson and fromJson.
 */
#include "ui/preferences/MixingTab.h"

#include "ui/preferences/PreferenceRows.h"

PreferencesDialog::MixingTab::MixingTab()
{
    PreferenceRows::setUpLabel (*this, panLawLabel, "Pan Law:");
    // Ids 1, 2 and 3 stand for -3.0, -4.5 and -6.0 dB. PreferencesDialog::applyToSession turns the
    // id back into the number, so both places must change together.
    PreferenceRows::setUpBox (*this, panLawBox, { "-3.0 dB", "-4.5 dB", "-6.0 dB" }, 1);
    PreferenceRows::setUpLabel (*this, defaultGainLabel, "Default Channel Gain (dB):");
    PreferenceRows::setUpSlider (*this, defaultGainSlider, -20.0, 10.0, 0.1, 0.0);
    PreferenceRows::setUpLabel (*this, defaultPanLabel, "Default Channel Pan:");
    PreferenceRows::setUpSlider (*this, defaultPanSlider, -1.0, 1.0, 0.01, 0.0);
}

PreferencesDialog::MixingTab::~MixingTab() = default;

void PreferencesDialog::MixingTab::resized()
{
    auto area = getLocalBounds().reduced (PreferenceRows::margin);
    PreferenceRows::layOutBoxRow (PreferenceRows::takeRow (area, true), panLawLabel, panLawBox);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), defaultGainLabel, defaultGainSlider);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), defaultPanLabel, defaultPanSlider);
}

juce::var PreferencesDialog::MixingTab::toJson() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("panLawId", panLawBox.getSelectedId());
    object->setProperty ("defaultGain", defaultGainSlider.getValue());
    object->setProperty ("defaultPan", defaultPanSlider.getValue());
    return juce::var (object);
}

void PreferencesDialog::MixingTab::fromJson (const juce::var& json)
{
    // Without an object the tab keeps its present values, so an import that has no mixing section
    // does not reset them.
    if (json.getDynamicObject() == nullptr)
        return;

    // A key missing from the object falls back to the constructor's default, here id 1 for -3.0
    // dB.
    panLawBox.setSelectedId ((int)PreferenceRows::read (json, "panLawId", 1), juce::dontSendNotification);
    defaultGainSlider.setValue ((double)PreferenceRows::read (json, "defaultGain", 0.0), juce::dontSendNotification);
    defaultPanSlider.setValue ((double)PreferenceRows::read (json, "defaultPan", 0.0), juce::dontSendNotification);
}
