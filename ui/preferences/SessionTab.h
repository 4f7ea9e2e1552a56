/*
 * Declares a tab whose public controls are the session values themselves, exchanged as one JSON
 * object.
 */
#pragma once

#include "ui/preferences/PreferencesDialog.h"

/** The "Session" tab: auto-save, the default session folder and the length
    of the recent-files list. */
class PreferencesDialog::SessionTab : public juce::Component
{
public:
    SessionTab();
    ~SessionTab() override;

    void resized() override;

    juce::var toJson() const;
    void fromJson (const juce::var& json);
    void browseSessionDirectory();

    /* Shown in directoryLabel while no folder is set. toJson recognises it by comparing text, so
       it must not look like a real path. */
    static constexpr const char* notSetText = "(not set)";

    juce::ToggleButton autoSaveToggle{ "Auto-save Enabled" };
    juce::Label intervalLabel;
    juce::Slider intervalSlider;
    juce::Label keepLabel;
    juce::Slider keepSlider;
    juce::Label directoryTitleLabel;
    juce::Label directoryLabel;
    juce::TextButton browseButton{ "Browse..." };
    juce::Label recentLabel;
    juce::Slider recentSlider;

private:
    /* Needed for the weak reference that the folder chooser's callback holds. */
    JUCE_DECLARE_WEAK_REFERENCEABLE (SessionTab)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionTab)
};
