/*
 * Edits the application's key mappings and carries them as XML text, either in a preset file or as
 * a string inside a var. The editor and both loading paths work on the command manager's live set,
 * so a change acts at once. Saving fixes the text before the chooser opens, while loading reads
 * and parses the file completely before the set is touched.
 */
#include "ui/preferences/ShortcutsTab.h"

#include "model/BoundedFileReader.h"
#include "ui/preferences/PresetFiles.h"

PreferencesDialog::ShortcutsTab::ShortcutsTab (juce::ApplicationCommandManager& commands)
    : commandManager (&commands)
{
    // The editor keeps a reference to the set owned by the command manager, which must therefore
    // outlive this tab. The true adds the button that resets to the defaults.
    keyMappingEditor = std::make_unique<juce::KeyMappingEditorComponent> (*commands.getKeyMappings(), true);
    addAndMakeVisible (*keyMappingEditor);
    addAndMakeVisible (savePresetButton);
    savePresetButton.onClick = [this]
    { saveShortcutsPreset(); };
    addAndMakeVisible (loadPresetButton);
    loadPresetButton.onClick = [this]
    { loadShortcutsPreset(); };
}

PreferencesDialog::ShortcutsTab::~ShortcutsTab() = default;

void PreferencesDialog::ShortcutsTab::resized()
{
    auto area = getLocalBounds().reduced (16);
    // The button row is cut from the bottom first, and the editor takes what is left, less a gap
    // of 8 pixels.
    auto row = area.removeFromBottom (28);
    loadPresetButton.setBounds (row.removeFromLeft (120));
    row.removeFromLeft (8);
    savePresetButton.setBounds (row.removeFromLeft (120));
    keyMappingEditor->setBounds (area.withTrimmedBottom (8));
}

juce::String PreferencesDialog::ShortcutsTab::documentText (const juce::XmlElement& document)
{
    return document.toString();
}

void PreferencesDialog::ShortcutsTab::saveShortcutsPreset()
{
    // With true, the document holds the differences from the default mappings. Restoring such a
    // document resets the set to its defaults and then applies those differences, so earlier
    // custom keys are replaced and not merged.
    auto document = commandManager->getKeyMappings()->createXml (true);

    if (document == nullptr)
    {
        PresetFiles::warn ("Save Preset", "Failed to create keyboard shortcuts data.");
        return;
    }

    // The file gets the mappings as they are now, not when the chooser closes.
    auto const text = documentText (*document);
    // The text is copied into the callback, and the weak reference turns a late answer into
    // nothing if the tab has been closed meanwhile.
    PresetFiles::chooseFileToSave ("Save Keyboard Shortcuts Preset", ".okr-kbs",
                                   [self = juce::WeakReference<ShortcutsTab> (this), text] (const juce::File& file)
                                   {
                                       if (self != nullptr)
                                           self->writeShortcutsPreset (file, text);
                                   });
}

void PreferencesDialog::ShortcutsTab::loadShortcutsPreset()
{
    PresetFiles::chooseFileToOpen ("Load Keyboard Shortcuts Preset", ".okr-kbs",
                                   [self = juce::WeakReference<ShortcutsTab> (this)] (const juce::File& file)
                                   {
                                       if (self != nullptr)
                                           self->readShortcutsPreset (file);
                                   });
}

void PreferencesDialog::ShortcutsTab::writeShortcutsPreset (const juce::File& chosen, const juce::String& text)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    // For a file from the chooser the extension is already in place and this changes nothing; it
    // matters when the method is called directly with another name.
    if (! PresetFiles::writeText (PresetFiles::withExtension (chosen, ".okr-kbs"), text))
        PresetFiles::warn ("Save Preset", "Failed to save preset file.");
}

void PreferencesDialog::ShortcutsTab::readShortcutsPreset (const juce::File& chosen)
{
    juce::String text;
    auto const result = PresetFiles::readText (chosen, text);

    if (result == PresetFiles::ReadResult::ignored)
        return;

    // This stays null both for a refused file and for text that isn't valid XML, so the one
    // warning below covers both, and the current mappings are kept.
    std::unique_ptr<juce::XmlElement> document;

    if (result == PresetFiles::ReadResult::read)
        document = Okari::BoundedFileReader::parseXml (text);

    if (document == nullptr)
    {
        PresetFiles::warn ("Load Preset", "Failed to parse preset file. It may be corrupted.");
        return;
    }

    // A root other than KEYMAPPINGS is refused by the set itself, without a message.
    commandManager->getKeyMappings()->restoreFromXml (*document);
}

juce::var PreferencesDialog::ShortcutsTab::getShortcutsVar() const
{
    // The XML text becomes a string var that setShortcutsFromVar accepts. Without a document the
    // result is void, which that method ignores.
    if (auto document = commandManager->getKeyMappings()->createXml (true))
        return documentText (*document);

    return {};
}

void PreferencesDialog::ShortcutsTab::setShortcutsFromVar (const juce::var& value)
{
    // A void, non-string or empty value means there are no shortcuts to restore, so the live
    // mappings stay. Text that doesn't parse has the same effect, without the warning that the
    // file path shows.
    if (! value.isString() || value.toString().isEmpty())
        return;

    if (auto document = Okari::BoundedFileReader::parseXml (value.toString()))
        commandManager->getKeyMappings()->restoreFromXml (*document);
}
