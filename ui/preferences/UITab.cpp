/*
 * Keeps the appearance preferences in its controls and converts them to and from one JSON object.
 * It applies nothing itself: toJson reports what the controls show, and fromJson sets them without
 * notifying listeners, so loading values doesn't count as a user's change.
 */
#include "ui/preferences/UITab.h"

#include "ui/preferences/PreferenceRows.h"

PreferencesDialog::UITab::UITab()
{
    PreferenceRows::setUpLabel (*this, themeLabel, "Theme:");
    // The 2 here and for the font size equals the fallback id in fromJson, as do the last slider
    // numbers 80 and 200. Keep each pair equal so that a new tab and an empty JSON object show the
    // same settings.
    PreferenceRows::setUpBox (*this, themeBox, { "Light", "Dark" }, 2);
    PreferenceRows::setUpLabel (*this, stripWidthLabel, "Channel Strip Width (px):");
    PreferenceRows::setUpSlider (*this, stripWidthSlider, 60.0, 150.0, 5.0, 80.0);
    PreferenceRows::setUpLabel (*this, meterHeightLabel, "Meter Height (px):");
    PreferenceRows::setUpSlider (*this, meterHeightSlider, 100.0, 400.0, 10.0, 200.0);
    PreferenceRows::setUpLabel (*this, fontSizeLabel, "Font Size:");
    PreferenceRows::setUpBox (*this, fontSizeBox, { "Small", "Medium", "Large" }, 2);
    tooltipsToggle.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (tooltipsToggle);
}

PreferencesDialog::UITab::~UITab() = default;

void PreferencesDialog::UITab::resized()
{
    // Each row is taken from the same area, so moving a call moves its row on screen.
    auto area = getLocalBounds().reduced (PreferenceRows::margin);
    PreferenceRows::layOutBoxRow (PreferenceRows::takeRow (area, true), themeLabel, themeBox);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), stripWidthLabel, stripWidthSlider);
    PreferenceRows::layOutSliderRow (PreferenceRows::takeRow (area, false), meterHeightLabel, meterHeightSlider);
    PreferenceRows::layOutBoxRow (PreferenceRows::takeRow (area, false), fontSizeLabel, fontSizeBox);
    tooltipsToggle.setBounds (PreferenceRows::takeRow (area, false));
}

juce::var PreferencesDialog::UITab::toJson() const
{
    auto* object = new juce::DynamicObject();
    // Both boxes store the item id and not the text, so an id must keep its meaning for
    // preferences saved earlier.
    object->setProperty ("themeId", themeBox.getSelectedId());
    object->setProperty ("channelStripWidth", stripWidthSlider.getValue());
    object->setProperty ("meterHeight", meterHeightSlider.getValue());
    object->setProperty ("fontSizeId", fontSizeBox.getSelectedId());
    object->setProperty ("showTooltips", tooltipsToggle.getToggleState());
    return juce::var (object);
}

void PreferencesDialog::UITab::fromJson (const juce::var& json)
{
    // Anything but an object leaves the controls as they are; an object that lacks a key sets that
    // control to its fallback.
    if (json.getDynamicObject() == nullptr)
        return;

    themeBox.setSelectedId ((int)PreferenceRows::read (json, "themeId", 2), juce::dontSendNotification);
    stripWidthSlider.setValue ((double)PreferenceRows::read (json, "channelStripWidth", 80.0), juce::dontSendNotification);
    // The slider clips what it is given to its own range, so a stored height of 500 shows as 400,
    // and toJson then reports 400.
    meterHeightSlider.setValue ((double)PreferenceRows::read (json, "meterHeight", 200.0), juce::dontSendNotification);
    fontSizeBox.setSelectedId ((int)PreferenceRows::read (json, "fontSizeId", 2), juce::dontSendNotification);
    tooltipsToggle.setToggleState ((bool)PreferenceRows::read (json, "showTooltips", true), juce::dontSendNotification);
}
