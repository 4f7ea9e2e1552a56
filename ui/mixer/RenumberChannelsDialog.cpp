/*
 * Builds channel names from a prefix, a separator and a zero-padded number, and shows the dialog
 * that asks for these parts. launch opens the dialog in a window of its own; the Renumber button
 * runs applyAndClose, which reads the fields, calls onRenumber and then closes, while Cancel
 * closes without calling it.
 */
#include "ui/mixer/RenumberChannelsDialog.h"

namespace Okari
{
    namespace
    {
        // Six digits: start numbers beyond any channel count, never an int overflow.
        constexpr int maxDigits = 6;
    } // namespace

    // For prefix "Ch", separator " " and width 3, the number 7 gives "Ch 007" and -5 gives "Ch
    // -005", since the sign is not counted in the width. A number with more digits than the width
    // is kept whole.
    juce::String formatRenumberedName (const juce::String& prefix, int number, int width, const juce::String& separator)
    {
        // Negated as 64 bits because the lowest int has no positive counterpart in 32.
        const auto magnitude = number < 0 ? -static_cast<juce::int64> (number) : static_cast<juce::int64> (number);
        auto digits = juce::String (magnitude);
        const int padTo = juce::jlimit (0, maxRenumberPadWidth, width);

        if (digits.length() < padTo)
            digits = juce::String::repeatedString ("0", padTo - digits.length()) + digits;

        const auto numberText = number < 0 ? "-" + digits : digits;
        return prefix.isNotEmpty() ? prefix + separator + numberText : numberText;
    }

    RenumberChannelsDialog::RenumberChannelsDialog (int channelCount, Callback callback)
        : onRenumber (std::move (callback))
    {
        titleLabel.setText ("Rename " + juce::String (channelCount) + " channel(s) sequentially.", juce::dontSendNotification);
        addAndMakeVisible (titleLabel);

        struct Row
        {
            juce::Label& label;
            const char* labelText;
            juce::TextEditor& editor;
            const char* initial;
            bool digitsOnly;
        };

        const Row rows[] = {
            { prefixLabel, "Prefix:", prefixEditor, "Ch", false },
            { startLabel, "Start number:", startEditor, "1", true },
            { padLabel, "Zero-pad width:", padEditor, "0", true },
            { separatorLabel, "Separator:", separatorEditor, " ", false },
        };

        for (const auto& row : rows)
        {
            row.label.setText (row.labelText, juce::dontSendNotification);
            row.label.setJustificationType (juce::Justification::centredRight);
            addAndMakeVisible (row.label);

            row.editor.setMultiLine (false);
            row.editor.setPasswordCharacter (0);

            // Bars a typed minus sign too, so a start number typed here runs from 0 to 999999.
            if (row.digitsOnly)
                row.editor.setInputRestrictions (maxDigits, "0123456789");

            row.editor.setText (row.initial, true);
            addAndMakeVisible (row.editor);
        }

        renumberButton.onClick = [this]
        { applyAndClose(); };
        cancelButton.onClick = [this]
        { closeDialog(); };
        addAndMakeVisible (renumberButton);
        addAndMakeVisible (cancelButton);

        // Comes last so that resized lays out children that are already in place.
        setSize (300, 210);
    }

    juce::DialogWindow* RenumberChannelsDialog::launch (int channelCount, Callback callback)
    {
        juce::DialogWindow::LaunchOptions options;
        // The window deletes the dialog, and is itself deleted when its modal state ends, so
        // callers must not use the returned pointer beyond that.
        options.content.setOwned (new RenumberChannelsDialog (channelCount, std::move (callback)));
        options.dialogTitle = "Renumber Channels";
        options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        return options.launchAsync();
    }

    void RenumberChannelsDialog::resized()
    {
        auto area = getLocalBounds().reduced (12);
        area.setSize (std::max (0, area.getWidth()), std::max (0, area.getHeight()));

        // At 300 by 210 the padding leaves 276 by 186. The title and its gap take 32 and the four
        // rows with theirs 128, so the buttons get 26 rather than 28. Bounding each cut by what is
        // left keeps a smaller dialog from negative sizes.
        titleLabel.setBounds (area.removeFromTop (std::min (22, area.getHeight())));
        area.removeFromTop (std::min (10, area.getHeight()));

        for (auto [label, editor] : { std::pair{ &prefixLabel, &prefixEditor }, std::pair{ &startLabel, &startEditor },
                                      std::pair{ &padLabel, &padEditor }, std::pair{ &separatorLabel, &separatorEditor } })
        {
            auto row = area.removeFromTop (std::min (26, area.getHeight()));
            label->setBounds (row.removeFromLeft (std::min (120, row.getWidth())));
            row.removeFromLeft (std::min (6, row.getWidth()));
            editor->setBounds (row);
            area.removeFromTop (std::min (6, area.getHeight()));
        }

        auto buttons = area.removeFromBottom (std::min (28, area.getHeight()));
        cancelButton.setBounds (buttons.removeFromRight (std::min (95, buttons.getWidth())));
        buttons.removeFromRight (std::min (8, buttons.getWidth()));
        renumberButton.setBounds (buttons.removeFromRight (std::min (95, buttons.getWidth())));
    }

    void RenumberChannelsDialog::applyAndClose()
    {
        if (onRenumber)
        {
            // An empty field reads as 0; the pad width stays within what the rule applies.
            const int start = startEditor.getText().getIntValue();
            const int pad = juce::jlimit (0, maxRenumberPadWidth, padEditor.getText().getIntValue());
            // Runs while the dialog still exists, since the callback is one of its members and
            // closing leads to its deletion.
            onRenumber (prefixEditor.getText(), start, pad, separatorEditor.getText());
        }

        closeDialog();
    }

    void RenumberChannelsDialog::closeDialog()
    {
        // Ends the modal state begun by launchAsync, after which the window is deleted; outside a
        // DialogWindow nothing happens.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    }
} // namespace Okari
