/*
 * Drives a real routing panel against an engine, a live session tree and the bridge between them,
 * and checks that what is shown matches what is stored. Each test builds the panel with makePanel,
 * makes a change through a control, the panel, the model or the tree, then reads rows, fields and
 * data back. Callback records kept by the base fixture show what was reported as modified or
 * renamed. Tests that need a start other than eight sends and eight returns change it before
 * makePanel. Channel indices count from zero but default names from one, so return 7 is "DAW
 * Return 8".
 */
#include "PanelFixture.h"

#include "commands/IPCChannelModel.h"
#include "model/DefaultSession.h"
#include "model/SessionTree.h"
#include "persistence/PreferencesManager.h"
#include "support/TestWindow.h"
#include "ui/routing/IPCChannelPanel.h"

#include <functional>

namespace IPCChannelPanelTests
{
    using namespace OkariTest;
    namespace IDs = Okari::IDs;

    // Turns a row index into a y position inside a table, so it has to equal the row height the
    // tables draw with. Row 2, for example, covers y 64 to 95, and a click at 2 * 32 + 10 = 74
    // lands in it.
    constexpr int rowHeight = 32;

    // Adds the panel and shortcuts to its two halves. The panel is not built in SetUp, so a test
    // can first alter the counts or the tree that the panel reads when it is constructed.
    class DawPanel : public PanelFixture
    {
    protected:
        void SetUp() override
        {
            PanelFixture::SetUp();
            // Counts set straight on the model add nothing to modifiedCalls or nameChanges, so
            // both still start out empty in the tests.
            ASSERT_TRUE (bridge->getIPCChannelModel().setChannelCounts (8, 8));
        }

        void makePanel()
        {
            panel = std::make_unique<IPCChannelPanel> (bridge.get());
            // At this width the send and return headers get 500 pixels each, which the layout
            // checks rely on.
            panel->setSize (1000, 400);
        }

        // The panel holds a raw pointer to the bridge, so it has to go while the bridge still
        // exists.
        void destroyViews() override { panel.reset(); }

        int treeCount (const juce::Identifier& type) const
        {
            int n = 0;

            // Sends and returns are children of the same node, so the type check is what keeps the
            // two counts apart.
            for (const auto& child : tree.getIPCTree())
                n += child.hasType (type) ? 1 : 0;

            return n;
        }

        // Looks the child up afresh on each call, so the result stays right after channels have
        // been added or removed.
        juce::ValueTree send (int n) const { return nthOfType (tree.getIPCTree(), IDs::IPCInput, n); }
        juce::ValueTree ret (int n) const { return nthOfType (tree.getIPCTree(), IDs::IPCOutput, n); }
        IPCChannelPanel::IPCTableHeader& sends() { return panel->getSendHeader(); }
        IPCChannelPanel::IPCTableHeader& returns() { return panel->getReturnHeader(); }

        std::unique_ptr<IPCChannelPanel> panel;
    };

    TEST_F (DawPanel, TitlesRowsAndTheCountRow)
    {
        makePanel();
        EXPECT_EQ (panel->getInputHeader()->getTitle(), "DAW Sends");
        EXPECT_EQ (panel->getOutputHeader()->getTitle(), "DAW Returns");
        EXPECT_EQ (panel->getSendTable().getRows().size(), 8u);
        EXPECT_EQ (panel->getSendTable().getChannelName (0), "DAW Send 1");
        EXPECT_EQ (panel->getReturnTable().getChannelName (7), "DAW Return 8");
        EXPECT_EQ (sends().countEditor.getText(), "8");
        EXPECT_EQ (sends().countLabel.getText(), "Channels:");

        // Width of the header -> label, field, "-", "+" widths (all at the right end, 20 high).
        const struct
        {
            int width;
            // The left 200 pixels are kept free of controls, and the rest is handed out from the
            // right: "+" first, then "-", the field and the label. A width of 300 leaves 100, so
            // after 24, 24 and 40 the label gets 12 of its full 62. A width of 230 leaves 30,
            // which gives "+" its 24 and "-" the last 6.
            int label, field, minus, plus;
        } cases[] = { { 500, 62, 40, 24, 24 }, { 300, 12, 40, 24, 24 }, { 260, 0, 12, 24, 24 }, { 230, 0, 0, 6, 24 }, { 210, 0, 0, 0, 10 }, { 150, 0, 0, 0, 0 } };

        for (const auto& c : cases)
        {
            auto& header = sends();
            header.setSize (c.width, 40);
            SCOPED_TRACE (c.width);
            EXPECT_EQ (header.plusButton.getBounds(), juce::Rectangle<int> (c.width - c.plus, 0, c.plus, 20));
            EXPECT_EQ (header.minusButton.getBounds(), juce::Rectangle<int> (c.width - c.plus - c.minus, 0, c.minus, 20));
            EXPECT_EQ (header.countEditor.getWidth(), c.field);
            // Checked separately from the width, because a field squeezed to nothing must still
            // end where "-" begins.
            EXPECT_EQ (header.countEditor.getRight(), c.width - c.plus - c.minus);
            EXPECT_EQ (header.countLabel.getWidth(), c.label);
        }

        // The loop resized the send header by hand, so the panel lays itself out again before the
        // snapshot. In a 500 wide header the label then starts at 500 - 24 - 24 - 40 - 62 = 350.
        panel->resized();
        EXPECT_EQ (returns().countLabel.getBounds(), juce::Rectangle<int> (350, 0, 62, 20));
        OkariTest::snapshot (*panel);
    }

    TEST_F (DawPanel, PlusAtTheTopAndMinusAtTheBottomDoNothingAndAreDisabled)
    {
        makePanel();
        panel->setSendCount (64);
        EXPECT_FALSE (sends().plusButton.isEnabled());
        EXPECT_TRUE (sends().minusButton.isEnabled());
        // Calling the handler directly bypasses the disabled state of the button, so this tests
        // the limit in the handler itself.
        sends().plusButton.onClick(); // even when reached, the handler refuses
        EXPECT_EQ (sends().getChannelCount(), 64);
        EXPECT_EQ (engine->getIpcInputCount(), 64);

        panel->setReturnCount (1);
        EXPECT_FALSE (returns().minusButton.isEnabled());
        returns().minusButton.onClick();
        EXPECT_EQ (returns().getChannelCount(), 1);
        EXPECT_EQ (engine->getIpcOutputCount(), 1);

        // A real click, unlike the direct calls above, needs the button to be enabled. Going from
        // 1 to 2 also has to enable "-" again.
        OkariTest::click (returns().plusButton, { 5.0f, 5.0f });
        EXPECT_EQ (returns().getChannelCount(), 2);
        EXPECT_EQ (returns().countEditor.getText(), "2");
        EXPECT_TRUE (returns().minusButton.isEnabled());
        EXPECT_EQ (panel->getReturnTable().getRows().size(), 2u);
        EXPECT_EQ (treeCount (IDs::IPCOutput), 2);
    }

    TEST_F (DawPanel, TypingACountAndReturnSetsItEverywhereAndMovesTheFocusAway)
    {
        makePanel();
        panel->setSize (1000, 300);
        TestWindow window (*panel);
        std::vector<int> changes;
        // Assigning the callback replaces any handler the header already had, so the lambda must
        // pass the count on to the panel itself. Without that call the engine, session and tree
        // would stay at 8.
        sends().onCountChanged = [&] (int count)
        {
            changes.push_back (count);
            panel->setSendCount (count);
        };

        window.click (sends().countEditor, { 20.0f, 10.0f });
        ASSERT_TRUE (sends().countEditor.hasKeyboardFocus (true));
        window.keyPress (juce::KeyPress ('7', 0, '7'));
        // The click has left the old "8" ready to be replaced, since the typed digit gives "7" and
        // not "87" or "78".
        EXPECT_EQ (sends().countEditor.getText(), "7");
        window.keyPress (juce::KeyPress (juce::KeyPress::returnKey));
        // The callback is awaited while messages are pumped, because the effect of the return key
        // need not be there when keyPress comes back.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return ! changes.empty(); }));

        EXPECT_EQ (changes, std::vector<int>{ 7 });
        EXPECT_EQ (engine->getIpcInputCount(), 7);
        EXPECT_EQ ((int)session->ipcConfig.inputs.size(), 7);
        EXPECT_EQ (treeCount (IDs::IPCInput), 7);
        EXPECT_EQ (panel->getSendTable().getRows().size(), 7u);
        // The table fills the space below the 40 pixel header even though seven rows need only 7 *
        // 32 = 224 of the 260 pixels.
        EXPECT_EQ (panel->getSendTable().getHeight(), 300 - 40);
        EXPECT_FALSE (sends().countEditor.hasKeyboardFocus (true));
        // The return count is left alone by a change on the send side.
        EXPECT_EQ (engine->getIpcOutputCount(), 8);

        // The same count again changes only the text.
        window.click (sends().countEditor, { 20.0f, 10.0f });
        window.keyPress (juce::KeyPress ('7', 0, '7'));
        window.keyPress (juce::KeyPress (juce::KeyPress::returnKey));
        // An unchanged count makes no callback, so losing the focus is the sign that the entry has
        // been handled. The list of changes must still hold just the first 7.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return ! sends().countEditor.hasKeyboardFocus (true); }));
        EXPECT_EQ (changes, std::vector<int>{ 7 });
        EXPECT_EQ (sends().countEditor.getText(), "7");
        window.grab();
    }

    TEST_F (DawPanel, TypedCountsAreClamped)
    {
        makePanel();
        const struct
        {
            const char* typed;
            // The cases run on one panel, so each starts from the count the previous one left: 8,
            // 1, 1, 64, 7, 12, 1. The empty text therefore arrives at a count that is already 1,
            // and the field must still be rewritten to "1". Likewise "07" has to come back as "7".
            int count;
        } cases[] = { { "0", 1 }, { "", 1 }, { "99", 64 }, { "07", 7 }, { "12", 12 }, { "1", 1 } };

        for (const auto& c : cases)
        {
            // Passing false sets the text without a change notification, so the count is taken
            // over only by the focus loss on the next line.
            sends().countEditor.setText (c.typed, false);
            sends().textEditorFocusLost (sends().countEditor);
            SCOPED_TRACE (c.typed);
            EXPECT_EQ (sends().getChannelCount(), c.count);
            EXPECT_EQ (sends().countEditor.getText(), juce::String (c.count));
            EXPECT_EQ (engine->getIpcInputCount(), c.count);
            EXPECT_EQ (panel->getSendTable().getRows().size(), (size_t)c.count);
            EXPECT_EQ (sends().minusButton.isEnabled(), c.count > 1);
            EXPECT_EQ (sends().plusButton.isEnabled(), c.count < 64);
        }
    }

    TEST_F (DawPanel, ASessionOutsideTheFieldsRangeShowsItsRowsAsTheyAre)
    {
        // The model accepts counts beyond the 1 to 64 that the field allows. They are set before
        // the panel exists, so this covers how it first reads them: rows follow the real 0 and 70,
        // while the fields show the nearest limit.
        ASSERT_TRUE (bridge->getIPCChannelModel().setChannelCounts (0, 70));
        makePanel();
        EXPECT_EQ (panel->getSendTable().getRows().size(), 0u);
        EXPECT_EQ (sends().countEditor.getText(), "1");
        EXPECT_FALSE (sends().minusButton.isEnabled());
        EXPECT_EQ (panel->getReturnTable().getRows().size(), 70u);
        EXPECT_EQ (returns().countEditor.getText(), "64");
        EXPECT_FALSE (returns().plusButton.isEnabled());
        EXPECT_EQ (panel->getReturnTable().getChannelName (69), "DAW Return 70");
    }

    TEST_F (DawPanel, OnlyAReturnCountChangeReportsChangedChannelNames)
    {
        makePanel();
        panel->setSendCount (3);
        // A changed send count marks the session as modified but does not report changed names.
        // The return count below does report them, once.
        EXPECT_EQ (nameChanges, 0);
        EXPECT_EQ (modifiedCalls, std::vector<bool>{ true });
        panel->setReturnCount (5);
        EXPECT_EQ (nameChanges, 1);
        EXPECT_EQ (engine->getIpcInputCount(), 3);
        EXPECT_EQ (engine->getIpcOutputCount(), 5);
    }

    TEST_F (DawPanel, NamesAndColoursOfTheRemainingChannelsSurviveACountChange)
    {
        makePanel();
        auto& table = panel->getSendTable();
        table.startRename (1);
        table.getNameEditor()->editor.setText ("Click", false);
        table.getNameEditor()->commit();
        // One of the two coloured sends, 2, outlives the cut to four channels and the other, 6,
        // does not.
        panel->setChannelColours (true, { 2, 6 }, juce::Colour (0xffe67e22));

        panel->setSendCount (4);
        EXPECT_EQ (table.getChannelName (1), "Click");
        EXPECT_EQ (table.getRowColour (2), juce::Colour (0xffe67e22));
        EXPECT_EQ (table.getChannelName (3), "DAW Send 4");

        // Growing again must not bring back what was cut off: send 6 returns with its default name
        // and a fully transparent colour, while 1 and 2 keep what they were given.
        panel->setSendCount (10);
        EXPECT_EQ (table.getChannelName (1), "Click");
        EXPECT_EQ (table.getRowColour (2), juce::Colour (0xffe67e22));
        EXPECT_EQ (table.getChannelName (6), "DAW Send 7");
        EXPECT_EQ (table.getRowColour (6).getAlpha(), 0);
        EXPECT_EQ (panel->getReturnTable().getChannelName (0), "DAW Return 1");
    }

    TEST_F (DawPanel, RenamingReturn2RenamesTheThirdReturnUndoably)
    {
        makePanel();
        // Starts a transaction of its own, so the single undo below takes back the rename and
        // nothing before it.
        undoManager.beginNewTransaction();
        auto& table = panel->getReturnTable();
        // The double click at y 74 falls in the third row, index 2, and opens the name editor
        // there. The editor is null while no rename is going on, hence the check before it is
        // used.
        OkariTest::doubleClick (table, { 100.0f, 2 * rowHeight + 10.0f });
        ASSERT_NE (table.getNameEditor(), nullptr);
        table.getNameEditor()->editor.setText ("Reverb Return", false);
        table.getNameEditor()->commit();

        EXPECT_EQ (ret (2)[IDs::name].toString(), "Reverb Return");
        EXPECT_EQ (table.getChannelName (2), "Reverb Return");
        EXPECT_EQ (nameChanges, 1);
        EXPECT_EQ (modifiedCalls, std::vector<bool>{ true });
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (ret (2)[IDs::name].toString(), "DAW Return 3");
    }

    TEST_F (DawPanel, ColoursGoToTheLiveTreeOnly)
    {
        makePanel();
        undoManager.beginNewTransaction();
        const auto palette = Okari::createDefaultColourPalette();
        // Menu results from 100 up carry a palette index, here 5. The result 51 used further down
        // clears the colour, and 50 opens the picker dialog.
        panel->handleRowMenuResult (true, { 0, 2 }, 100 + 5, palette); // "Blue"

        EXPECT_EQ (send (0)[IDs::ipcChannelColour].toString(), "ff3498db");
        EXPECT_EQ (send (2)[IDs::ipcChannelColour].toString(), "ff3498db");
        EXPECT_EQ (send (1)[IDs::ipcChannelColour].toString(), "");
        // The colour is stored on the tree's child alone. The session's own config stays empty,
        // and no undo step is made, so undo cannot take a colour back.
        EXPECT_EQ (session->ipcConfig.inputs[0].ipcChannelColour, "");
        EXPECT_FALSE (undoManager.canUndo());
        // Colouring two rows in one go counts as one modification.
        EXPECT_EQ (modifiedCalls, std::vector<bool>{ true });

        panel->handleRowMenuResult (true, { 2 }, 51, palette);
        EXPECT_EQ (send (2)[IDs::ipcChannelColour].toString(), "");

        panel->handleRowMenuResult (false, { 3, 1 }, 50, palette);
        auto* dialog = findDialog ("Select DAW Channel Colour");
        ASSERT_NE (dialog, nullptr);
        auto* picker = pickerOf (dialog);
        // Rows without a colour open the picker on this default instead of on a transparent one.
        EXPECT_EQ (picker->selector.getCurrentColour(), juce::Colour (0xff6495ed));
        picker->selector.setCurrentColour (juce::Colour (0xff8e44ad));
        OkariTest::click (picker->okButton, { 5.0f, 5.0f });
        // The dialog closes through the message loop, so the colours are read only once it can no
        // longer be found. One choice then applies to both rows it was opened for.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return findDialog ("Select DAW Channel Colour") == nullptr; }));
        EXPECT_EQ (ret (1)[IDs::ipcChannelColour].toString(), "ff8e44ad");
        EXPECT_EQ (ret (3)[IDs::ipcChannelColour].toString(), "ff8e44ad");
        EXPECT_EQ (session->ipcConfig.outputs[1].ipcChannelColour, "");
    }

    TEST_F (DawPanel, ARightClickInEitherTableOpensTheColourMenuAndDismissingItChangesNothing)
    {
        makePanel();

        for (auto* table : { &panel->getSendTable(), &panel->getReturnTable() })
        {
            OkariTest::rightClick (*table, { 100.0f, (float)(2 * rowHeight + rowHeight / 2) });
            EXPECT_EQ (table->getSelectedRows(), (std::set<int>{ 2 })) << table->isInputTable();
            // Returns true only once there was a menu to dismiss, so this both waits for the menu
            // and proves that the right click opened one.
            EXPECT_TRUE (OkariTest::pumpUntil ([]
                                               { return juce::PopupMenu::dismissAllActiveMenus(); }))
                << table->isInputTable();
            // Lets the dismissed menu deliver its result before the next table is clicked, so a
            // late colour change would be caught by the checks below.
            OkariTest::pumpMessages (50);
        }

        for (int n = 0; n < 8; ++n)
        {
            EXPECT_EQ (send (n)[IDs::ipcChannelColour].toString(), "") << n;
            EXPECT_EQ (ret (n)[IDs::ipcChannelColour].toString(), "") << n;
        }

        EXPECT_TRUE (modifiedCalls.empty());
    }

    TEST_F (DawPanel, WithoutAnIPCNodeCountsOnlyChangeWhatIsShown)
    {
        // Removed without the undo manager and before the panel is built, so the panel never sees
        // an IPC node.
        tree.root.removeChild (tree.getIPCTree(), nullptr);
        makePanel();
        EXPECT_EQ (panel->getSendTable().getRows().size(), 0u);
        EXPECT_EQ (sends().countEditor.getText(), "1");
        const auto before = engine->getIpcInputCount();

        panel->setSendCount (5);
        // Zero is raised to 1 even when there is no tree to write to, which is why one row is
        // expected.
        panel->setReturnCount (0);
        EXPECT_EQ (panel->getSendTable().getRows().size(), 5u);
        EXPECT_EQ (sends().countEditor.getText(), "5");
        EXPECT_EQ (panel->getReturnTable().getRows().size(), 1u);
        // Names come from the tree, so without a node the rows exist but have empty names.
        EXPECT_EQ (panel->getSendTable().getChannelName (0), "");
        EXPECT_EQ (engine->getIpcInputCount(), before);
        EXPECT_TRUE (modifiedCalls.empty());
        EXPECT_EQ (nameChanges, 0);

        // A rename through an invalid handle changes nothing but still reports.
        panel->getSendTable().setChannelName (0, "Nothing");
        EXPECT_EQ (modifiedCalls, std::vector<bool>{ true });
        EXPECT_EQ (nameChanges, 1);
    }

    TEST_F (DawPanel, MetersOfTheRunningInterface)
    {
        // The last number is the amplitude: 1.0 gives 0 dB, 0.4 about -8 dB, 0.1 gives -20 dB and
        // 0.01 gives -40 dB. The thresholds and the tolerance below follow from these.
        openDevice ("input1 = sine:440:1.0\ninput2 = sine:220:0.4\ninput3 = sine:110:0.1\ninput4 = sine:330:0.01\n");
        ASSERT_TRUE (bridge->getIPCChannelModel().setChannelCounts (64, 64));

        // Hardware inputs feed some DAW sends, so their meters move.
        for (const auto& [from, to] : { std::pair (0, 0), std::pair (1, 1), std::pair (2, 2), std::pair (3, 5), std::pair (1, 40) })
        {
            Okari::RoutingConnection route;
            route.sourceType = Okari::HardwareInput;
            route.sourceId = "hw_in_" + std::to_string (from);
            route.destinationType = Okari::DawSend;
            route.destinationId = "ipc_in_" + std::to_string (to);
            session->routing.addConnection (route);
        }

        // The routes were added directly to the session, so the engine is updated afterwards and
        // before the meters are awaited.
        engine->updateRuntimeState();
        makePanel();
        panel->setSize (1000, 500);
        EXPECT_EQ (panel->getSendTable().getRows().size(), 64u);
        EXPECT_EQ (panel->getReturnTable().getRows().size(), 64u);

        auto& table = panel->getSendTable();
        // Meters move only while audio and messages run. Waiting for the loudest and the quietest
        // routed input, 0 dB on send 0 and -40 dB on send 5, allows both to rise from the -100
        // floor.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return table.getMeterLevelDb (0) > -1.0f && table.getMeterLevelDb (5) > -45.0f; },
                                           10000));
        EXPECT_NEAR (table.getMeterLevelDb (1), -8.0f, 1.0f);
        EXPECT_EQ (table.getMeterLevelDb (3), -100.0f);
        EXPECT_EQ (panel->getReturnTable().getMeterLevelDb (0), -100.0f);
        // Index 64 is one past the last row and reads as the floor value, not as an error.
        EXPECT_EQ (table.getMeterLevelDb (64), -100.0f);

        panel->setChannelColours (true, { 0, 1 }, juce::Colour (0xff9b59b6));
        panel->setChannelColours (false, { 2 }, juce::Colour (0xfff1c40f));
        OkariTest::click (table, { 100.0f, 1 * rowHeight + 10.0f });
        // The ctrl modifier adds row 2 to the selection, so the snapshot shows two selected sends.
        OkariTest::click (table, { 100.0f, 2 * rowHeight + 10.0f }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        OkariTest::click (panel->getReturnTable(), { 100.0f, 2 * rowHeight + 10.0f });

        const auto image = OkariTest::snapshot (*panel);
        OkariTest::saveSnapshot (image, "daw-panel");
        // Both pixels lie in send row 1, which starts at y 40 + 32 = 72 below the header. The
        // first is in the colour strip at the left edge, the second in the meter.
        EXPECT_TRUE (OkariTest::pixelIs (image, 1, 40 + rowHeight + 10, 0xff9b59b6));
        EXPECT_TRUE (OkariTest::pixelIs (image, 262, 40 + rowHeight + rowHeight / 2, 0xffffff00, 2)); // about -8 dB: yellow
    }

    // Whatever changes the session's DAW channel counts - another session built
    // into the tree, another view's count change, an undone tree edit - the
    // panel's rows and "Channels:" fields follow at once.
    TEST_F (DawPanel, RowsAndFieldsFollowTheLiveTreeByAnyRoad)
    {
        makePanel();
        ASSERT_EQ (sends().countEditor.getText(), "8");

        auto sessionWith = [] (int dawSends, int dawReturns)
        {
            auto other = Okari::createDefaultSession();
            other.ipcConfig.setChannelCounts (dawSends, dawReturns);
            return other;
        };

        struct Case
        {
            const char* what;
            std::function<void()> change;
            int sends, returns;
        };

        // The order matters, since each change builds on the tree the one before left. Appending a
        // return to the 3 and 5 set by the model gives 6, and the undo is expected to remove just
        // that one.
        const Case cases[] = {
            { "a session with 20 sends opened", [&] { tree.buildTreeFromSession (sessionWith (20, 12)); }, 20, 12 },
            { "counts set elsewhere", [&] { bridge->getIPCChannelModel().setChannelCounts (3, 5); }, 3, 5 },
            { "a return added undoably", [&]
              {
                  // Keeps the appended return in a transaction of its own, so that the next case
                  // undoes only this.
                  undoManager.beginNewTransaction ("Add Return");
                  tree.getIPCTree().appendChild (SessionTree::createIPCOutputTree (Okari::IPCChannelConfig(), 5), &undoManager);
              },
              3, 6 },
            { "that addition undone", [&] { undoManager.undo(); }, 3, 5 },
            { "a new session", [&] { tree.buildTreeFromSession (sessionWith (8, 8)); }, 8, 8 },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The panel is neither rebuilt nor told about the change, and no messages are pumped,
            // so the rows must be right as soon as the change returns.
            c.change();
            EXPECT_EQ (panel->getSendTable().getRows().size(), (size_t)c.sends);
            EXPECT_EQ (panel->getReturnTable().getRows().size(), (size_t)c.returns);
            EXPECT_EQ (sends().countEditor.getText(), juce::String (c.sends));
            EXPECT_EQ (returns().countEditor.getText(), juce::String (c.returns));
        }

        // The field's own change still goes everywhere.
        panel->setSendCount (10);
        EXPECT_EQ (treeCount (IDs::IPCInput), 10);
        EXPECT_EQ (sends().countEditor.getText(), "10");
    }
} // namespace IPCChannelPanelTests
