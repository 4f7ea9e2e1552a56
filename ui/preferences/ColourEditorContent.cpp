/*
 * Lets the user edit a name and a colour and hands both to the owner's callback. OK goes through
 * validate, which refuses a blank name and otherwise reports the pair and closes with 1. Cancel
 * closes with 0 and reports nothing.
 */
#include "ui/preferences/ColourEditorContent.h"

#include "ui/preferences/PresetFiles.h"

PreferencesDialog::ColoursTab::ColourEditorContent::ColourEditorContent (const juce::String& name, juce::Colour colour, Result result)
    : onResult (std::move (result))
{
    nameLabel.setText ("Name:", juce::dontSendNotification);
    nameEditor.setText (name, false);
    colourSelector.setCurrentColour (colour, juce::dontSendNotification);

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (nameEditor);
    addAndMakeVisible (colourSelector);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    okButton.onClick = [this]
    { validate(); };
    cancelButton.onClick = [this]
    { close (0); };

    setSize (320, 440);
}

PreferencesDialog::ColoursTab::ColourEditorContent::~ColourEditorContent() = default;

void PreferencesDialog::ColoursTab::ColourEditorContent::resized()
{
    auto area = getLocalBounds().reduced (8);
    auto buttons = area.removeFromBottom (32);
    cancelButton.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (8);
    okButton.setBounds (buttons.removeFromRight (80));
    area.removeFromBottom (8);

    auto nameRow = area.removeFromTop (24);
    nameLabel.setBounds (nameRow.removeFromLeft (50));
    nameEditor.setBounds (nameRow);
    area.removeFromTop (8);
    colourSelector.setBounds (area);
}

void PreferencesDialog::ColoursTab::ColourEditorContent::validate()
{
    auto const name = nameEditor.getText().trim();

    if (name.isEmpty())
    {
        // The window stays open after the warning, so the name can be corrected.
        PresetFiles::warn ("Invalid Name", "Colour name cannot be empty.");
        return;
    }

    if (onResult)
        onResult (name, colourSelector.getCurrentColour());

    // Closes whatever the callback made of the colour; a refusal, such as a duplicate name in
    // ColoursTab, is shown by the receiver.
    close (1);
}

void PreferencesDialog::ColoursTab::ColourEditorContent::close (int result)
{
    // Looked up at each call because the window becomes a parent only after construction; without
    // one nothing happens.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
