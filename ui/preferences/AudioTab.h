/*
 * Declares a tab that keeps its choices in the combo boxes themselves, with no separate copy, and
 * reaches the device through the engine and three callbacks.
 */
#pragma once

#include "ui/preferences/PreferencesDialog.h"

/** The "Audio" tab: the ASIO device, the sample rate and the buffer size. */
class PreferencesDialog::AudioTab : public juce::Component
{
public:
    AudioTab (AudioEngine& engine, const Services& services);
    ~AudioTab() override;

    void resized() override;

    juce::var toJson() const;
    void fromJson (const juce::var& json);
    void refreshDeviceList();

    /* Returns the placeholder text when no device is listed. */
    juce::String getSelectedDeviceName() const { return deviceBox.getText(); }

    juce::ComboBox deviceBox, sampleRateBox, bufferSizeBox;
    juce::TextButton settingsButton{ "ASIO Settings..." };

private:
    /* Not owned; it must outlive the tab. */
    AudioEngine* audioEngine;
    std::function<juce::StringArray()> availableDrivers;
    std::function<juce::String()> currentDeviceName;
    /* May be empty, in which case fromJson keeps the stored rate and size. */
    std::function<std::pair<double, int>()> currentDeviceFormat;
    juce::Label deviceLabel, sampleRateLabel, bufferSizeLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioTab)
};
