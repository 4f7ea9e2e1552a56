/*
 * Edits a list of named colours held in memory and shown in a list box, for which this tab is the
 * model. The box reads palette directly, so a change to the vector must be followed by
 * refreshList, and a change of selection by updateButtonStates. The colour editor, the reset
 * question and the file choosers answer through callbacks that hold a WeakReference, since the tab
 * may be gone by then. Entries are looked up by name, so adding or renaming refuses a name already
 * in use. Preset files hold the same value that getPaletteVar returns and setPaletteFromVar
 * accepts.
 */
#include "ui/preferences/ColoursTab.h"

#include "logging/ConsoleLogger.h"
#include "model/BoundedFileReader.h"
#include "ui/common/MessageBoxSeam.h"
#include "ui/preferences/ColourEditorContent.h"
#include "ui/preferences/PresetFiles.h"

namespace
{
    void logDroppedEntries (int dropped)
    {
        // Zero logs nothing, so callers can pass their count untested.
        if (dropped > 0)
            ConsoleLogger::getInstance().log (Warning, "PreferencesDialog: Colour palette holds more than "
                                                           + std::to_string (Okari::maxPaletteEntries) + " entries; dropped "
                                                           + std::to_string (dropped));
    }
} // namespace

PreferencesDialog::ColoursTab::ColoursTab (LaunchDialog launcher)
    : launchDialog (std::move (launcher))
{
    // Filled before the list box gets its model, so the box finds the default rows at its first
    // update.
    palette = Okari::createDefaultColourPalette();

    addAndMakeVisible (colourList);
    colourList.setModel (this);
    colourList.setRowHeight (28);
    colourList.updateContent();
    colourList.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));

    addAndMakeVisible (addButton);
    addAndMakeVisible (editButton);
    addAndMakeVisible (removeButton);
    addAndMakeVisible (resetButton);
    addAndMakeVisible (loadPresetButton);
    addAndMakeVisible (savePresetButton);

    addButton.onClick = [this]
    {
        // The colour is added only when the editor reports a result; opening the window changes
        // nothing in the palette.
        showColourEditor ("New Colour", juce::Colour (0xff6495ed), true,
                          [self = juce::WeakReference<ColoursTab> (this)] (const juce::String& name, juce::Colour colour)
                          {
                              if (self != nullptr)
                                  self->addColour (name, colour);
                          });
    };
    editButton.onClick = [this]
    { editSelectedColour(); };
    removeButton.onClick = [this]
    { removeSelectedColour(); };
    resetButton.onClick = [this]
    { resetPalette(); };
    loadPresetButton.onClick = [this]
    { loadPalettePreset(); };
    savePresetButton.onClick = [this]
    { savePalettePreset(); };

    // Nothing is selected yet, so Edit and Remove start out disabled.
    updateButtonStates();
}

PreferencesDialog::ColoursTab::~ColoursTab()
{
    // Detaches the model while this tab is still whole; the list box is destroyed later, as a
    // member, and must not call back into it.
    colourList.setModel (nullptr);
}

int PreferencesDialog::ColoursTab::getNumRows()
{
    return (int)palette.size();
}

void PreferencesDialog::ColoursTab::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may also ask for rows past the end of the model when it has space left to fill.
    if (row < 0 || row >= (int)palette.size())
        return;

    auto const& entry = palette[(size_t)row];

    if (selected)
        g.fillAll (juce::Colour (0x33ffffff));

    g.setColour (juce::Colour (0xff000000));
    // At a row height of 28 the outline is a 22 pixel square at (7, 3) and the fill a 20 pixel
    // square at (8, 4), which leaves a one pixel frame.
    g.drawRect (7, 3, height - 6, height - 6, 1);
    g.setColour (entry.colour);
    g.fillRect (8, 4, height - 8, height - 8);

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (14.0f);
    g.drawText (entry.name, height + 12, 0, width - (height - 8) - 30, height, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xff808080));
    g.setFont (11.0f);
    g.drawText (hexColumnText (entry.colour), width - 80, 0, 70, height, juce::Justification::centredRight, true);
}

juce::String PreferencesDialog::ColoursTab::hexColumnText (juce::Colour colour)
{
    // The mask drops the alpha byte, and the padding restores leading zeros: 0xff0000ff becomes
    // "ff", then "0000FF".
    return juce::String::toHexString ((int)(colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
}

void PreferencesDialog::ColoursTab::listBoxItemClicked (int, const juce::MouseEvent&)
{
    updateButtonStates();
}

void PreferencesDialog::ColoursTab::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= (int)palette.size())
        return;

    // Must come first, because editSelectedColour works on the selected row and takes no row of
    // its own.
    colourList.selectRow (row);
    editSelectedColour();
}

void PreferencesDialog::ColoursTab::resized()
{
    auto area = getLocalBounds().reduced (16);
    // The button column is cut off first; the list gets the remaining width, less a 16 pixel gap.
    auto column = area.removeFromRight (120);

    addButton.setBounds (column.removeFromTop (28));
    column.removeFromTop (8);
    editButton.setBounds (column.removeFromTop (28));
    column.removeFromTop (8);
    removeButton.setBounds (column.removeFromTop (28));
    column.removeFromTop (24);
    resetButton.setBounds (column.removeFromTop (28));
    column.removeFromTop (24);
    loadPresetButton.setBounds (column.removeFromTop (28));
    column.removeFromTop (8);
    savePresetButton.setBounds (column.removeFromTop (28));

    area.removeFromRight (16);
    colourList.setBounds (area);
}

void PreferencesDialog::ColoursTab::showColourEditor (const juce::String& name, juce::Colour colour, bool isNew,
                                                      std::function<void (const juce::String&, juce::Colour)> onResult)
{
    // The launcher takes ownership of the content, and with it of the result callback.
    auto content = std::make_unique<ColourEditorContent> (name, colour, std::move (onResult));
    launchDialog (std::move (content), isNew ? "Add Colour" : "Edit Colour");
}

void PreferencesDialog::ColoursTab::addColour (const juce::String& name, juce::Colour colour)
{
    if (Okari::addPaletteColour (palette, name, colour))
    {
        refreshList();
        // Counts on addPaletteColour appending: the new colour is taken to be the last row.
        colourList.selectRow ((int)palette.size() - 1);
        updateButtonStates();
        return;
    }

    PresetFiles::warn ("Cannot Add Colour", "A colour with that name already exists.");
}

void PreferencesDialog::ColoursTab::updateColour (const juce::String& oldName, const juce::String& newName, juce::Colour colour)
{
    auto const index = Okari::findPaletteColour (palette, oldName);
    // Keeping the old name is allowed, so that the colour alone can be changed; any other name
    // must be free. The entry is looked up by name again because the palette may have changed
    // while the editor was open, and -1 means it is gone.
    auto const allowed = index != -1 && (newName == oldName || Okari::findPaletteColour (palette, newName) == -1);

    if (! allowed)
    {
        PresetFiles::warn ("Cannot Update Colour", "A colour with that name already exists.");
        return;
    }

    // Replaced in place, so the entry keeps its row and the selection still points at it.
    palette[(size_t)index] = { newName, colour };
    refreshList();
    colourList.repaint();
}

void PreferencesDialog::ColoursTab::editSelectedColour()
{
    auto const row = colourList.getSelectedRow();

    if (row < 0 || row >= (int)palette.size())
        return;

    auto const entry = palette[(size_t)row];
    // The old name is captured by value as the key for the later update; a row number could point
    // at another entry by then.
    showColourEditor (entry.name, entry.colour, false,
                      [self = juce::WeakReference<ColoursTab> (this), oldName = entry.name] (const juce::String& name, juce::Colour colour)
                      {
                          if (self != nullptr)
                              self->updateColour (oldName, name, colour);
                      });
}

void PreferencesDialog::ColoursTab::removeSelectedColour()
{
    auto const row = colourList.getSelectedRow();

    if (row < 0 || row >= (int)palette.size())
        return;

    Okari::removePaletteColour (palette, palette[(size_t)row].name);
    refreshList();

    // The selection moves to the row above: removing row 3 selects row 2. Removing row 0 selects
    // the new first row, or nothing once the palette is empty.
    if (row > 0)
        colourList.selectRow (row - 1);
    else if (! palette.empty())
        colourList.selectRow (0);
    else
        colourList.deselectAllRows();

    updateButtonStates();
}

void PreferencesDialog::ColoursTab::resetPalette()
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Reset Colour Palette")
                       .withMessage ("This will replace all custom colours with the default palette.\n\nAre you sure?")
                       .withButton ("Reset")
                       .withButton ("Cancel");

    Okari::MessageBoxSeam::show (options, [self = juce::WeakReference<ColoursTab> (this)] (int result)
                                 {
                                     // Only 1, the Reset button, goes on; any other result keeps
                                     // the palette.
                                     if (result != 1 || self == nullptr)
                                         return;

                                     self->palette = Okari::createDefaultColourPalette();
                                     self->refreshList();
                                     self->colourList.deselectAllRows();
                                     self->updateButtonStates(); });
}

void PreferencesDialog::ColoursTab::updateButtonStates()
{
    // getSelectedRow returns -1 when nothing is selected.
    auto const hasSelection = colourList.getSelectedRow() >= 0;
    editButton.setEnabled (hasSelection);
    removeButton.setEnabled (hasSelection);
}

juce::var PreferencesDialog::ColoursTab::getPaletteVar() const
{
    return Okari::colourPaletteToVar (palette);
}

void PreferencesDialog::ColoursTab::setPalette (const std::vector<Okari::PaletteColour>& newPalette)
{
    palette = newPalette;

    // Keeps the entries at the front: a palette three over the limit loses its last three, and the
    // log reports 3.
    if (palette.size() > Okari::maxPaletteEntries)
    {
        logDroppedEntries ((int)(palette.size() - Okari::maxPaletteEntries));
        palette.resize (Okari::maxPaletteEntries);
    }

    refreshList();
    colourList.deselectAllRows();
    updateButtonStates();
}

void PreferencesDialog::ColoursTab::setPaletteFromVar (const juce::var& source)
{
    // colourPaletteFromVar fills palette and returns how many entries it dropped. Anything but an
    // array, such as a setting that was never stored, gives the default palette.
    if (source.isArray())
        logDroppedEntries (Okari::colourPaletteFromVar (palette, source));
    else
        palette = Okari::createDefaultColourPalette();

    // The old selection is cleared because its row number may now mean another colour, or none.
    refreshList();
    colourList.deselectAllRows();
    updateButtonStates();
}

void PreferencesDialog::ColoursTab::refreshList()
{
    // updateContent picks up a changed number of rows; the repaint also covers edits that leave
    // the number as it was.
    colourList.updateContent();
    colourList.repaint();
}

void PreferencesDialog::ColoursTab::savePalettePreset()
{
    PresetFiles::chooseFileToSave ("Save Colour Palette Preset", ".okr-pal",
                                   [self = juce::WeakReference<ColoursTab> (this)] (const juce::File& file)
                                   {
                                       if (self != nullptr)
                                           self->writePalettePreset (file);
                                   });
}

void PreferencesDialog::ColoursTab::loadPalettePreset()
{
    PresetFiles::chooseFileToOpen ("Load Colour Palette Preset", ".okr-pal",
                                   [self = juce::WeakReference<ColoursTab> (this)] (const juce::File& file)
                                   {
                                       if (self != nullptr)
                                           self->readPalettePreset (file);
                                   });
}

void PreferencesDialog::ColoursTab::writePalettePreset (const juce::File& chosen)
{
    // An empty path means that no file was chosen, so nothing is written and no warning appears.
    if (chosen.getFullPathName().isEmpty())
        return;

    auto const target = PresetFiles::withExtension (chosen, ".okr-pal");

    // Only a failure is reported; a successful save is silent.
    if (! PresetFiles::writeText (target, PresetFiles::toJsonText (getPaletteVar())))
        PresetFiles::warn ("Save Preset", "Failed to save colour palette file.");
}

void PreferencesDialog::ColoursTab::readPalettePreset (const juce::File& chosen)
{
    juce::String text;
    auto const result = PresetFiles::readText (chosen, text);

    // An ignored read ends without a message. Any other result except read becomes nullopt below
    // and shares the warning for text that does not parse.
    if (result == PresetFiles::ReadResult::ignored)
        return;

    auto const parsed = result == PresetFiles::ReadResult::read ? Okari::BoundedFileReader::parseJson (text) : std::nullopt;

    // The array test has to be made here: setPaletteFromVar would answer any other value by
    // loading the default palette. This way a file that cannot be used leaves the user's colours
    // as they were.
    if (parsed.has_value() && parsed->isArray())
    {
        setPaletteFromVar (*parsed);
        return;
    }

    PresetFiles::warn ("Load Preset", "Failed to parse colour palette file. It may be corrupted.");
}
