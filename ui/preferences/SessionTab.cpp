/*
 * Keeps the session preferences directly in its controls and converts them to and from one JSON
 * object. The default folder is stored as the text of a label, where a placeholder stands for no
 * folder, so both conversions translate between that placeholder and an empty string. Browsing
 * changes the label alone, and the choice leaves the tab when toJson is next called.
 */
#include "ui/preferences/SessionTab.h"

#include "ui/common/FileChooserSeam.h"
#include "ui/preferences/PreferenceRows.h"

PreferencesDialog::SessionTab::SessionTab()
{
    autoSaveToggle.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (autoSaveToggle);
    PreferenceRows::setUpLabel (*this, intervalLabel, "Auto-save Interval (seconds):");
    // The closing 300, like the 5 and the 10 further down, equals the fallback that fromJson uses
    // for the same setting. Change each pair together, or a new tab and a JSON object without the
    // key will disagree.
    PreferenceRows::setUpSlider (*this, intervalSlider, 60.0, 600.0, 30.0, 300.0);
    PreferenceRows::setUpLabel (*this, keepLabel, "Keep Auto-saves:");
    PreferenceRows::setUpSlider (*this, keepSlider, 1.0, 20.0, 1.0, 5.0);
    PreferenceRows::setUpLabel (*this, directoryTitleLabel, "Default Session Directory:");
    PreferenceRows::setUpLabel (*this, directoryLabel, notSetText);
    addAndMakeVisible (browseButton);
    browseButton.onClick = [this]
    { browseSessionDirectory(); };
    PreferenceRows::setUpLabel (*this, recentLabel, "Recent Files Count:");
    PreferenceRows::setUpSlider (*this, recentSlider, 1.0, 20.0, 1.0, 10.0);
}

PreferencesDialog::SessionTab::~SessionTab() = default;

void PreferencesDialog::SessionTab::resized()
{
    // The rows are taken in turn from this one area, so the order of the calls is the order on
    // screen.
    auto area = getLocalBounds().reduced (PreferenceRows::margin);
    autoSaveToggle.setBounds (PreferenceRows::takeRow (area, true));
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), intervalLabel, intervalSlider);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), keepLabel, keepSlider);

    auto row = PreferenceRows::takeRow (area, false);
    // The title, the button and the 8 pixel gap are cut off first, so the path label gets all the
    // width that remains.
    directoryTitleLabel.setBounds (row.removeFromLeft (PreferenceRows::labelWidth));
    browseButton.setBounds (row.removeFromRight (100));
    row.removeFromRight (8);
    directoryLabel.setBounds (row);

    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), recentLabel, recentSlider);
}

juce::var PreferencesDialog::SessionTab::toJson() const
{
    // The var returned at the end takes shared ownership of this reference-counted object, so it
    // isn't deleted here.
    auto* object = new juce::DynamicObject();
    auto const directory = directoryLabel.getText();
    object->setProperty ("autoSaveEnabled", autoSaveToggle.getToggleState());
    // The number settings are stored as integers: a slider at 300.0 gives 300.
    object->setProperty ("autoSaveInterval", (int)intervalSlider.getValue());
    object->setProperty ("keepAutoSaves", (int)keepSlider.getValue());
    // The placeholder is display text and must not be stored as if it were a path.
    object->setProperty ("defaultSessionDir", directory == notSetText ? juce::String() : directory);
    object->setProperty ("recentFilesCount", (int)recentSlider.getValue());
    return juce::var (object);
}

void PreferencesDialog::SessionTab::fromJson (const juce::var& json)
{
    // A value that isn't an object leaves the controls alone, whereas an object with missing keys
    // sets those controls to their fallbacks. With just "keepAutoSaves" at 8, that slider shows 8
    // and the interval goes to 300.
    if (json.getDynamicObject() == nullptr)
        return;

    autoSaveToggle.setToggleState ((bool)PreferenceRows::read (json, "autoSaveEnabled", true), juce::dontSendNotification);
    intervalSlider.setValue ((double)PreferenceRows::read (json, "autoSaveInterval", 300), juce::dontSendNotification);
    keepSlider.setValue ((double)PreferenceRows::read (json, "keepAutoSaves", 5), juce::dontSendNotification);
    auto const directory = PreferenceRows::read (json, "defaultSessionDir", juce::String()).toString();
    directoryLabel.setText (directory.isEmpty() ? juce::String (notSetText) : directory, juce::dontSendNotification);
    recentSlider.setValue ((double)PreferenceRows::read (json, "recentFilesCount", 10), juce::dontSendNotification);
}

void PreferencesDialog::SessionTab::browseSessionDirectory()
{
    Okari::FileChooserSeam::Request request;
    request.title = "Select Default Session Directory";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    // The tab can be destroyed while the chooser is open, so the callback holds a weak reference
    // and tests it before touching the label.
    juce::WeakReference<SessionTab> self (this);
    Okari::FileChooserSeam::launch (request, [self] (const juce::Array<juce::File>& chosen)
                                    {
                                        if (self == nullptr || chosen.isEmpty() || chosen[0].getFullPathName().isEmpty())
                                            return;

                                        self->directoryLabel.setText (chosen[0].getFullPathName(), juce::dontSendNotification); });
}
