/*
 * Runs the mixer list panel against a live session tree, with the callbacks of its owner replaced
 * by ones that act on the tree or just record the call. Input arrives as simulated clicks, keys
 * and drags, or as menu results passed straight to the handler. Results are read from the tree,
 * the bridge's modified flag, the undo history and pixels of a snapshot. Menu results carry a
 * mixer's id instead of its row, since the rows may change while a menu or dialog is open.
 * Dialogs, focus and the end of a drag arrive on later message turns, so tests pump until they see
 * them.
 */
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "persistence/PreferencesManager.h"
#include "support/GuiTestSupport.h"
#include "support/TestWindow.h"
#include "ui/controls/InlineTextEditor.h"
#include "ui/mixer/MixerListPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace MixerListPanelTests
{
    namespace IDs = Okari::IDs;
    using OkariTest::pixelIs;

    // Has to equal the list's own row height, because the click positions and pixel probes are
    // computed from it. Row 2, for example, covers y 48 to 71.
    constexpr int rowHeight = 24;

    /** Five mixers "A".."E" on the live tree, a bridge over it and a panel
        whose callbacks do what the main component binds them to, recording
        each call. */
    struct MixerListFixture : ::testing::Test
    {
        // The tree is filled before the bridge and panel are made on top of it. The bridge gets no
        // dispatcher and no meter bridge, so the callbacks below write to the tree themselves or
        // only take notes.
        MixerListFixture()
        {
            auto session = Okari::createDefaultSession();
            session.mixers.clear();

            for (auto name : { "A", "B", "C", "D", "E" })
                session.mixers.push_back (std::make_shared<Okari::MixerConfig> (std::string ("mixer-") + name, name));

            // D and E stay without a colour on purpose: the tests of stripes, of the uncoloured
            // selection and of the dialog's starting colour depend on it.
            session.mixers[0]->mixerColour = "ffff0000";
            session.mixers[1]->mixerColour = "ff00ff00";
            session.mixers[2]->mixerColour = "ff0000ff";

            tree.buildTreeFromSession (session);
            bridge = std::make_unique<Okari::UIBridge> (engine, nullptr, &tree, nullptr, nullptr, &undoManager);
            panel = std::make_unique<MixerListPanel> (*bridge);
            panel->setSize (200, 400);

            auto& list = panel->getMixerList();
            // The list only reports the pressed row. The bridge and the panel are told here, as
            // the owner would do it.
            list.onMixerSelected = [this] (int row)
            {
                selected.push_back (row);
                bridge->setActiveMixerIndex ((size_t)row);
                panel->setSelectedIndex ((size_t)row);
            };
            // Opens the editor on the panel's selected row and ignores the row passed in, so the
            // selection must already be right when the request comes.
            list.onRenameRequested = [this] (int row)
            {
                calls.add ("rename " + juce::String (row));
                panel->startRenameSelected();
            };
            // Goes through the undo manager, so a rename can be undone, unlike the colours, which
            // the list writes itself.
            list.onRenameCommitted = [this] (int row, const juce::String& name)
            {
                calls.add ("renamed " + juce::String (row) + " " + name);
                tree.getMixerTree ((size_t)row).setProperty (IDs::name, name, &undoManager);
            };
            // Duplicate and delete are only noted; the tree stays as it is, so rows keep their
            // numbers through a test.
            list.onDuplicateRequested = [this] (int row)
            { calls.add ("duplicate " + juce::String (row)); };
            list.onDeleteRequested = [this] (int row)
            { calls.add ("delete " + juce::String (row)); };
        }

        ~MixerListFixture() override
        {
            // The panel refers to the bridge, so it goes first. Messages are pumped afterwards
            // while the tree and the engine still exist.
            panel.reset();
            bridge.reset();
            OkariTest::pumpMessages (10); // rename editors disposed on a later turn
            // The preferences are one instance for the whole process, and a test below fills their
            // palette with 300 colours. Without this the next test would start with those.
            PreferencesManager::getInstance().createDefaults();
        }

        MixerListPanel::MixerList& list() { return panel->getMixerList(); }

        // Names in tree order, so one comparison checks both renames and moves.
        juce::StringArray names() const
        {
            juce::StringArray result;

            for (size_t i = 0; i < tree.getNumMixers(); ++i)
                result.add (tree.getMixerTree (i)[IDs::name].toString());

            return result;
        }

        juce::String colourOf (int row) const { return tree.getMixerTree ((size_t)row)[IDs::mixerColour].toString(); }
        juce::String idOf (int row) const { return tree.getMixerTree ((size_t)row)[IDs::uniqueId].toString(); }

        // Row 2 gives (60, 60), that is 2 * 24 + 12.
        static juce::Point<float> rowCentre (int row) { return { 60.0f, row * rowHeight + rowHeight / 2.0f }; }

        static juce::Colour background()
        {
            return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        }

        AudioEngine engine;
        juce::UndoManager undoManager;
        // Declared after the undo manager it points to, and before the bridge, which points to
        // both. Members are destroyed in reverse, so no pointer outlives its target.
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::UIBridge> bridge;
        std::unique_ptr<MixerListPanel> panel;
        std::vector<int> selected;
        juce::StringArray calls;
    };

    //==============================================================================
    TEST_F (MixerListFixture, ButtonsSitBelowTheListAndCallTheirCallbacks)
    {
        EXPECT_EQ (panel->getAddMixerButton().getButtonText(), "+ Add Mixer");
        EXPECT_EQ (panel->getAddMonoButton().getButtonText(), "+ Mono");
        EXPECT_EQ (panel->getAddStereoButton().getButtonText(), "+ Stereo");

        // Eight pixels separate the two small buttons (4 + 92 = 96, then 104) and four remain
        // below them (372 + 24 = 396). The wide button ends at 364, eight above, and the viewport
        // ends at 336, four above that.
        EXPECT_EQ (panel->getAddMonoButton().getBounds(), juce::Rectangle<int> (4, 372, 92, 24));
        EXPECT_EQ (panel->getAddStereoButton().getBounds(), juce::Rectangle<int> (104, 372, 92, 24));
        EXPECT_EQ (panel->getAddMixerButton().getBounds(), juce::Rectangle<int> (4, 340, 192, 24));
        EXPECT_EQ (panel->getViewport().getBounds(), juce::Rectangle<int> (0, 0, 200, 336));
        EXPECT_EQ (list().getHeight(), 336); // five rows are shorter than the viewport
        // Five rows need 120 pixels, but the list is stretched to the viewport's 336. The strip
        // below the rows thus still belongs to the list and receives presses.
        EXPECT_EQ (list().getRequiredHeight(), 5 * rowHeight);

        // Unbound callbacks do nothing; bound ones are called once per click.
        OkariTest::click (panel->getAddMonoButton(), { 10, 10 });

        juce::StringArray clicks;
        panel->onAddMixer = [&]
        { clicks.add ("mixer"); };
        panel->onAddMono = [&]
        { clicks.add ("mono"); };
        panel->onAddStereo = [&]
        { clicks.add ("stereo"); };

        for (auto* button : { &panel->getAddMixerButton(), &panel->getAddMonoButton(), &panel->getAddStereoButton() })
            OkariTest::click (*button, { 10, 10 });

        EXPECT_EQ (clicks, juce::StringArray ({ "mixer", "mono", "stereo" }));

        // A tiny panel gives nothing a negative size.
        panel->setSize (10, 20);
        // Twenty pixels cannot hold even one 24-pixel button row, so the heights left over have to
        // stop at zero.
        EXPECT_EQ (panel->getAddMixerButton().getHeight(), 0);
        EXPECT_EQ (panel->getViewport().getHeight(), 0);
        EXPECT_GE (panel->getAddMonoButton().getWidth(), 0);
    }

    TEST_F (MixerListFixture, RowsShowColourBarTintedSelectionAndStripes)
    {
        bridge->setActiveMixerIndex (0);
        auto image = OkariTest::snapshot (*panel);

        auto const bg = background();
        auto const red = juce::Colour (0xffff0000);

        // Row 0: selected, red; its 4-px bar and the tint over the panel background.
        EXPECT_TRUE (pixelIs (image, 1, 12, 0xffff0000));
        EXPECT_TRUE (pixelIs (image, 3, 12, 0xffff0000));
        // Probed at x 190 and two pixels below the row's top, clear of the name text. The tint is
        // the mixer's own colour at alpha 0x4c, about 30 percent.
        EXPECT_TRUE (pixelIs (image, 190, 2, bg.overlaidWith (red.withAlpha ((juce::uint8)0x4c)).getARGB(), 2));

        // Row 1: odd and unselected, striped a little brighter, with its green bar.
        EXPECT_TRUE (pixelIs (image, 2, rowHeight + 12, 0xff00ff00));
        // Shrinks each channel's distance to white by 1/1.05. A channel of 50 becomes 255 - 205 *
        // 0.952381 = 59.8, rounded to 60.
        auto lift = [] (int c)
        { return juce::roundToInt (255.0 - (255.0 - c) * 0.952381); };
        auto const stripe = juce::Colour ((juce::uint8)lift (bg.getRed()), (juce::uint8)lift (bg.getGreen()), (juce::uint8)lift (bg.getBlue()));
        EXPECT_TRUE (pixelIs (image, 190, rowHeight + 2, stripe.getARGB(), 2));

        // Row 3: odd, no colour: the stripe reaches the left edge, with no bar.
        EXPECT_TRUE (pixelIs (image, 2, 3 * rowHeight + 2, stripe.getARGB(), 2));
        // Row 4: even, no colour: the panel background.
        EXPECT_TRUE (pixelIs (image, 2, 4 * rowHeight + 12, bg.getARGB()));
        // Below the rows: background.
        EXPECT_TRUE (pixelIs (image, 100, 5 * rowHeight + 30, bg.getARGB()));

        // A selected row without a colour takes the button-on colour.
        bridge->setActiveMixerIndex (4);
        // A snapshot is a still image, so the changed selection needs a new one.
        image = OkariTest::snapshot (*panel, "uncoloured-selection");
        auto const on = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::TextButton::buttonOnColourId);
        // Here the look-and-feel colour is laid over as it is, without the 0x4c alpha used for a
        // mixer's colour. Row 4 is even, so no stripe lies beneath it.
        EXPECT_TRUE (pixelIs (image, 190, 4 * rowHeight + 2, bg.overlaidWith (on).getARGB(), 2));
        EXPECT_TRUE (pixelIs (image, 190, 2, bg.getARGB())); // row 0 no longer tinted
    }

    TEST_F (MixerListFixture, SelectionFollowsTheTreeAndPressesBelowTheRowsSelectNothing)
    {
        // Written straight to the tree, past the bridge. The panel must follow at once, as no
        // messages are pumped before the checks.
        tree.root.setProperty (IDs::activeMixerIndex, 3, nullptr);
        EXPECT_EQ (panel->getSelectedIndex(), 3u);
        EXPECT_EQ (list().getSelectedIndex(), 3);

        OkariTest::click (list(), rowCentre (1));
        EXPECT_EQ (selected, std::vector<int> ({ 1 }));
        EXPECT_EQ (list().getSelectedIndex(), 1);
        EXPECT_EQ (bridge->getActiveMixerIndex(), 1u);

        // y is 122, just under the last row, which ends at 120. The drag that follows starts there
        // and ends on row 0, and it must neither select nor move that row.
        OkariTest::click (list(), { 60.0f, 5 * rowHeight + 2.0f });
        OkariTest::drag (list(), { 60.0f, 5 * rowHeight + 2.0f }, { 60.0f, 2.0f });
        EXPECT_EQ (selected, std::vector<int> ({ 1 }));
        EXPECT_EQ (list().getSelectedIndex(), 1);
        EXPECT_EQ (names(), juce::StringArray ({ "A", "B", "C", "D", "E" }));
    }

    TEST_F (MixerListFixture, StructuralChangesRebuildRowsAndCancelARename)
    {
        OkariTest::TestWindow window (*panel);
        list().startRename (2);
        ASSERT_NE (list().getRenameEditor(), nullptr);

        juce::ValueTree extra (IDs::Mixer);
        extra.setProperty (IDs::uniqueId, "mixer-F", nullptr);
        tree.root.appendChild (extra, nullptr);

        // The rebuild happens inside appendChild. It also closes the editor, whose row number
        // might no longer belong to the same mixer.
        EXPECT_EQ (list().getNumRows(), 6);
        EXPECT_EQ (list().getEditingRow(), -1);
        EXPECT_EQ (list().getRenameEditor(), nullptr);

        // A mixer without a name is shown as "Unknown"; the row count follows removal.
        auto image = OkariTest::snapshot (*panel);
        // Row 5 is striped, which lifts a channel by 12 at most. The wide margin of 40 therefore
        // cannot be passed by the stripe, only by drawn text.
        EXPECT_FALSE (pixelIs (image, 12, 5 * rowHeight + 12, background().getARGB(), 40)); // some text drawn

        tree.root.removeChild (extra, nullptr);
        EXPECT_EQ (list().getNumRows(), 5);

        // Order changes take the selection from the bridge.
        bridge->setActiveMixerIndex (2);
        tree.moveMixer (0, 4);
        // The expected row is asked of the bridge after the move instead of being written as a
        // number: the list has to agree with whichever index is active then.
        EXPECT_EQ (list().getSelectedIndex(), (int)bridge->getActiveMixerIndex());
    }

    //==============================================================================
    TEST_F (MixerListFixture, ContextMenuListsItemsAndThePaletteOfThePreferences)
    {
        auto entries = OkariTest::walkMenu (list().buildContextMenu (0));

        // Entries with id 0 are left out, which drops separators and the parent of the colour
        // submenu.
        std::vector<int> topIds;
        for (auto& e : entries)
            if (e.subMenuDepth == 0 && e.itemID != 0)
                topIds.push_back (e.itemID);
        EXPECT_EQ (topIds, std::vector<int> ({ 1, 2, 3 }));

        auto const* setColour = OkariTest::findMenuEntry (entries, "Set Colour");
        ASSERT_NE (setColour, nullptr);
        EXPECT_TRUE (setColour->hasSubMenu);

        auto const defaults = Okari::createDefaultColourPalette();
        std::vector<int> subIds;
        for (auto& e : entries)
            if (e.subMenuDepth == 1 && e.itemID != 0)
                subIds.push_back (e.itemID);

        // Palette entries count up from 100, so 17 colours give 100 to 116. The two fixed entries,
        // 50 and 51, follow them although their ids are lower.
        std::vector<int> expected;
        for (int k = 0; k < (int)defaults.size(); ++k)
            expected.push_back (100 + k);
        expected.push_back (50);
        expected.push_back (51);
        EXPECT_EQ (subIds, expected);
        EXPECT_EQ (defaults.size(), 17u);
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 100)->text, defaults[0].name);
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 100)->colour, defaults[0].colour);
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 50)->text, "Custom Colour...");
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 51)->text, "Clear Colour");
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 1)->text, "Rename...");
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 2)->text, "Duplicate");
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 3)->text, "Delete");

        // The palette edited in the preferences is the one offered, at most 256 of it.
        std::vector<Okari::PaletteColour> custom;
        // The largest value added is 299 * 1000 = 299000, well inside 24 bits, so the alpha stays
        // ff and all colours differ.
        for (int k = 0; k < 300; ++k)
            custom.push_back ({ "Shade " + juce::String (k), juce::Colour (0xff000000u | (juce::uint32) (k * 1000)) });
        PreferencesManager::getInstance().setColourPalette (custom);

        entries = OkariTest::walkMenu (list().buildContextMenu (0));
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 100)->text, "Shade 0");
        // The cap of 256 makes 100 + 255 = 355 the last id, and 356 must be missing although the
        // preferences hold 300 colours.
        ASSERT_NE (OkariTest::findMenuEntry (entries, 355), nullptr);
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 355)->colour, custom[255].colour);
        EXPECT_EQ (OkariTest::findMenuEntry (entries, 356), nullptr);

        // The result is resolved against the edited palette too: 107 means custom[7], not the
        // default with that index.
        list().handleMenuResult (idOf (3), 100 + 7);
        EXPECT_EQ (colourOf (3), Okari::colourToPaletteHex (custom[7].colour));
    }

    TEST_F (MixerListFixture, RightClickSelectsTheRowThenOpensTheMenu)
    {
        OkariTest::TestWindow window (*panel);
        window.rightClick (list(), rowCentre (2));

        EXPECT_EQ (selected, std::vector<int> ({ 2 }));
        EXPECT_EQ (list().getSelectedIndex(), 2);

        // The menu opens at the clicked row, not below the whole list.
        auto const pointer = list().localPointToGlobal (rowCentre (2).toInt());
        juce::Component* menu = nullptr;
        // The menu is a desktop window of its own, not a child of the panel, so it is searched for
        // by component name among the showing desktop windows.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           {
                                               auto& desktop = juce::Desktop::getInstance();
                                               for (int i = 0; i < desktop.getNumComponents(); ++i)
                                                   if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
                                                       menu = c;
                                               return menu != nullptr;
                                           }));
        auto const menuArea = menu->getScreenBounds();
        // One row of difference is allowed. A menu placed under the whole list would start at y
        // 336, 276 pixels below the pointer at 60.
        EXPECT_LE (std::abs (menuArea.getY() - pointer.y), rowHeight) << menuArea.toString() << " pointer " << pointer.toString();
        EXPECT_LE (std::abs (menuArea.getX() - pointer.x), list().getWidth()) << menuArea.toString();

        // Returns true only when a menu was open to dismiss, so the wait ends once the dismissal
        // has really been asked for.
        ASSERT_TRUE (OkariTest::pumpUntil ([]
                                           { return juce::PopupMenu::dismissAllActiveMenus(); }));
        // Gives the dismissed menu's result time to arrive; checking earlier would prove nothing
        // about it.
        OkariTest::pumpMessages (20);
        EXPECT_EQ (names(), juce::StringArray ({ "A", "B", "C", "D", "E" })); // dismissed: nothing done
        EXPECT_TRUE (calls.isEmpty());
    }

    TEST_F (MixerListFixture, MenuChoicesActOnTheMixerTheyWereMadeFor)
    {
        // Kept as an id because the mixer's row changes further down.
        auto const idOfC = idOf (2);

        struct Case
        {
            int result;
            const char* call;
        };

        // C is in row 2, so the handler has to translate the id back to 2 for the callback.
        for (auto c : { Case{ 1, "rename 2" }, Case{ 2, "duplicate 2" }, Case{ 3, "delete 2" } })
        {
            calls.clear();
            list().handleMenuResult (idOfC, c.result);
            EXPECT_EQ (calls, juce::StringArray (c.call)) << c.result;
        }

        // "Rename..." opens the editor on the selected row.
        EXPECT_EQ (list().getEditingRow(), (int)panel->getSelectedIndex());
        // The editor opened by the first case has stayed open through the other two and is closed
        // before the rows move.
        list().cancelRename();

        // The mixer moved meanwhile: the choice follows it.
        tree.moveMixer (2, 0);
        // C went from row 2 to row 0, so the same id must now report row 0. The order is C, A, B,
        // D, E from here on.
        calls.clear();
        list().handleMenuResult (idOfC, 3);
        EXPECT_EQ (calls, juce::StringArray ("delete 0"));

        // The mixer went meanwhile, a dismissed menu, an unknown palette id: nothing happens.
        auto const idOfE = idOf (4);
        auto const before = colourOf (3);
        // Row 4 is E after the move, and its id was saved before it went. D in row 3 is the
        // bystander whose colour must not change.
        tree.root.removeChild (tree.getMixerTree (4), nullptr);
        calls.clear();
        list().handleMenuResult (idOfE, 3);
        list().handleMenuResult (idOf (3), 0);
        // Ids end at 116 with the 17 default colours, so 117 is the first one past the palette.
        list().handleMenuResult (idOf (3), 100 + 17);
        list().handleMenuResult ("no-such-mixer", 100);
        EXPECT_TRUE (calls.isEmpty());
        EXPECT_EQ (colourOf (3), before);
        // The direct move and removal above do not set this flag, so it would only be set by a
        // menu result that wrote something.
        EXPECT_FALSE (bridge->isSessionModified());
    }

    TEST_F (MixerListFixture, ColoursAreWrittenAsViewStateThatMarksTheSessionModified)
    {
        auto const palette = Okari::createDefaultColourPalette();
        // With an empty history, the later canUndo check covers both colour writes: neither may
        // leave a step.
        undoManager.clearUndoHistory();

        list().handleMenuResult (idOf (3), 100 + 2);
        EXPECT_EQ (colourOf (3), Okari::colourToPaletteHex (palette[2].colour));
        // The stored text is lower case and begins with the alpha digits, without a "0x" in front.
        EXPECT_EQ (colourOf (3), colourOf (3).toLowerCase());
        EXPECT_FALSE (colourOf (3).startsWith ("0"));
        EXPECT_TRUE (bridge->isSessionModified());

        // "Clear Colour" on a coloured, selected mixer: bar and tint go, and no undo brings them back.
        bridge->setActiveMixerIndex (0);
        // Lowered again because the first colour already raised it; otherwise the next check would
        // pass without the clear doing anything.
        bridge->clearSessionModified();
        list().handleMenuResult (idOf (0), 51);
        EXPECT_EQ (colourOf (0), "");
        EXPECT_TRUE (bridge->isSessionModified());
        EXPECT_FALSE (undoManager.canUndo());

        auto image = OkariTest::snapshot (*panel);
        auto const on = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::TextButton::buttonOnColourId);
        // x 1 is where the bar was. It now has the same tint as x 190, so no bar is left over.
        EXPECT_TRUE (pixelIs (image, 1, 12, background().overlaidWith (on).getARGB(), 2));
        EXPECT_TRUE (pixelIs (image, 190, 2, background().overlaidWith (on).getARGB(), 2));
    }

    TEST_F (MixerListFixture, ColourDialogStartsBlueAndOkSetsTheColour)
    {
        // Looks the dialog up by its title each time. The pointer is good only until the dialog
        // closes, so it is fetched anew for each one opened.
        auto findDialog = []() -> juce::DialogWindow*
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    if (w->getName() == "Select Mixer Colour")
                        return w;
            return nullptr;
        };

        auto contentOf = [] (juce::DialogWindow* w)
        { return dynamic_cast<MixerListPanel::ColourDialogContent*> (w->getContentComponent()); };

        // Mixer D has no colour: the selector starts at ff0000ff.
        {
            // Made without a window around it, so the size is exactly as asked and the positions
            // can be fixed numbers: 300 - 8 - 80 = 212 for cancel, and another 88 to the left,
            // 124, for OK.
            auto made = list().makeColourDialogContent (3);
            ASSERT_NE (made, nullptr);
            EXPECT_EQ (made->getWidth(), 300);
            EXPECT_EQ (made->getHeight(), 440);
            EXPECT_EQ (made->selector.getBounds(), juce::Rectangle<int> (0, 0, 300, 400));
            EXPECT_EQ (made->cancelButton.getBounds(), juce::Rectangle<int> (212, 408, 80, 24));
            EXPECT_EQ (made->okButton.getBounds(), juce::Rectangle<int> (124, 408, 80, 24));
            EXPECT_EQ (made->selector.getCurrentColour().getARGB(), 0xff0000ffu);
            // There are five mixers, so row 7 has none and gets no content.
            EXPECT_EQ (list().makeColourDialogContent (7), nullptr);
        }

        // "Cancel" changes nothing.
        list().handleMenuResult (idOf (3), 50);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return findDialog() != nullptr; }));
        auto* dialog = findDialog();
        auto* content = contentOf (dialog);
        ASSERT_NE (content, nullptr);
        EXPECT_FALSE (dialog->isResizable());
        EXPECT_TRUE (dialog->isUsingNativeTitleBar());
        EXPECT_EQ (content->selector.getCurrentColour().getARGB(), 0xff0000ffu);

        // Without a window manager the window keeps room for a frame it never
        // gets, so the content may be a little larger than asked; the layout
        // follows the content's size.
        auto const w = content->getWidth();
        auto const h = content->getHeight();
        // The same layout as above in terms of the actual size: 40 pixels stay free under the
        // selector, and each button takes 80 plus a margin of 8.
        EXPECT_EQ (content->selector.getBounds(), juce::Rectangle<int> (0, 0, w, h - 40));
        EXPECT_EQ (content->cancelButton.getBounds(), juce::Rectangle<int> (w - 88, h - 32, 80, 24));
        EXPECT_EQ (content->okButton.getBounds(), juce::Rectangle<int> (w - 176, h - 32, 80, 24));

        // Closing destroys the content, so neither it nor the dialog pointer may be used after
        // this click.
        OkariTest::click (content->cancelButton, { 10, 10 });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return findDialog() == nullptr; }));
        EXPECT_EQ (colourOf (3), "");
        EXPECT_FALSE (bridge->isSessionModified());

        // Mixer A starts at its own colour; "OK" writes the selector's.
        list().handleMenuResult (idOf (0), 50);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return findDialog() != nullptr; }));
        // The earlier pointer belonged to the cancelled dialog; this is the content of the new
        // one.
        content = contentOf (findDialog());
        EXPECT_EQ (content->selector.getCurrentColour().getARGB(), 0xffff0000u);
        // Differs from the starting red, so the stored value can only have come from the selector.
        content->selector.setCurrentColour (juce::Colour (0xff123456));
        OkariTest::click (content->okButton, { 10, 10 });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return findDialog() == nullptr; }));
        EXPECT_EQ (colourOf (0), "ff123456");
        EXPECT_TRUE (bridge->isSessionModified());

        // A dialog whose mixer is deleted while open drops its "OK".
        list().handleMenuResult (idOf (1), 50);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return findDialog() != nullptr; }));
        content = contentOf (findDialog());
        // A ValueTree is a handle to shared data, so this one keeps the removed mixer readable for
        // the last check.
        auto removed = tree.getMixerTree (1);
        tree.root.removeChild (removed, nullptr);
        OkariTest::click (content->okButton, { 10, 10 });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return findDialog() == nullptr; }));
        EXPECT_EQ (removed[IDs::mixerColour].toString(), "ff00ff00");
    }

    //==============================================================================
    TEST_F (MixerListFixture, RenameCommitsNamesSkipsEmptyTextAndTabsAround)
    {
        // Keys reach the editor only if it can take the keyboard focus, and for that the panel has
        // to be in a window.
        OkariTest::TestWindow window (*panel);

        window.doubleClick (list(), rowCentre (1));
        ASSERT_NE (list().getRenameEditor(), nullptr);
        EXPECT_EQ (list().getEditingRow(), 1);
        // Row 1 starts at 24. Four pixels are left free above and below, 24 - 8 = 16, and eight at
        // each side, 200 - 16 = 184.
        EXPECT_EQ (list().getRenameEditor()->getBounds(), juce::Rectangle<int> (8, rowHeight + 4, 184, 16));
        EXPECT_EQ (list().getRenameEditor()->editor.getText(), "B");

        list().getRenameEditor()->editor.setText ("Monitors");
        // Focus may come on a later turn. A key sent before that would miss the editor.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return list().getRenameEditor()->editor.hasKeyboardFocus (true); }));
        window.keyPress (juce::KeyPress (juce::KeyPress::returnKey));
        // The editor is let go after the key press has returned, so its absence has to be waited
        // for.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return list().getRenameEditor() == nullptr; }));
        // The only entry: a double-click opens the editor directly and does not send a rename
        // request first.
        EXPECT_EQ (calls, juce::StringArray ("renamed 1 Monitors"));
        EXPECT_EQ (list().getRenameEditor(), nullptr);
        EXPECT_EQ (list().getEditingRow(), -1);
        EXPECT_EQ (names()[1], "Monitors");

        // An empty name changes nothing and closes the editor.
        calls.clear();
        list().startRename (2);
        // Blanks alone count as an empty name, so row 2 keeps "C" and no commit is reported.
        list().getRenameEditor()->editor.setText ("   ");
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return list().getRenameEditor()->editor.hasKeyboardFocus (true); }));
        window.keyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return list().getRenameEditor() == nullptr; }));
        EXPECT_TRUE (calls.isEmpty());
        EXPECT_EQ (list().getRenameEditor(), nullptr);
        EXPECT_EQ (names()[2], "C");

        // Tab in the last row commits it and opens the first; Shift+Tab there opens the last.
        list().startRename (4);
        list().getRenameEditor()->editor.setText ("Stage");
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return list().getRenameEditor()->editor.hasKeyboardFocus (true); }));
        window.keyPress (juce::KeyPress (juce::KeyPress::tabKey));
        // Checked without pumping: Tab has to commit and open the next editor within the key press
        // itself.
        EXPECT_EQ (calls, juce::StringArray ("renamed 4 Stage"));
        ASSERT_NE (list().getRenameEditor(), nullptr);
        // Row 4 is the last, so moving on wraps to 0; the Shift+Tab further down wraps from 0 back
        // to 4.
        EXPECT_EQ (list().getEditingRow(), 0);
        EXPECT_EQ (list().getRenameEditor()->editor.getText(), "A");

        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return list().getRenameEditor()->editor.hasKeyboardFocus (true); }));
        window.keyPress (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
        EXPECT_EQ (list().getEditingRow(), 4);

        // Escape cancels; out-of-range rows open nothing.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return list().getRenameEditor()->editor.hasKeyboardFocus (true); }));
        window.keyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return list().getRenameEditor() == nullptr; }));
        // Valid rows are 0 to 4, so these are the nearest ones outside at either end.
        list().startRename (5);
        list().startRename (-1);
        EXPECT_EQ (list().getRenameEditor(), nullptr);
        EXPECT_EQ (names(), juce::StringArray ({ "A", "Monitors", "C", "D", "Stage" }));
    }

    //==============================================================================
    struct MixerListDragFixture : MixerListFixture
    {
        MixerListDragFixture() { window = std::make_unique<OkariTest::TestWindow> (*panel); }
        // The window shows a panel owned by the base class. This destructor runs before the
        // base's, so the window is gone when the panel is deleted.
        ~MixerListDragFixture() override { window.reset(); }

        /** Presses on a row and drags to y in steps, leaving the button down. */
        void dragTo (int fromRow, float y)
        {
            auto const from = rowCentre (fromRow);
            window->mouseDown (list(), from);

            // Moves in six equal steps with x unchanged, as a hand would. From row 0 to y 74 that
            // is 62 pixels, about 10 a step, enough to pass the distance at which a press becomes
            // a drag.
            for (int i = 1; i <= 6; ++i)
                window->mouseDrag (list(), from + (juce::Point<float> (from.x, y) - from) * (i / 6.0f));

            OkariTest::pumpMessages (20);
        }

        /** Releases over the list and waits until the drag has ended. */
        void releaseAt (float y)
        {
            window->mouseUp (list(), { 60.0f, y });
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return ! list().isDragAndDropActive(); }));
            waitForDragImage();
        }

        /** A refused drop flies its image back; it must be gone before the display closes. */
        static void waitForDragImage()
        {
            // The desktop's animator moves the image, so an idle animator means that it has
            // arrived and is gone.
            ASSERT_TRUE (OkariTest::pumpUntil ([]
                                               { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }));
        }

        std::unique_ptr<OkariTest::TestWindow> window;
    };

    TEST_F (MixerListDragFixture, MixerDraggedPastTheNextRowLandsBeforeTheSlot)
    {
        // Slot 3 is between C and D: A lands at position 2.
        dragTo (0, 3 * rowHeight + 2.0f);
        // Slots change at the middle of a row. y is 74, between the middles of row 2 (60) and row
        // 3 (84), which gives slot 3.
        EXPECT_EQ (list().getDropIndex(), 3);
        auto image = OkariTest::snapshot (*panel, "marker");
        // The marker is centred on the slot's edge at y 72: 71 and 73 are blue, while 75 is
        // already clear of it.
        EXPECT_TRUE (pixelIs (image, 150, 3 * rowHeight - 1, 0xff1e90ff));
        EXPECT_TRUE (pixelIs (image, 150, 3 * rowHeight + 1, 0xff1e90ff));
        EXPECT_FALSE (pixelIs (image, 150, 3 * rowHeight + 3, 0xff1e90ff));

        releaseAt (3 * rowHeight + 2.0f);
        // A leaves row 0 first, which shifts the rows after it up by one, so slot 3 becomes
        // position 2.
        EXPECT_EQ (names(), juce::StringArray ({ "B", "C", "A", "D", "E" }));
        EXPECT_EQ (list().getDropIndex(), -1);
        EXPECT_TRUE (bridge->isSessionModified());

        // One undo step puts it back.
        EXPECT_TRUE (undoManager.undo());
        EXPECT_EQ (names(), juce::StringArray ({ "A", "B", "C", "D", "E" }));
        // Nothing else may be left to undo, so the whole drag was a single step.
        EXPECT_FALSE (undoManager.canUndo());

        // Upwards: E onto slot 1 lands at position 1.
        dragTo (4, rowHeight + 2.0f);
        // y is 26, between the middles 12 and 36, hence slot 1. Moving upwards needs no
        // correction, because the row taken out lies after the slot.
        releaseAt (rowHeight + 2.0f);
        EXPECT_EQ (names(), juce::StringArray ({ "A", "E", "B", "C", "D" }));
    }

    TEST_F (MixerListDragFixture, DropsThatWouldNotMoveShowNoMarkerAndMoveNothing)
    {
        // Slot 0 lies above the middle of row 0, slot 1 between the middles of rows 0 and 1.
        for (float y : { 2.0f, 20.0f, rowHeight + 10.0f })
        {
            dragTo (0, y);
            // y 2 gives slot 0, while 20 and 34 both give slot 1. These are the two edges of row 0
            // itself, so A would end where it began, and -1 reports that no drop is offered.
            EXPECT_EQ (list().getDropIndex(), -1) << y;
            auto image = OkariTest::snapshot (*panel, "slot-" + juce::String ((int)y));
            // A marker for slot 0 would be drawn near y 0 and one for slot 1 near y 24, so both
            // places are probed.
            for (int probeY : { 0, 1, rowHeight - 1, rowHeight, rowHeight + 1 })
                EXPECT_FALSE (pixelIs (image, 150, probeY, 0xff1e90ff, 20)) << y;
            releaseAt (y);
            EXPECT_EQ (names(), juce::StringArray ({ "A", "B", "C", "D", "E" })) << y;
        }

        EXPECT_FALSE (bridge->isSessionModified());
        EXPECT_FALSE (undoManager.canUndo());
    }

    TEST_F (MixerListDragFixture, SmallMovesStartNoDragAndOneReleasedOutsideMovesNothing)
    {
        // Five pixels are still a click.
        window->mouseDown (list(), rowCentre (0));
        // Three across and four down make a distance of exactly five.
        window->mouseDrag (list(), rowCentre (0) + juce::Point<float> (3.0f, 4.0f));
        OkariTest::pumpMessages (20);
        EXPECT_FALSE (list().isDragAndDropActive());
        window->mouseUp (list(), rowCentre (0) + juce::Point<float> (3.0f, 4.0f));

        // Released over the buttons, outside the list.
        dragTo (0, 3 * rowHeight + 2.0f);
        EXPECT_TRUE (list().isDragAndDropActive());
        // The list ends at y 336, so both moves are over the buttons. Leaving the list has to
        // clear the slot while the drag itself goes on.
        window->mouseDrag (*panel, { 100.0f, 380.0f });
        window->mouseDrag (*panel, { 100.0f, 385.0f });
        OkariTest::pumpMessages (20);
        EXPECT_EQ (list().getDropIndex(), -1);
        window->mouseUp (*panel, { 100.0f, 385.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return ! list().isDragAndDropActive(); }));
        waitForDragImage();
        EXPECT_EQ (names(), juce::StringArray ({ "A", "B", "C", "D", "E" }));
        EXPECT_FALSE (bridge->isSessionModified());

        // The next press can drag again.
        dragTo (1, 4 * rowHeight + 2.0f);
        // y is 98, between the middles 84 and 108, so slot 4. B comes from row 1, above the slot,
        // and lands at position 3.
        EXPECT_EQ (list().getDropIndex(), 4);
        releaseAt (4 * rowHeight + 2.0f);
        EXPECT_EQ (names(), juce::StringArray ({ "A", "C", "D", "B", "E" }));
    }

    TEST_F (MixerListDragFixture, OnlyItsOwnRowsAreAccepted)
    {
        juce::Label stranger;
        juce::DragAndDropTarget::SourceDetails foreign ("Mixer", &stranger, {});
        // Both sources carry the same description "Mixer"; only the component the drag started
        // from tells them apart.
        juce::DragAndDropTarget::SourceDetails own ("Mixer", &list(), {});
        EXPECT_FALSE (list().isInterestedInDragSource (foreign));
        EXPECT_TRUE (list().isInterestedInDragSource (own));
    }
} // namespace MixerListPanelTests
