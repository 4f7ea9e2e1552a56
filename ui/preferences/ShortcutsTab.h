#pragma once

#include "ui/preferences/PreferencesDialog.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The "Shortcuts" tab: the framework's key-mapping editor on the live
    key-mapping set, and keyboard-shortcut presets. */
class PreferencesDialog::ShortcutsTab : public juce::Component
{
public:
    explicit ShortcutsTab (juce::ApplicationCommandManager& commands);
    ~ShortcutsTab() override;

    void resized() override;

    void saveShortcutsPreset();
    void loadShortcutsPreset();
    void writeShortcutsPreset (const juce::File& chosen, const juce::String& text);
    void readShortcutsPreset (const juce::File& chosen);

    /** The key-mapping document text, or void when the set yields none. */
    juce::var getShortcutsVar() const;
    void setShortcutsFromVar (const juce::var& value);

    /** The set's document (differences from the defaults) as file text. */
    static juce::String documentText (const juce::XmlElement& document);

    juce::TextButton savePresetButton{ "Save Preset..." }, loadPresetButton{ "Load Preset..." };
    std::unique_ptr<juce::KeyMappingEditorComponent> keyMappingEditor;

private:
    juce::ApplicationCommandManager* commandManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShortcutsTab)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutsTab)
};
