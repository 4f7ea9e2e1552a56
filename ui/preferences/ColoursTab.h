/*
 * Puts an editable list of named colours into the preferences dialog. The tab is its own list box
 * model, so the rows come from the same object that holds the palette. PreferencesDialog fills it
 * with setPalette when loading, reads getPalette when saving, and uses the var pair for export and
 * import.
 */
#pragma once

#include "model/ColourPalette.h"
#include "ui/preferences/PreferencesDialog.h"

#include <vector>

/** The "Colours" tab: the user's named colours, edited in a small modal
    editor, reset to the defaults, saved to and loaded from palette presets. */
class PreferencesDialog::ColoursTab : public juce::Component, public juce::ListBoxModel
{
public:
    class ColourEditorContent;

    using LaunchDialog = std::function<void (std::unique_ptr<juce::Component>, const juce::String& title)>;

    /* PreferencesDialog passes its launchDialog service here, which it has already filled with a
       default, so the function it hands over is not empty. */
    explicit ColoursTab (LaunchDialog launchDialog = {});
    ~ColoursTab() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void resized() override;

    void showColourEditor (const juce::String& name, juce::Colour colour, bool isNew,
                           std::function<void (const juce::String&, juce::Colour)> onResult);
    void addColour (const juce::String& name, juce::Colour colour);
    void updateColour (const juce::String& oldName, const juce::String& newName, juce::Colour colour);
    void editSelectedColour();
    void removeSelectedColour();
    void resetPalette();
    void updateButtonStates();

    /** The hex column: red, green and blue as six upper-case digits. */
    static juce::String hexColumnText (juce::Colour colour);

    /* Returns a reference to the tab's own vector, so a caller that needs the colours after a
       later edit must copy them. */
    const std::vector<Okari::PaletteColour>& getPalette() const noexcept { return palette; }
    juce::var getPaletteVar() const;
    void setPalette (const std::vector<Okari::PaletteColour>& newPalette);
    /* Import passes whatever the file holds under "colourPalette", which is a void var when that
       key is absent. */
    void setPaletteFromVar (const juce::var& source);

    void savePalettePreset();
    void loadPalettePreset();
    void writePalettePreset (const juce::File& chosen);
    void readPalettePreset (const juce::File& chosen);

    /* Declared before the list, so it is destroyed after it. */
    std::vector<Okari::PaletteColour> palette;
    juce::ListBox colourList{ "Colours" };
    juce::TextButton addButton{ "Add..." }, editButton{ "Edit..." }, removeButton{ "Remove" }, resetButton{ "Reset Colours" },
        savePresetButton{ "Save Preset..." }, loadPresetButton{ "Load Preset..." };

private:
    void refreshList();

    LaunchDialog launchDialog;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ColoursTab)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColoursTab)
};
