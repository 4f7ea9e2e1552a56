/*
 * Shows the audio device, sample rate and buffer size in three combo boxes and converts those
 * choices to and from JSON. The device names and the running format come from callbacks copied out
 * of Services, while the engine is used only to open its control panel. The constructor fills the
 * device list, so fromJson can look a stored name up in it; refreshDeviceList rebuilds that list
 * later. Selections made by code send no notification, so they are not mistaken for a user's
 * choice.
 */
#include "ui/preferences/AudioTab.h"

#include "engine/AudioEngine.h"
#include "ui/preferences/PreferenceRows.h"

PreferencesDialog::AudioTab::AudioTab (AudioEngine& engine, const Services& services)
    : audioEngine (&engine)
    , availableDrivers (services.availableDrivers)
    , currentDeviceName (services.currentDeviceName)
    , currentDeviceFormat (services.currentDeviceFormat)
{
    PreferenceRows::setUpLabel (*this, deviceLabel, "Audio Device:");
    addAndMakeVisible (deviceBox);
    // Calls availableDrivers and currentDeviceName at once, so both must be callable when the tab
    // is built.
    refreshDeviceList();

    addAndMakeVisible (settingsButton);
    settingsButton.onClick = [this]
    { audioEngine->showControlPanel(); };

    PreferenceRows::setUpLabel (*this, sampleRateLabel, "Sample Rate:");
    // fromJson selects id i + 1 for entry i of its rates and sizes tables, so the texts of both
    // boxes must stay in the order of those tables.
    PreferenceRows::setUpBox (*this, sampleRateBox, { "44.1 kHz", "48.0 kHz", "88.2 kHz", "96.0 kHz", "176.4 kHz", "192.0 kHz" }, 2);
    PreferenceRows::setUpLabel (*this, bufferSizeLabel, "Buffer Size:");
    PreferenceRows::setUpBox (*this, bufferSizeBox,
                              { "64 samples", "128 samples", "256 samples", "512 samples", "1024 samples", "2048 samples" }, 4);
}

PreferencesDialog::AudioTab::~AudioTab() = default;

void PreferencesDialog::AudioTab::refreshDeviceList()
{
    deviceBox.clear (juce::dontSendNotification);
    auto const names = availableDrivers();

    if (names.isEmpty())
    {
        // The placeholder is a real, selected item, so getText returns it and toJson has to filter
        // it out.
        deviceBox.addItem (noDevicesText, 1);
        deviceBox.setSelectedId (1, juce::dontSendNotification);
        settingsButton.setEnabled (false);
        return;
    }

    // Ids follow the position in names, and a blank name leaves a gap: "A", "", "B" get ids 1 and
    // 3. The search below counts the same way.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            deviceBox.addItem (names[i], i + 1);

    auto const current = currentDeviceName();
    // Stays at the first name when the current device is not among the drivers.
    int selected = 1;

    for (int i = 0; i < names.size(); ++i)
    {
        if (names[i].isNotEmpty() && names[i] == current)
        {
            selected = i + 1;
            break;
        }
    }

    deviceBox.setSelectedId (selected, juce::dontSendNotification);
    settingsButton.setEnabled (true);
}

void PreferencesDialog::AudioTab::resized()
{
    auto area = getLocalBounds().reduced (PreferenceRows::margin);

    auto row = PreferenceRows::takeRow (area, true);
    deviceLabel.setBounds (row.removeFromLeft (PreferenceRows::labelWidth));
    // The button and its gap are cut off first, so the device box takes whatever width remains.
    settingsButton.setBounds (row.removeFromRight (120).reduced (0, PreferenceRows::boxInset));
    row.removeFromRight (8);
    deviceBox.setBounds (row.reduced (0, PreferenceRows::boxInset));

    PreferenceRows::layOutBoxRow (PreferenceRows::takeRow (area, false), sampleRateLabel, sampleRateBox);
    PreferenceRows::layOutBoxRow (PreferenceRows::takeRow (area, false), bufferSizeLabel, bufferSizeBox);
}

juce::var PreferencesDialog::AudioTab::toJson() const
{
    auto* object = new juce::DynamicObject();
    // The placeholder names no device; storing it would make start-up try to open it.
    auto const shown = deviceBox.getText();
    object->setProperty ("deviceName", shown == noDevicesText ? juce::String() : shown);
    object->setProperty ("sampleRateId", sampleRateBox.getSelectedId());
    object->setProperty ("bufferSizeId", bufferSizeBox.getSelectedId());
    // The var holds a counted reference to the object, which is freed with the last var that
    // refers to it.
    return juce::var (object);
}

void PreferencesDialog::AudioTab::fromJson (const juce::var& json)
{
    // Anything but a JSON object leaves all three boxes as they were.
    if (json.getDynamicObject() == nullptr)
        return;

    auto const name = PreferenceRows::read (json, "deviceName", juce::String()).toString();

    if (name.isNotEmpty())
    {
        // A stored device that is no longer listed matches nothing, and the present selection
        // stays.
        for (int i = 0; i < deviceBox.getNumItems(); ++i)
        {
            if (deviceBox.getItemText (i) == name)
            {
                deviceBox.setSelectedItemIndex (i, juce::dontSendNotification);
                break;
            }
        }
    }

    sampleRateBox.setSelectedId ((int)PreferenceRows::read (json, "sampleRateId", 2), juce::dontSendNotification);
    bufferSizeBox.setSelectedId ((int)PreferenceRows::read (json, "bufferSizeId", 4), juce::dontSendNotification);

    // While a device is open the boxes show what it runs at, whoever chose
    // it: the interface's own panel may have changed it since it was stored.
    if (! currentDeviceFormat)
        return;

    auto const [rate, size] = currentDeviceFormat();
    static constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    static constexpr int sizes[] = { 64, 128, 256, 512, 1024, 2048 };

    for (int i = 0; i < 6; ++i)
    {
        // Only exact matches count: 256 samples is entry 2 and selects id 3, while 480 matches
        // nothing and keeps the stored choice.
        if (rates[i] == rate)
            sampleRateBox.setSelectedId (i + 1, juce::dontSendNotification);

        if (sizes[i] == size)
            bufferSizeBox.setSelectedId (i + 1, juce::dontSendNotification);
    }
}
