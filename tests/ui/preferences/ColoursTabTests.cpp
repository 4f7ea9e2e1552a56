/*
 * Checks the page that edits the colour palette: adding, renaming, removing, resetting and drawing
 * its rows. Editors opened by the page are collected in launched with their titles in
 * launchedTitles, and message boxes in boxes.shown. A test presses a button, fills in the latest
 * editor, presses its OK and then looks at the palette, the selection and the boxes. The page is
 * reached through the dialog, so makeDialog has to come before tab().
 */
#include "PreferencesTestSupport.h"

#include "ui/preferences/ColourEditorContent.h"
#include "ui/preferences/ColoursTab.h"

namespace ColoursTabTests
{
    using namespace PreferencesTest;

    using Editor = PreferencesDialog::ColoursTab::ColourEditorContent;

    struct ColoursTabTest : DialogFixture
    {
        PreferencesDialog::ColoursTab& tab() { return dialog->getColoursTab(); }

        // Needs at least one launched editor, since back() on an empty list is undefined. The cast
        // confirms that the launched component is a colour editor.
        Editor& lastEditor()
        {
            auto* editor = dynamic_cast<Editor*> (launched.back().get());
            EXPECT_NE (editor, nullptr);
            return *editor;
        }

        /** Opens the editor as the user would and presses its "OK". */
        void finishEditor (const juce::String& name, juce::Colour colour)
        {
            // Works on the editor launched last; the test must have opened it beforehand.
            auto& editor = lastEditor();
            editor.nameEditor.setText (name);
            editor.colourSelector.setCurrentColour (colour);
            press (editor.okButton);
        }

        // Gives -1 for a name that is not in the palette, which the removal test relies on.
        int indexOf (const juce::String& name) { return Okari::findPaletteColour (tab().getPalette(), name); }
    };

    TEST_F (ColoursTabTest, AddingAndRenamingRefuseNamesTakenIgnoringCase)
    {
        makeDialog();
        press (tab().addButton);
        ASSERT_EQ (launchedTitles, juce::StringArray ({ "Add Colour" }));
        EXPECT_EQ (lastEditor().nameEditor.getText(), "New Colour");
        EXPECT_EQ (lastEditor().colourSelector.getCurrentColour().getARGB(), 0xff6495edu);

        // The default palette of 17 already has "Red", so "red" is refused and the size stays at
        // 17.
        finishEditor ("red", juce::Colours::white);
        ASSERT_EQ (boxes.shown.size(), 1u);
        EXPECT_EQ (boxes.shown[0].title, "Cannot Add Colour");
        EXPECT_EQ (boxes.shown[0].message, "A colour with that name already exists.");
        EXPECT_EQ (tab().getPalette().size(), 17u);

        tab().colourList.selectRow (0);
        tab().editSelectedColour();
        EXPECT_EQ (launchedTitles[1], "Edit Colour");
        // Row 0 is "Red" itself, yet changing just the case of its own name is refused too. The
        // exact same name is accepted further down, so that a colour can be changed alone.
        finishEditor ("RED", juce::Colours::white);
        ASSERT_EQ (boxes.shown.size(), 2u);
        EXPECT_EQ (boxes.shown[1].title, "Cannot Update Colour");
        EXPECT_EQ (tab().getPalette()[0].name, "Red");

        // The colour alone may change.
        tab().editSelectedColour();
        finishEditor ("Red", juce::Colour (0xff102030));
        EXPECT_EQ (boxes.shown.size(), 2u);
        EXPECT_EQ (tab().getPalette()[0].colour.getARGB(), 0xff102030u);
    }

    // A name of blanks counts as empty after trimming. The refusal leaves the editor usable, so
    // finishEditor goes on with the same one without pressing Add again.
    TEST_F (ColoursTabTest, NamesAreTrimmedAndNeverEmpty)
    {
        makeDialog();
        press (tab().addButton);
        auto& editor = lastEditor();
        editor.nameEditor.setText ("   ");
        press (editor.okButton);
        ASSERT_EQ (boxes.shown.size(), 1u);
        EXPECT_EQ (boxes.shown[0].title, "Invalid Name");
        EXPECT_EQ (boxes.shown[0].message, "Colour name cannot be empty.");
        EXPECT_EQ (tab().getPalette().size(), 17u);

        finishEditor ("  Teal  ", juce::Colour (0xff008080));
        ASSERT_EQ (tab().getPalette().size(), 18u);
        EXPECT_EQ (tab().getPalette().back().name, "Teal");
        // The new colour goes to the end, at index 17 after the 17 defaults, and is selected,
        // which enables the edit button.
        EXPECT_EQ (tab().colourList.getSelectedRow(), 17);
        EXPECT_TRUE (tab().editButton.isEnabled());
    }

    // Built directly with no callback, since nothing is pressed. The bounds keep a margin of 8:
    // Cancel ends at 232 + 80 = 312 of 320, OK ends 8 before it at 224, and both end at 432 of
    // 440.
    TEST_F (ColoursTabTest, TheEditorIsLaidOutAsAskedWithoutAlpha)
    {
        Editor editor ("Name", juce::Colours::red, nullptr);
        EXPECT_EQ (editor.getWidth(), 320);
        EXPECT_EQ (editor.getHeight(), 440);
        // The lowest bit, the alpha channel flag of JUCE's ColourSelector, is not set.
        EXPECT_EQ (Editor::selectorFlags, 0x1a);
        EXPECT_EQ (editor.cancelButton.getBounds(), juce::Rectangle<int> (232, 400, 80, 32));
        EXPECT_EQ (editor.okButton.getBounds(), juce::Rectangle<int> (144, 400, 80, 32));
        EXPECT_EQ (editor.nameEditor.getBounds(), juce::Rectangle<int> (58, 8, 254, 24));
        // Paints the editor once to run its drawing code; the image is not compared.
        OkariTest::snapshot (editor);
    }

    TEST_F (ColoursTabTest, RemovingTheLastEntryLeavesAnEmptyPaletteThatReadsAsTheDefaults)
    {
        makeDialog();
        tab().setPalette ({ { "Only", juce::Colours::blue } });
        EXPECT_FALSE (tab().editButton.isEnabled());
        tab().colourList.selectRow (0);
        // Brings the buttons in line with the new selection before Remove is pressed.
        tab().updateButtonStates();
        press (tab().removeButton);

        EXPECT_TRUE (tab().getPalette().empty());
        EXPECT_EQ (tab().colourList.getSelectedRow(), -1);
        EXPECT_FALSE (tab().editButton.isEnabled());
        EXPECT_FALSE (tab().removeButton.isEnabled());

        dialog->applySettings();
        // The store keeps the palette empty, with no children. It is the reading side that turns
        // an empty palette into the 17 defaults.
        EXPECT_EQ (category ("ColourPalette").getNumChildren(), 0);
        EXPECT_EQ (PreferencesManager::getInstance().getColourPalette().size(), 17u);
    }

    // Removing row 3 selects row 2. Row 0 has no row above it, so the selection stays at 0, where
    // the next colour, Orange, has moved up.
    TEST_F (ColoursTabTest, RemovalSelectsTheRowAbove)
    {
        makeDialog();
        tab().colourList.selectRow (3);
        tab().removeSelectedColour();
        EXPECT_EQ (indexOf ("Green"), -1);
        EXPECT_EQ (tab().colourList.getSelectedRow(), 2);
        tab().colourList.selectRow (0);
        tab().removeSelectedColour();
        EXPECT_EQ (tab().colourList.getSelectedRow(), 0);
        EXPECT_EQ (tab().getPalette()[0].name, "Orange");
    }

    TEST_F (ColoursTabTest, ResetReplacesThePaletteOnlyOnReset)
    {
        makeDialog();
        tab().setPalette ({ { "Mine", juce::Colours::blue } });

        press (tab().resetButton);
        ASSERT_EQ (boxes.shown.size(), 1u);
        EXPECT_EQ (boxes.shown[0].title, "Reset Colour Palette");
        EXPECT_EQ (boxes.shown[0].message, "This will replace all custom colours with the default palette.\n\nAre you sure?");
        EXPECT_EQ (boxes.shown[0].buttons, juce::StringArray ({ "Reset", "Cancel" }));
        EXPECT_EQ (boxes.shown[0].icon, juce::MessageBoxIconType::QuestionIcon);
        boxes.answerWithButton ("Cancel");
        // The answer arrives through the message queue. Without draining it, the size check could
        // pass before the answer was handled.
        drainMessages();
        EXPECT_EQ (tab().getPalette().size(), 1u);

        press (tab().resetButton);
        boxes.answerWithButton ("Reset");
        // Waits for the palette to be replaced, as the answer is handled later and not inside
        // answerWithButton.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return tab().getPalette().size() == 17; }));
        EXPECT_EQ (tab().colourList.getSelectedRow(), -1);
    }

    TEST_F (ColoursTabTest, RowsShowSwatchNameAndHex)
    {
        makeDialog();
        tab().setPalette ({ { "Cornflower", juce::Colour (0xff6495ed) }, { "Red", juce::Colour (0xffe74c3c) } });
        tab().setSize (400, 200);
        tab().colourList.selectRow (1);
        auto image = OkariTest::snapshot (tab());

        // Swatch of row 0 inside its black outline; the list's own origin is (16, 16).
        EXPECT_TRUE (OkariTest::pixelIs (image, 16 + 7, 16 + 3, 0xff000000));
        EXPECT_TRUE (OkariTest::pixelIs (image, 16 + 12, 16 + 12, 0xff6495ed));

        // The text leaves out alpha and pads to six upper-case digits, so 0x00000a0b reads 000A0B.
        EXPECT_EQ (PreferencesDialog::ColoursTab::hexColumnText (juce::Colour (0xff6495ed)), "6495ED");
        EXPECT_EQ (PreferencesDialog::ColoursTab::hexColumnText (juce::Colour (0x00000a0b)), "000A0B");
    }
} // namespace ColoursTabTests
