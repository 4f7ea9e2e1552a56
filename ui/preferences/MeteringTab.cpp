/*
 * Builds the metering form and converts it to and from JSON. The constructor gives each control
 * its range and default, resized stacks the rows, toJson reads the controls and fromJson writes
 * them back. The controls hold the only copy of the settings, so nothing has to be kept in step
 * with them. The defaults appear twice, in the constructor and as fallbacks in fromJson, and have
 * to be changed together.
 */
#include "ui/preferences/MeteringTab.h"

#include "ui/preferences/PreferenceRows.h"

PreferencesDialog::MeteringTab::MeteringTab()
{
    PreferenceRows::setUpLabel (*this, meterTypeLabel, "Meter Type:");
    // The position in the list fixes the stored id, starting at 1, so 3 selects "Peak + RMS".
    // PreferencesDialog::applyToSession maps these ids to the session's meter types, so reordering
    // the items would change the meaning of saved preferences.
    PreferenceRows::setUpBox (*this, meterTypeBox, { "Peak Only", "RMS Only", "Peak + RMS" }, 3);
    PreferenceRows::setUpLabel (*this, peakHoldLabel, "Peak Hold Time (ms):");
    PreferenceRows::setUpSlider (*this, peakHoldSlider, 100.0, 5000.0, 100.0, 1000.0);
    PreferenceRows::setUpLabel (*this, peakDecayLabel, "Peak Decay Rate (dB/s):");
    PreferenceRows::setUpSlider (*this, peakDecaySlider, 10.0, 40.0, 1.0, 20.0);
    PreferenceRows::setUpLabel (*this, rmsWindowLabel, "RMS Window (ms):");
    PreferenceRows::setUpSlider (*this, rmsWindowSlider, 100.0, 1000.0, 50.0, 300.0);
    PreferenceRows::setUpLabel (*this, rangeMinLabel, "Meter Min (dB):");
    PreferenceRows::setUpSlider (*this, rangeMinSlider, -80.0, -20.0, 5.0, -60.0);
    PreferenceRows::setUpLabel (*this, rangeMaxLabel, "Meter Max (dB):");
    PreferenceRows::setUpSlider (*this, rangeMaxSlider, 0.0, 20.0, 1.0, 10.0);
    PreferenceRows::setUpLabel (*this, updateRateLabel, "Update Rate (Hz):");
    // Id 2 selects "60 Hz". The id is what gets stored, not the rate, so new rates belong at the
    // end of the list.
    PreferenceRows::setUpBox (*this, updateRateBox, { "30 Hz", "60 Hz", "120 Hz" }, 2);
}

PreferencesDialog::MeteringTab::~MeteringTab() = default;

void PreferencesDialog::MeteringTab::resized()
{
    // The margin of 16 puts the first row at y 16 to 48 and the second, after the gap, at 56 to
    // 88. Seven rows need 7 * 32 + 6 * 8 = 272 pixels of height.
    auto area = getLocalBounds().reduced (PreferenceRows::margin);
    PreferenceRows::layOutBoxRow (PreferenceRows::takeRow (area, true), meterTypeLabel, meterTypeBox);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), peakHoldLabel, peakHoldSlider);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), peakDecayLabel, peakDecaySlider);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), rmsWindowLabel, rmsWindowSlider);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), rangeMinLabel, rangeMinSlider);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), rangeMaxLabel, rangeMaxSlider);
    PreferenceRows::layOutBoxRow (PreferenceRows::takeRow (area, false), updateRateLabel, updateRateBox);
}

juce::var PreferencesDialog::MeteringTab::toJson() const
{
    // DynamicObject is reference counted, and the returned var takes over the new object, so there
    // is no delete here.
    auto* object = new juce::DynamicObject();
    object->setProperty ("meterTypeId", meterTypeBox.getSelectedId());
    object->setProperty ("peakHold", peakHoldSlider.getValue());
    object->setProperty ("peakDecay", peakDecaySlider.getValue());
    object->setProperty ("rmsWindow", rmsWindowSlider.getValue());
    object->setProperty ("meterRangeMin", rangeMinSlider.getValue());
    object->setProperty ("meterRangeMax", rangeMaxSlider.getValue());
    object->setProperty ("updateRateId", updateRateBox.getSelectedId());
    return juce::var (object);
}

void PreferencesDialog::MeteringTab::fromJson (const juce::var& json)
{
    // Anything but an object, such as the void var of a missing section, leaves the controls as
    // they are. An object that lacks a key is different: that control goes back to its default.
    if (json.getDynamicObject() == nullptr)
        return;

    auto const number = [&json] (const char* key, double fallback)
    { return (double)PreferenceRows::read (json, key, fallback); };

    meterTypeBox.setSelectedId ((int)PreferenceRows::read (json, "meterTypeId", 3), juce::dontSendNotification);
    // The slider limits and snaps what it is given: with a range of 100 to 5000 in steps of 100, a
    // stored 7000 becomes 5000 and 1234 becomes 1200. No listener is told, so loading does not
    // look like an edit by the user.
    peakHoldSlider.setValue (number ("peakHold", 1000.0), juce::dontSendNotification);
    peakDecaySlider.setValue (number ("peakDecay", 20.0), juce::dontSendNotification);
    rmsWindowSlider.setValue (number ("rmsWindow", 300.0), juce::dontSendNotification);
    rangeMinSlider.setValue (number ("meterRangeMin", -60.0), juce::dontSendNotification);
    rangeMaxSlider.setValue (number ("meterRangeMax", 10.0), juce::dontSendNotification);
    updateRateBox.setSelectedId ((int)PreferenceRows::read (json, "updateRateId", 2), juce::dontSendNotification);
}
