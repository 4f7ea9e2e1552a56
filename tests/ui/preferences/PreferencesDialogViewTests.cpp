/*
 * Pins the layout and the background of the preferences dialog at fixed sizes. The first two tests
 * compare control bounds with exact pixel values, first for the dialog's own buttons and tabs,
 * then for single tab pages resized directly. The last test switches through the tabs, draws the
 * whole dialog each time and samples a few pixels. A deliberate change to a margin, gap or row
 * height means working out these numbers again.
 */
#include "PreferencesTestSupport.h"

#include "ui/preferences/AudioTab.h"
#include "ui/preferences/ColoursTab.h"
#include "ui/preferences/MeteringTab.h"
#include "ui/preferences/MixingTab.h"
#include "ui/preferences/SessionTab.h"
#include "ui/preferences/ShortcutsTab.h"
#include "ui/preferences/UITab.h"

namespace PreferencesDialogViewTests
{
    using namespace PreferencesTest;

    using PreferencesDialogView = DialogFixture;

    TEST_F (PreferencesDialogView, ButtonsAndTabsSitWhereExpected)
    {
        auto& dialog = makeDialog();
        EXPECT_EQ (dialog.getWidth(), 600);
        EXPECT_EQ (dialog.getHeight(), 500);

        // Margins and gaps are 8. From the left, 8 + 80 + 8 gives 96 for the second button; from
        // the right, 600 - 8 - 80 gives 512, then 424 and 336 in steps of 88. The top is 500 - 8 -
        // 24 = 468.
        EXPECT_EQ (dialog.importButton.getBounds(), juce::Rectangle<int> (8, 468, 80, 24));
        EXPECT_EQ (dialog.exportButton.getBounds(), juce::Rectangle<int> (96, 468, 80, 24));
        EXPECT_EQ (dialog.applyButton.getBounds(), juce::Rectangle<int> (336, 468, 80, 24));
        EXPECT_EQ (dialog.okButton.getBounds(), juce::Rectangle<int> (424, 468, 80, 24));
        EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (512, 468, 80, 24));
        // The width is 600 - 2 * 8 = 584, and the height ends 8 above the buttons: 468 - 8 - 8 =
        // 452.
        EXPECT_EQ (dialog.getTabs().getBounds(), juce::Rectangle<int> (8, 8, 584, 452));
        EXPECT_EQ (dialog.getTabs().getTabbedButtonBar().getThickness(), 30);
        EXPECT_EQ (dialog.getTabs().getTabNames(), juce::StringArray ({ "Audio", "Metering", "Mixing", "Session", "UI", "Colours", "Shortcuts" }));

        // A small dialog gets narrower buttons, never overlapping ones.
        dialog.setSize (120, 60);
        // At full width this button would end at 176, well outside a dialog 120 wide.
        EXPECT_LE (dialog.exportButton.getRight(), dialog.getWidth());
    }

    TEST_F (PreferencesDialogView, TabRowsFollowTheSharedForm)
    {
        auto& dialog = makeDialog();
        auto& audio = dialog.getAudioTab();
        // Sizing the page directly makes the expected bounds depend on the tab's own layout, not
        // on the space the tab bar leaves.
        audio.setSize (584, 430);
        // Row 1: label 180, button 120 on the right, box in between; both inset by 4.
        EXPECT_EQ (audio.settingsButton.getBounds(), juce::Rectangle<int> (448, 20, 120, 24));
        EXPECT_EQ (audio.deviceBox.getBounds(), juce::Rectangle<int> (196, 20, 244, 24));
        // Rows are 32 high and start 40 apart from 16, so the third begins at 96, and the inset of
        // 4 gives 100. Without a button the box runs from 196 to the right margin at 568.
        EXPECT_EQ (audio.bufferSizeBox.getBounds(), juce::Rectangle<int> (196, 100, 372, 24));

        auto& metering = dialog.getMeteringTab();
        metering.setSize (584, 430);
        // Sliders fill the row's height without the inset: the second row starts at 16 + 40 = 56
        // and is 32 high.
        EXPECT_EQ (metering.peakHoldSlider.getBounds(), juce::Rectangle<int> (196, 56, 372, 32));
        EXPECT_EQ (metering.peakHoldSlider.getTextBoxWidth(), 80);
        EXPECT_TRUE (metering.peakHoldSlider.isTextBoxEditable());

        auto& session = dialog.getSessionTab();
        session.setSize (584, 430);
        EXPECT_EQ (session.autoSaveToggle.getBounds(), juce::Rectangle<int> (16, 16, 552, 32));
        // The button here is 100 wide, so it starts at 568 - 100 = 468, and the label ends 8
        // before it at 460.
        EXPECT_EQ (session.browseButton.getBounds(), juce::Rectangle<int> (468, 136, 100, 32));
        EXPECT_EQ (session.directoryLabel.getBounds(), juce::Rectangle<int> (196, 136, 264, 32));

        auto& colours = dialog.getColoursTab();
        colours.setSize (584, 430);
        EXPECT_EQ (colours.resetButton.getBounds(), juce::Rectangle<int> (448, 140, 120, 28));
        EXPECT_EQ (colours.savePresetButton.getBounds(), juce::Rectangle<int> (448, 228, 120, 28));
        // The button column starts at 448, and a gap of 16 leaves the list 448 - 16 - 16 = 416
        // wide.
        EXPECT_EQ (colours.colourList.getBounds(), juce::Rectangle<int> (16, 16, 416, 398));

        auto& shortcuts = dialog.getShortcutsTab();
        shortcuts.setSize (584, 430);
        EXPECT_EQ (shortcuts.loadPresetButton.getBounds(), juce::Rectangle<int> (16, 386, 120, 28));
        EXPECT_EQ (shortcuts.savePresetButton.getBounds(), juce::Rectangle<int> (144, 386, 120, 28));
        // The buttons start at 430 - 16 - 28 = 386, and the editor stops 8 above them at 378.
        EXPECT_EQ (shortcuts.keyMappingEditor->getBounds(), juce::Rectangle<int> (16, 16, 552, 362));
    }

    TEST_F (PreferencesDialogView, EveryTabIsDrawnOnTheWindowBackground)
    {
        auto& dialog = makeDialog();
        auto const background = dialog.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).getARGB();
        // The order must match the tab order, since the index picks both the page and the name
        // used for its image and failure messages.
        const char* names[] = { "audio", "metering", "mixing", "session", "ui", "colours", "shortcuts" };

        for (int i = 0; i < 7; ++i)
        {
            dialog.getTabs().setCurrentTabIndex (i);
            auto image = OkariTest::snapshot (dialog, names[i]);
            OkariTest::saveSnapshot (image, juce::String ("preferences-") + names[i]);

            // The dialog's margin and the strip between the tabs and the buttons.
            EXPECT_TRUE (OkariTest::pixelIs (image, 3, 3, background)) << names[i];
            // x = 300 falls in the gap between the export button, which ends at 176, and the apply
            // button, which starts at 336.
            EXPECT_TRUE (OkariTest::pixelIs (image, 300, 480, background)) << names[i];
            // Inside the tab page, clear of its rows (its colour is the same background).
            EXPECT_TRUE (OkariTest::pixelIs (image, 12, 455, background)) << names[i];
            EXPECT_EQ (dialog.getTabs().getCurrentContentComponent()->isVisible(), true);
        }
    }
} // namespace PreferencesDialogViewTests
