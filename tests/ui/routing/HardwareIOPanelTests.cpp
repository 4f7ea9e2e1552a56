/*
 * Runs the hardware channel panel on the fixture's session and checks that edits reach both the
 * state tree and the engine's hardware configuration. Renames can be undone and are reported as
 * name changes, while colours are written without undo; both mark the session modified, which is
 * reported once until the flag is cleared. A table row stands for the nth child of its type in the
 * hardware node, whatever other children lie between. Rows are rebuilt through the message loop
 * after children change or the node is replaced, so tests pump until the row count is right.
 */
#include "PanelFixture.h"

#include "persistence/PreferencesManager.h"
#include "ui/routing/ChannelColourMenu.h"
#include "ui/routing/HardwareIOPanel.h"

namespace HardwareIOPanelTests
{
    using namespace OkariTest;
    namespace IDs = Okari::IDs;

    constexpr int rowHeight = 32;

    juce::Point<float> rowPoint (int row, float x = 100.0f)
    {
        // The default x of 100 lies in the name column, so the same point serves for selecting and
        // for the double click that starts a rename.
        return { x, (float)(row * rowHeight + rowHeight / 2) };
    }

    class HardwarePanel : public PanelFixture
    {
    protected:
        void SetUp() override
        {
            PanelFixture::SetUp();
            // The preferences are a singleton that outlives a single test, so the palette is put
            // back to the default before each panel is made.
            PreferencesManager::getInstance().setColourPalette (Okari::createDefaultColourPalette());
            makePanel();
        }

        void makePanel()
        {
            // Needs the bridge, so it may run only after the base SetUp(). Tests that delete the
            // panel call it again to get a new one.
            panel = std::make_unique<HardwareIOPanel> (bridge.get());
            panel->setSize (1000, 400);
        }

        void destroyViews() override { panel.reset(); }

        // Looks the node up on each call, because a hardware sync can replace it and a kept copy
        // would go on pointing at the old one.
        juce::ValueTree input (int n) const { return nthOfType (tree.getHardwareTree(), IDs::HardwareInput, n); }
        // A row without the property gives an empty string, which is how the tests recognise "no
        // colour".
        juce::String inputColour (int n) const { return input (n)[IDs::hwChannelColour].toString(); }
        BaseChannelTablePanel::ChannelTable& inputs() { return *panel->getInputTable(); }

        std::unique_ptr<HardwareIOPanel> panel;
    };

    TEST_F (HardwarePanel, ShowsTheHardwareChannelsUnderTheirTitles)
    {
        EXPECT_EQ (panel->getInputHeader()->getTitle(), "Hardware Inputs");
        EXPECT_EQ (panel->getOutputHeader()->getTitle(), "Hardware Outputs");
        EXPECT_EQ (inputs().getRows().size(), 8u);
        EXPECT_EQ (panel->getOutputTable()->getRows().size(), 6u);
        EXPECT_EQ (inputs().getChannelName (2), "Input 3");
        // Row 20 does not exist among the eight inputs; the answer is silence, -100 dB.
        EXPECT_EQ (inputs().getMeterLevelDb (20), -100.0f);
        EXPECT_EQ (inputs().getNameColumnWidth(), 200);
        // Each half is 500 wide, so 250 remain for the meter after the number and name columns.
        EXPECT_EQ (inputs().getRows()[0].meterBounds, juce::Rectangle<int> (250, 0, 250, 32));
    }

    TEST_F (HardwarePanel, RenamingInput3RenamesTheFourthInputUndoably)
    {
        // Other children first, so that position among inputs is what counts.
        tree.getHardwareTree().addChild (juce::ValueTree ("Note"), 0, nullptr);
        // Opens a transaction for this rename alone; the second rename gets its own, so that each
        // undo() below takes back exactly one.
        undoManager.beginNewTransaction();

        OkariTest::doubleClick (inputs(), rowPoint (3));
        ASSERT_NE (inputs().getNameEditor(), nullptr);
        EXPECT_EQ (inputs().getNameEditor()->editor.getText(), "Input 4");
        inputs().getNameEditor()->editor.setText ("Vocal", false);
        inputs().getNameEditor()->commit();

        EXPECT_EQ (input (3)[IDs::name].toString(), "Vocal");
        // The engine's copy must have the new name as soon as the commit returns, without pumping
        // messages.
        EXPECT_EQ (session->hwConfig.getInputChannelName (3), "Vocal");
        EXPECT_EQ (modifiedCalls, std::vector<bool>{ true });
        EXPECT_EQ (nameChanges, 1);

        undoManager.beginNewTransaction();
        inputs().startRename (0);
        inputs().getNameEditor()->editor.setText ("Kick", false);
        inputs().getNameEditor()->commit();
        EXPECT_EQ (modifiedCalls, std::vector<bool>{ true }); // only the first change since the flag was cleared
        EXPECT_EQ (nameChanges, 2);

        // Undo goes backwards: first "Kick" on row 0, then "Vocal" on row 3.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (input (0)[IDs::name].toString(), "Input 1");
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (input (3)[IDs::name].toString(), "Input 4");
        // The table gives the restored name at once; only changes to the set of rows have to wait
        // for the message loop.
        EXPECT_EQ (inputs().getChannelName (3), "Input 4");
    }

    TEST_F (HardwarePanel, TheRowMenuOffersThePaletteCustomAndClear)
    {
        auto palette = Okari::createDefaultColourPalette();
        const auto entries = OkariTest::walkMenu (ChannelColourMenu::build (palette));

        ASSERT_FALSE (entries.empty());
        EXPECT_EQ (entries[0].text, "Set Colour");
        EXPECT_TRUE (entries[0].hasSubMenu);
        // A heading, 17 colours, a separator, the custom entry, a second separator and the clear
        // entry: 22 in all. A colour's ID is 100 plus its palette index, so the 17 run from 100 to
        // 116.
        ASSERT_EQ (entries.size(), 1u + 17u + 1u + 1u + 1u + 1u);
        EXPECT_EQ (entries[1].itemID, 100);
        EXPECT_EQ (entries[1].text, "Red");
        EXPECT_EQ (entries[1].colour, juce::Colour (0xffe74c3c));
        EXPECT_EQ (entries[17].itemID, 116);
        EXPECT_EQ (entries[17].text, "Dark Gray");
        EXPECT_TRUE (entries[18].isSeparator);
        EXPECT_EQ (entries[19].itemID, 50);
        EXPECT_EQ (entries[19].text, "Custom Colour...");
        EXPECT_TRUE (entries[20].isSeparator);
        EXPECT_EQ (entries[21].itemID, 51);
        EXPECT_EQ (entries[21].text, "Clear Colour");

        // An empty palette has no separator before "Custom Colour...", a huge one is cut at 256 entries.
        EXPECT_EQ (OkariTest::walkMenu (ChannelColourMenu::build ({})).size(), 1u + 1u + 1u + 1u);

        // Brings the palette to 317 colours. The last one offered has index 255 and so ID 355,
        // which is "Extra 238", since 17 + 238 = 255.
        for (int k = 0; k < 300; ++k)
            Okari::addPaletteColour (palette, "Extra " + juce::String (k), juce::Colour (0xff000000 + (juce::uint32)k));

        const auto many = OkariTest::walkMenu (ChannelColourMenu::build (palette));
        EXPECT_NE (OkariTest::findMenuEntry (many, 355), nullptr);
        EXPECT_EQ (OkariTest::findMenuEntry (many, 356), nullptr);
        // Index 256 exists in this palette but is never offered in the menu, so its ID must not be
        // accepted either.
        EXPECT_EQ (ChannelColourMenu::interpret (356, palette).action, ChannelColourMenu::Action::none);
        // JUCE reports 0 for a menu that was dismissed without a choice.
        EXPECT_EQ (ChannelColourMenu::interpret (0, palette).action, ChannelColourMenu::Action::none);
    }

    TEST_F (HardwarePanel, APaletteColourGoesToTheTreeAndTheEngineWithoutUndo)
    {
        // A ninth input in the tree that the engine's session does not have.
        tree.getHardwareTree().appendChild (juce::ValueTree (IDs::HardwareInput, { { IDs::index, 8 }, { IDs::name, "Extra" } }), nullptr);
        session->hwConfig.inputChannelColours.clear(); // grown as needed
        undoManager.beginNewTransaction();
        const auto palette = Okari::createDefaultColourPalette();

        // The ID 103 stands for palette index 3. The rows are deliberately not adjacent, and row 8
        // is the one only the tree has.
        panel->handleRowMenuResult (true, { 1, 2, 5, 8 }, 100 + 3, palette); // "Green"

        for (int row : { 1, 2, 5, 8 })
            EXPECT_EQ (inputColour (row), "ff2ecc71") << row;

        EXPECT_EQ (inputColour (0), "");
        // Regrown from empty to eight, not nine: row 8 gets its colour in the tree, but the
        // engine's list stops at its own number of inputs.
        ASSERT_EQ (session->hwConfig.inputChannelColours.size(), 8u);
        EXPECT_EQ (session->hwConfig.inputChannelColours[1], "ff2ecc71");
        EXPECT_EQ (session->hwConfig.inputChannelColours[5], "ff2ecc71");
        // Rows skipped while the list grows are filled with empty strings, meaning no colour.
        EXPECT_EQ (session->hwConfig.inputChannelColours[0], "");
        // Colours bypass the undo history, unlike the renames above.
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_EQ (modifiedCalls, std::vector<bool>{ true });
        EXPECT_EQ (nameChanges, 0);

        // The stripes appear at the next repaint.
        panel->resized();
        const auto image = OkariTest::snapshot (*panel);
        EXPECT_TRUE (OkariTest::pixelIs (image, 1, 40 + rowHeight + 10, 0xff2ecc71));
        EXPECT_TRUE (OkariTest::pixelIs (image, 1, 40 + 5 * rowHeight + 10, 0xff2ecc71));
        EXPECT_FALSE (OkariTest::pixelIs (image, 1, 40 + 3 * rowHeight + 10, 0xff2ecc71, 20));

        // Outputs are another list.
        panel->handleRowMenuResult (false, { 0 }, 100, palette);
        // ID 100 is the first palette colour. Output row 0 takes it, and input row 0 stays without
        // one, although both have the same row number.
        EXPECT_EQ (nthOfType (tree.getHardwareTree(), IDs::HardwareOutput, 0)[IDs::hwChannelColour].toString(), "ffe74c3c");
        EXPECT_EQ (session->hwConfig.outputChannelColours[0], "ffe74c3c");
        EXPECT_EQ (inputColour (0), "");
    }

    TEST_F (HardwarePanel, ClearingAndTransparentColours)
    {
        panel->setChannelColours (true, { 2 }, juce::Colour (0xff112233));
        // Only the first change after clearing is reported, so without this the next call would
        // leave no entry. The record is emptied afterwards so that it starts from nothing.
        bridge->clearSessionModified();
        modifiedCalls.clear();

        // 51 is the clear entry. It needs no palette, so an empty one will do.
        panel->handleRowMenuResult (true, { 2, 4 }, 51, {}); // 4 has no colour: still marks the session modified
        EXPECT_EQ (inputColour (2), "");
        EXPECT_EQ (session->hwConfig.inputChannelColours[2], "");
        EXPECT_EQ (modifiedCalls, std::vector<bool>{ true });

        panel->setChannelColours (true, { 3 }, juce::Colour (0x00123456));
        // JUCE writes a colour as hex without leading zeros, so 0x00123456 becomes "123456". Read
        // back, it has alpha 0 and counts as no colour.
        EXPECT_EQ (inputColour (3), "123456");
        EXPECT_EQ (inputs().getRowColour (3).getAlpha(), 0);

        const auto image = OkariTest::snapshot (*panel);
        const auto bg = panel->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        // Compares the stripe position with plain background in the same row, because odd rows
        // such as 3 are brighter than the panel's background.
        EXPECT_EQ (image.getPixelAt (1, 40 + 3 * rowHeight + 10).getARGB(), image.getPixelAt (30, 40 + 3 * rowHeight + 4).getARGB());
        EXPECT_TRUE (OkariTest::pixelIs (image, 1, 40 + 4 * rowHeight + 10, bg.getARGB()));
    }

    TEST_F (HardwarePanel, TheCustomColourDialogStartsAtTheLowestSelectedRowsColourAndCancelChangesNothing)
    {
        panel->setChannelColours (true, { 4 }, juce::Colour (0xff9b59b6));
        panel->setChannelColours (true, { 6 }, juce::Colour (0xff3498db));
        const auto palette = Okari::createDefaultColourPalette();

        // The set is ordered, so its first element is the lowest row, and that row alone decides.
        // { 1, 4 } starts at the default cornflower blue because row 1 has no colour, although row
        // 4 has one; an empty set gives the same default.
        const struct
        {
            std::set<int> rows;
            juce::uint32 initial;
        } cases[] = { { { 4, 6 }, 0xff9b59b6 }, { { 6, 7 }, 0xff3498db }, { { 1, 4 }, 0xff6495ed }, { {}, 0xff6495ed } };

        for (const auto& c : cases)
        {
            panel->handleRowMenuResult (true, c.rows, 50, palette);
            auto* dialog = findDialog ("Select Hardware Channel Colour");
            ASSERT_NE (dialog, nullptr);
            auto* picker = pickerOf (dialog);
            ASSERT_NE (picker, nullptr);
            EXPECT_EQ (picker->selector.getCurrentColour(), juce::Colour (c.initial));
            EXPECT_TRUE (dialog->isCurrentlyModal());

            // Changes the colour before cancelling, so that a picker writing to the rows while it
            // is open would show up in the checks after the loop.
            picker->selector.setCurrentColour (juce::Colours::orange);
            OkariTest::click (picker->cancelButton, { 5.0f, 5.0f });
            // The dialog goes away through the message loop. Without the wait, the next round
            // could find the old one by its title.
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return findDialog ("Select Hardware Channel Colour") == nullptr; }));
        }

        // Escape closes it too, without a change.
        panel->handleRowMenuResult (true, { 4 }, 50, palette);
        auto* dialog = findDialog ("Select Hardware Channel Colour");
        ASSERT_NE (dialog, nullptr);
        pickerOf (dialog)->selector.setCurrentColour (juce::Colours::orange);
        EXPECT_TRUE (OkariTest::keyPress (*dialog, juce::KeyPress (juce::KeyPress::escapeKey)));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return findDialog ("Select Hardware Channel Colour") == nullptr; }));
        // Checked once for all the cancelled dialogs and the one closed with Escape.
        EXPECT_EQ (inputColour (4), "ff9b59b6");
        EXPECT_EQ (inputColour (6), "ff3498db");

        // "OK" colours every row of the selection the dialog was opened for.
        dialog = panel->showColourDialog (true, { 4, 5 });
        ASSERT_NE (dialog, nullptr);
        auto* picker = pickerOf (dialog);
        // Cancel stands 8 pixels from the right edge, with OK 8 pixels to its left.
        EXPECT_EQ (picker->cancelButton.getRight(), picker->getWidth() - 8);
        EXPECT_EQ (picker->okButton.getRight(), picker->cancelButton.getX() - 8);
        EXPECT_EQ (picker->okButton.getWidth(), 80);
        EXPECT_EQ (picker->okButton.getHeight(), 24);
        picker->selector.setCurrentColour (juce::Colour (0xff102030));
        OkariTest::snapshot (*picker, "picker");
        OkariTest::click (picker->okButton, { 5.0f, 5.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return findDialog ("Select Hardware Channel Colour") == nullptr; }));
        EXPECT_EQ (inputColour (4), "ff102030");
        EXPECT_EQ (inputColour (5), "ff102030");
        // Row 6 was not in { 4, 5 }, so it keeps its colour.
        EXPECT_EQ (inputColour (6), "ff3498db");
    }

    TEST_F (HardwarePanel, ARightClickOpensTheMenuAndDismissingItChangesNothing)
    {
        OkariTest::click (inputs(), rowPoint (1));
        OkariTest::click (inputs(), rowPoint (3), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
        OkariTest::rightClick (inputs(), rowPoint (2));
        EXPECT_EQ (inputs().getSelectedRows(), (std::set<int>{ 1, 2, 3 }));
        // JUCE returns true here only if a menu was open, so reaching true also proves that the
        // right click opened one.
        ASSERT_TRUE (OkariTest::pumpUntil ([]
                                           { return juce::PopupMenu::dismissAllActiveMenus(); }));
        // Gives the result of the dismissed menu time to arrive; only then do the checks below
        // mean anything.
        OkariTest::pumpMessages (50);

        for (int row = 0; row < 8; ++row)
            EXPECT_EQ (inputColour (row), "");

        EXPECT_TRUE (modifiedCalls.empty());
    }

    TEST_F (HardwarePanel, RowsFollowChildrenAddedAndRemovedAndAReplacedHardwareNode)
    {
        auto hardware = tree.getHardwareTree();
        hardware.appendChild (juce::ValueTree (IDs::HardwareInput, { { IDs::index, 8 }, { IDs::name, "Talkback" } }), nullptr);
        // The rebuild is deferred, so the row count is right only after messages have run.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return inputs().getRows().size() == 9; }));
        EXPECT_EQ (inputs().getChannelName (8), "Talkback");

        // Removes the sixth and last output, which takes the rows from 6 to 5.
        hardware.removeChild (nthOfType (hardware, IDs::HardwareOutput, 5), nullptr);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return panel->getOutputTable()->getRows().size() == 5; }));

        Okari::HardwareConfig other;
        // Two inputs and four outputs, both different from the counts so far, so the waits below
        // cannot be met by the old rows.
        other.configure ("Other", 48000, 256, 2, 4);
        tree.syncHardware (other);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return inputs().getRows().size() == 2; }));
        EXPECT_EQ (panel->getOutputTable()->getRows().size(), 4u);
        // ValueTree equality means the same underlying node, not equal contents, so this shows
        // that the panel has moved to the new one.
        EXPECT_EQ (panel->getBoundHardwareTree(), tree.getHardwareTree());

        // The new node is the one watched now.
        tree.getHardwareTree().appendChild (juce::ValueTree (IDs::HardwareOutput, { { IDs::index, 4 } }), nullptr);
        // Four plus one. A panel still listening to the old node would never see the fifth output,
        // and the wait would time out.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return panel->getOutputTable()->getRows().size() == 5; }));
    }

    TEST_F (HardwarePanel, DeletingThePanelWhileARebuildIsPendingIsHarmless)
    {
        // An added child, a removed child and a replaced node, with no pumping in between, so the
        // panel is deleted before any rebuild can run.
        tree.getHardwareTree().appendChild (juce::ValueTree (IDs::HardwareInput, { { IDs::index, 8 } }), nullptr);
        tree.getHardwareTree().removeChild (0, nullptr);
        Okari::HardwareConfig other;
        other.configure ("Other", 48000, 256, 2, 4);
        tree.syncHardware (other);
        panel.reset();
        // Runs what was queued after the panel is gone.
        OkariTest::pumpMessages (50);

        // A new panel binds to the node as it is now.
        makePanel();
        // Correct without pumping: a new panel reads the rows while it is being constructed.
        EXPECT_EQ (panel->getInputTable()->getRows().size(), 2u);
    }

    TEST_F (HardwarePanel, MetersOfTheRunningInterfaceAfterTheDeviceSync)
    {
        // The last number acts as amplitude: 0.5 is 20 * log10 (0.5) = -6.0 dB, and 0.02 is about
        // -34 dB, which the wait for row 4 further down relies on with its limit of -40.
        openDevice ("input1 = sine:440:1.0\ninput2 = sine:220:0.5\ninput3 = sine:110:0.1\ninput5 = sine:330:0.02\n");
        bridge->syncHardwareConfigFromDevice();
        // The sync replaces the hardware node, so the rows count only once the panel is bound to
        // the new one. The outputs grow from 6 to 8.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return panel->getBoundHardwareTree() == tree.getHardwareTree(); }));
        EXPECT_EQ (inputs().getRows().size(), 8u);
        EXPECT_EQ (panel->getOutputTable()->getRows().size(), 8u);

        // Levels come from the engine's hardware meters as the audio thread fills them.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return inputs().getMeterLevelDb (0) > -1.0f && inputs().getMeterLevelDb (1) > -7.0f; },
                                           10000));
        EXPECT_NEAR (inputs().getMeterLevelDb (1), -6.0f, 1.0f);
        EXPECT_EQ (inputs().getMeterLevelDb (8), -100.0f);

        // Coloured and selected rows for the picture.
        panel->setChannelColours (true, { 0, 1 }, juce::Colour (0xffe74c3c));
        panel->setChannelColours (true, { 4 }, juce::Colour (0xff3498db));
        panel->setChannelColours (false, { 0, 1 }, juce::Colour (0xff2ecc71));
        OkariTest::click (inputs(), rowPoint (1));
        OkariTest::click (inputs(), rowPoint (2), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
        OkariTest::click (*panel->getOutputTable(), rowPoint (3));

        // Row 4 is the quietest input read here, so its bar has to be there before the picture is
        // taken.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return inputs().getMeterLevelDb (4) > -40.0f; }));
        const auto image = OkariTest::snapshot (*panel);
        OkariTest::saveSnapshot (image, "hardware-panel");

        // Input 1 near 0 dB: a bar to about 60/70 of the inner width (meter column 250..499, inner x 261..488).
        const int y = 40 + rowHeight / 2;
        const float wi = 228.0f;
        EXPECT_TRUE (OkariTest::pixelIs (image, 262, y, 0xffff0000, 2)
                     || OkariTest::pixelIs (image, 262, y, 0xffffa500, 2)); // a sine peak read mid-block may be just under 0 dB
        // 0.95 of 228 is 216, so x = 477. A bar at 0 dB ends at 60 / 70, near x = 456, so this
        // point shows the unlit red zone.
        EXPECT_TRUE (OkariTest::pixelIs (image, 261 + (int)(wi * 0.95f), y, 0xff330000, 2));
    }
} // namespace HardwareIOPanelTests
