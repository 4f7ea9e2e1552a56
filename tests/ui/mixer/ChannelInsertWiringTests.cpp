/*
 * Drives the insert chains and aux sends of mixer strips through the same entry points the
 * interface uses: menu results, selector choices, slot moves and send callbacks. A fixture starts
 * a session with three plug-in slots on Keys. Each test then acts through a wiring object, a strip
 * or a panel and reads the outcome back from the session tree, the undo manager or the components.
 * Undo steps are counted around an action, so an edit that joins an earlier transaction, or a
 * dropped one that still leaves a step, shows up. Later tests check that strips rebuild their
 * sections from the current records and line up with each other.
 */
#include "commands/DeleteChannelCommand.h"
#include "commands/SetAuxSendLevelCommand.h"
#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "tests/ui/mixer/StripTestSupport.h"
#include "ui/controls/PluginSelectorContent.h"
#include "ui/controls/PluginSelectorWindow.h"
#include "ui/mixer/ChainBypassWriter.h"
#include "ui/mixer/ChannelInsertWiring.h"

#include <gtest/gtest.h>

namespace ChannelInsertWiringTests
{
    namespace IDs = Okari::IDs;

    // The path is derived from the name, so "Alpha" yields /nowhere/Alpha.vst3 and two
    // descriptions with different names also differ in their identifier.
    juce::PluginDescription described (const juce::String& name)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/nowhere/" + name + ".vst3";
        return d;
    }

    /** Keys (channel 1) with plug-ins Alpha and Beta before the fader and
        Gamma after it; none is a known plug-in, so none runs. */
    Okari::SessionConfig sessionWithInserts()
    {
        // The slot ids are fixed strings because the tests look slots up by id after moves and
        // undos. The last argument counts within one chain, which is why Gamma starts again at 0.
        auto session = MixerTest::makeSession();
        auto& keys = *session.mixers[0]->channels[1];
        keys.preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_a", described ("Alpha"), 0));
        keys.preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_b", described ("Beta"), 1));
        keys.postFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_g", described ("Gamma"), 0));
        return session;
    }

    struct InsertWiringTest : MixerTest::StripFixture
    {
        // Replaces the base set-up instead of extending it, so the fixture is started once, with
        // the session that has inserts.
        void SetUp() override { start (sessionWithInserts()); }

        // Makes a wiring for a channel of mixer 0, separate from the one a strip holds, so a test
        // can act on the chains without going through a strip.
        std::shared_ptr<ChannelInsertWiring> wiring (size_t channel = 1)
        {
            return std::make_shared<ChannelInsertWiring> (*bridge, nullptr, 0, channel);
        }

        // Returns the slot ids, not the plug-in names, in the order the tree holds them. Children
        // that are not plug-in slots are skipped. Reading the tree shows what was really stored,
        // independent of any component.
        juce::StringArray slotNames (bool isPre, size_t channel = 1) const
        {
            juce::StringArray names;

            for (const auto& slot : ChainBypassWriter::findChainNode (channelNode (channel), isPre))
                if (slot.hasType (IDs::PluginSlot))
                    names.add (slot[IDs::slotId].toString());

            return names;
        }

        // Looks only at channel 1. An id that is not in the chain also gives false, so a true
        // result proves both that the slot exists and that it is bypassed.
        bool slotBypassed (const juce::String& id, bool isPre) const
        {
            for (const auto& slot : ChainBypassWriter::findChainNode (channelNode (1), isPre))
                if (slot[IDs::slotId].toString() == id)
                    return (bool)slot[IDs::bypassed];

            return false;
        }
    };

    // Needs no session, since the key and the menu are made by static functions. An editor key is
    // the chain's prefix with the zero-based slot index, so index 2 after the fader gives
    // "Post[2]".
    TEST (InsertWiringStatic, EditorKeysAndSlotMenu)
    {
        EXPECT_EQ (ChannelInsertWiring::editorKey (true, 0), "Pre[0]");
        EXPECT_EQ (ChannelInsertWiring::editorKey (false, 2), "Post[2]");

        struct Case
        {
            bool hasInstance, bypassed;
        };

        for (auto c : { Case{ false, false }, Case{ true, true } })
        {
            const auto menu = OkariTest::walkMenu (ChannelInsertWiring::buildSlotMenu (c.hasInstance, c.bypassed));
            // Separators count as entries: three items and two separators make five. The assertion
            // comes before the indexing, so a shorter menu ends the test instead of being read
            // past its end.
            ASSERT_EQ (menu.size(), 5u);
            EXPECT_EQ (menu[0].text, "Open Editor");
            EXPECT_EQ (menu[0].itemID, 1);
            EXPECT_EQ (menu[0].isEnabled, c.hasInstance);
            EXPECT_TRUE (menu[1].isSeparator);
            EXPECT_EQ (menu[2].text, "Bypass");
            EXPECT_EQ (menu[2].isTicked, c.bypassed);
            EXPECT_TRUE (menu[3].isSeparator);
            EXPECT_EQ (menu[4].text, "Remove Plugin");
            EXPECT_EQ (menu[4].itemID, 3);
        }
    }

    // Runs the edits one after another on a single wiring, so each undo description must belong to
    // the newest edit and the undos at the end must come off in reverse order.
    TEST_F (InsertWiringTest, BypassReorderAndRemoveAreNamedStepsEach)
    {
        ASSERT_EQ (slotNames (true), juce::StringArray ({ "slot_a", "slot_b" }));
        auto w = wiring();

        EXPECT_TRUE (w->setSlotBypass (true, 1, true));
        EXPECT_TRUE (slotBypassed ("slot_b", true));
        EXPECT_EQ (undoManager.getUndoDescription(), "Toggle Plugin Bypass");

        // A menu result names its slot by id, where setSlotBypass takes an index. The item
        // toggles, and slot_g starts without bypass, so one result turns it on.
        w->handleSlotMenuResult (false, "slot_g", ChannelInsertWiring::bypassItem);
        EXPECT_TRUE (slotBypassed ("slot_g", false));

        EXPECT_TRUE (w->moveInsert (0, 1));
        EXPECT_EQ (slotNames (true), juce::StringArray ({ "slot_b", "slot_a" }));
        EXPECT_EQ (undoManager.getUndoDescription(), "Reorder Insert");

        // Counted after the bypass and reorder edits, so the difference of one belongs to the
        // removal alone.
        const int before = undoSteps();
        w->handleSlotMenuResult (true, "slot_a", ChannelInsertWiring::removeItem);
        EXPECT_EQ (slotNames (true), juce::StringArray ({ "slot_b" }));
        EXPECT_EQ (undoManager.getUndoDescription(), "Remove Plugin");
        EXPECT_EQ (undoSteps(), before + 1);
        EXPECT_TRUE (bridge->isSessionModified());

        // The newest step goes first: slot_a returns at index 1, because the reorder still stands.
        // The second undo takes back the reorder and gives slot_a, slot_b again.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (slotNames (true), juce::StringArray ({ "slot_b", "slot_a" }));
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (slotNames (true), juce::StringArray ({ "slot_a", "slot_b" }));

        // Out of range or without an instance: nothing.
        EXPECT_FALSE (w->setSlotBypass (true, 5, true));
        EXPECT_EQ (w->openEditor (true, 0), nullptr);
    }

    // Uses the wiring the strip made for itself, to show that building a strip connects its chains
    // without further help.
    TEST_F (InsertWiringTest, TheStripsChainsAreWired)
    {
        auto& keys = strip (1);
        ASSERT_NE (keys.insertWiring, nullptr);
        auto* pre = keys.scrollSection->getPreInserts();
        ASSERT_NE (pre, nullptr);

        // The component's "+" row opens a selector bound to this channel.
        const int openBefore = PluginSelectorWindow::getNumOpenWindows();
        // A SafePointer becomes null when its component is deleted. That lets the test notice the
        // window's end without owning it or touching it afterwards.
        juce::Component::SafePointer<PluginSelectorWindow> selector (keys.insertWiring->showSelector (true));
        ASSERT_NE (selector, nullptr);
        EXPECT_EQ (PluginSelectorWindow::getNumOpenWindows(), openBefore + 1);
        EXPECT_TRUE (selector->isVisible());
        // The window's deletion is awaited by running the message loop until the pointer clears,
        // since it need not be complete when the close call returns.
        selector->closeButtonPressed();
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return selector == nullptr; }));
    }

    // A menu or selector can outlive the channel it was opened for. The wiring must therefore find
    // its channel by identity when the result arrives, not trust the index it was built with.
    TEST_F (InsertWiringTest, LateResultsFindTheChannelOrAreDropped)
    {
        auto w = wiring (1);
        juce::Component::SafePointer<PluginSelectorWindow> selector (w->showSelector (true));
        ASSERT_NE (selector, nullptr);

        // Keys goes before the menu result and the selector's choice arrive.
        undoManager.beginNewTransaction ("Delete Channel");
        ASSERT_TRUE (dispatcher->execute (Okari::makeDeleteChannelCommand (tree, *session, undoManager, 0, 1)));
        // Taken after the deletion has added its own step, so any difference later comes from one
        // of the three late results.
        const int before = undoSteps();

        w->handleSlotMenuResult (true, "slot_a", ChannelInsertWiring::removeItem);
        w->handleSlotMenuResult (true, "slot_a", ChannelInsertWiring::bypassItem);
        // The choice has no channel to go to, so no undo step may appear, yet the selector still
        // has to close.
        selector->getContent()->onPluginChosen (described ("Delta"));
        EXPECT_EQ (undoSteps(), before);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return selector == nullptr; }));

        // Back at a new index after an undo and a move: the result lands on Keys.
        ASSERT_TRUE (undoManager.undo());
        undoManager.beginNewTransaction ("Move");
        ASSERT_TRUE (tree.moveChannel (0, 1, 3));
        // Moving index 1 to 3 turns Vox, Keys, Verb, Bass into Vox, Verb, Bass, Keys. Checking the
        // name first makes sure the next result is really tested against a moved channel.
        ASSERT_EQ (channelNode (3)[IDs::name].toString(), "Keys");
        // The wiring was built for index 1, where Verb now stands. Removing slot_b from Keys at
        // index 3 shows that the lookup followed the channel.
        w->handleSlotMenuResult (true, "slot_b", ChannelInsertWiring::removeItem);

        juce::StringArray names;
        for (const auto& slot : ChainBypassWriter::findChainNode (channelNode (3), true))
            names.add (slot[IDs::slotId].toString());
        EXPECT_EQ (names, juce::StringArray ({ "slot_a" }));
    }

    // Covers both kinds of send edit: a continuous drag, which must collapse into one undo step,
    // and single clicks, which must each open a step of their own.
    TEST_F (InsertWiringTest, SendGesturesAndTogglesAreOneStepEach)
    {
        auto& vox = strip (0);
        auto* panel = vox.scrollSection->getAuxSendsPanel();
        ASSERT_NE (panel, nullptr);
        // Looks the node up anew on each call, so reads after an undo see the tree as it is then
        // and not a node kept from before.
        auto send = [&]
        { return tree.findAuxSendTree (0, 0, "chR"); };
        ASSERT_TRUE (send().isValid());

        // A drag: every level of it is one step.
        const int before = undoSteps();
        // The start and end calls bracket the gesture. The levels -20, -12 and -6 arrive between
        // them, the last one stays, and the step count rises by one instead of three.
        panel->onSendGestureStart ("chR");
        for (float db : { -20.0f, -12.0f, -6.0f })
            panel->onSendLevelChanged ("chR", db);
        panel->onSendGestureEnd ("chR");
        EXPECT_FLOAT_EQ ((float)send()[IDs::sendLevel], -6.0f);
        EXPECT_EQ (undoSteps(), before + 1);

        // Toggles right after a rename: each undoes alone, the rename stays.
        auto handle = bridge->createChannelHandle (0, 0);
        undoManager.beginNewTransaction ("Rename");
        handle->setName ("Lead");
        const auto tapBefore = send()[IDs::tapPoint].toString();
        const auto enabledBefore = (bool)send()[IDs::sendEnabled];
        // No transaction is opened here on purpose. The undo manager adds edits to the current
        // transaction, so toggles that did not begin their own would be merged into "Rename".
        panel->onSendTapPointToggled ("chR");
        panel->onSendEnabledToggled ("chR");
        EXPECT_NE (send()[IDs::tapPoint].toString(), tapBefore);
        EXPECT_NE ((bool)send()[IDs::sendEnabled], enabledBefore);

        // The enabled toggle came second, so it is undone first while the tap point stays changed.
        // The second undo restores the tap point, and the name "Lead" must survive both.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ ((bool)send()[IDs::sendEnabled], enabledBefore);
        EXPECT_NE (send()[IDs::tapPoint].toString(), tapBefore);
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (send()[IDs::tapPoint].toString(), tapBefore);
        EXPECT_EQ (channelNode (0)[IDs::name].toString(), "Lead");
    }

    //==============================================================================
    // What the tab asks of a strip's section: a refresh after structural changes,
    // the chain heights, common minimum heights and aux send names.

    TEST_F (InsertWiringTest, RefreshTakesTheRecordsAfreshAfterTheSessionWasRebuilt)
    {
        auto& keys = strip (1);
        auto* pre = keys.scrollSection->getPreInserts();
        ASSERT_NE (pre, nullptr);
        ASSERT_EQ (pre->getNumRows(), 3) << "Alpha, Beta and the add row";

        // Removed elsewhere (not through this strip): the session is rebuilt from
        // the tree, so the records the strip was built on are replaced.
        ASSERT_TRUE (wiring()->removePlugin (true, "slot_a"));
        keys.refreshInsertsAndSends();
        // The component is asked for again after the refresh instead of being read through the
        // earlier pointer, because a refresh may replace it. One plug-in and the add row make 2.
        EXPECT_EQ (keys.scrollSection->getPreInserts()->getNumRows(), 2);

        // The undo restores the slot in the records of the moment; a refresh of
        // the old records would miss it.
        ASSERT_TRUE (undoManager.undo());
        ASSERT_EQ (slotNames (true), juce::StringArray ({ "slot_a", "slot_b" }));
        keys.refreshInsertsAndSends();
        EXPECT_EQ (keys.scrollSection->getPreInserts()->getNumRows(), 3);

        // The send knobs are built from the new records too.
        auto* panel = keys.getAuxSendsPanel();
        ASSERT_NE (panel, nullptr);
        ASSERT_EQ (panel->getKnobs().size(), 1u);
        // Copied by value, because the refresh further down rebuilds the knob list this entry
        // lives in.
        const auto auxId = panel->getKnobs()[0].auxChannelId;
        undoManager.beginNewTransaction();
        // The level is changed by a command and not by the knob, so the knob can show -7.5 only if
        // the refresh built it from the current record.
        ASSERT_TRUE (dispatcher->execute (std::make_unique<Okari::SetAuxSendLevelCommand> (tree, *session, undoManager, 0, 1, auxId, -7.5f)));
        keys.refreshInsertsAndSends();
        ASSERT_EQ (keys.getAuxSendsPanel()->getKnobs().size(), 1u);
        EXPECT_FLOAT_EQ (keys.getAuxSendsPanel()->getKnobs()[0].knob->getLevelDb(), -7.5f);

        // The rebuilt knobs still report through the strip: a level is one step.
        const int before = undoSteps();
        // Fetched after the last refresh, since a reference to a knob from before it could dangle.
        auto& knob = *keys.getAuxSendsPanel()->getKnobs()[0].knob;
        // A definite size puts the centre at (20, 20), so the click lands inside the knob whatever
        // the layout gave it.
        knob.setBounds (0, 0, 40, 40);
        OkariTest::click (knob, knob.getLocalBounds().getCentre().toFloat(),
                          juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (undoSteps(), before + 1);
    }

    // Strips with chains of different length must still show their sections on the same rows. The
    // test repeats the two passes needed: collect the tallest heights, then hand them to every
    // strip as minima.
    TEST_F (InsertWiringTest, ChainHeightsAndCommonMinimaLineTheStripsUp)
    {
        auto& vox = strip (0);
        auto& keys = strip (1);
        ASSERT_NE (vox.scrollSection, nullptr);

        EXPECT_EQ (keys.getPreChainHeight(), keys.scrollSection->getPreInserts()->getPreferredHeight());
        EXPECT_EQ (keys.getPostChainHeight(), keys.scrollSection->getPostInserts()->getPreferredHeight());
        ASSERT_GT (keys.getPreChainHeight(), vox.getPreChainHeight()) << "two plug-ins against none";

        // As the tab does it: the tallest chains of all strips for every strip.
        const auto pre = juce::jmax (vox.getPreChainHeight(), keys.getPreChainHeight());
        const auto post = juce::jmax (vox.getPostChainHeight(), keys.getPostChainHeight());

        // Both strips get the same pair, including the one that supplied the maximum. Its own
        // layout does not grow, while Vox leaves room below its shorter chain.
        for (auto* s : { &vox, &keys })
            s->setMinimumSectionHeights (pre, post);

        EXPECT_EQ (vox.scrollSection->getPostInserts()->getY(), keys.scrollSection->getPostInserts()->getY());
        ASSERT_NE (vox.getAuxSendsPanel(), nullptr);
        EXPECT_EQ (vox.getAuxSendsPanel()->getY(), keys.getAuxSendsPanel()->getY());
        // The strips were laid out again: their sections are equally tall.
        EXPECT_EQ (vox.scrollSection->getContentHeight(), keys.scrollSection->getContentHeight());
        EXPECT_EQ (vox.scrollSection->getHeight(), keys.scrollSection->getHeight());
        EXPECT_EQ (vox.splitBar.getY(), keys.splitBar.getY());

        // Seen: the post-fader header band starts on the same row in both strips.
        const auto firstHeaderRow = [] (ChannelStrip& s, const char* name)
        {
            const auto image = OkariTest::snapshot (s, name);
            // Adds the section's offset in the strip to the chain's offset in the section, then
            // half the width, which gives a column through the middle of the post-fader chain.
            const auto x = s.scrollSection->getX() + s.scrollSection->getPostInserts()->getX() + s.scrollSection->getPostInserts()->getWidth() / 2;

            for (int y = 0; y < image.getHeight(); ++y)
                if (OkariTest::pixelIs (image, x, y, InsertChainComponent::postFaderAccent))
                    return y;

            return -1;
        };

        // The search returns -1 when the colour is not found. Demanding a row above 0 first keeps
        // the comparison below from passing because both strips lack the band.
        const auto voxRow = firstHeaderRow (vox, "vox");
        EXPECT_GT (voxRow, 0);
        EXPECT_EQ (voxRow, firstHeaderRow (keys, "keys"));

        // Negative minima are clamped to 0, so Vox falls back to its natural height while Keys
        // keeps its own.
        vox.setMinimumSectionHeights (-20, -1);
        EXPECT_EQ (vox.scrollSection->getMinPreHeight(), 0);
        EXPECT_EQ (vox.scrollSection->getMinPostHeight(), 0);
        EXPECT_LT (vox.scrollSection->getContentHeight(), keys.scrollSection->getContentHeight());

        // A strip without a section (no scroll manager) answers 0 and ignores the rest.
        ChannelStrip bare (engine, *bridge, 0, 1, nullptr);
        EXPECT_EQ (bare.scrollSection, nullptr);
        EXPECT_EQ (bare.getPreChainHeight(), 0);
        EXPECT_EQ (bare.getPostChainHeight(), 0);
        EXPECT_EQ (bare.getAuxSendsPanel(), nullptr);
        // These three calls have no expectation of their own: they must return without using the
        // section, which is null here.
        bare.setMinimumSectionHeights (50, 50);
        bare.setAuxSendName ("chR", "Hall");
        bare.refreshInsertsAndSends();
    }

    // A rename is offered to strips by aux channel id, and each strip decides whether one of its
    // knobs sends to that channel.
    TEST_F (InsertWiringTest, AnAuxRenameReachesOnlyTheKnobSendingToIt)
    {
        auto& keys = strip (1);
        auto& verb = strip (2);
        ASSERT_TRUE (verb.isAuxStrip());
        EXPECT_EQ (verb.getAuxSendsPanel(), nullptr) << "aux strips have no sends";
        ASSERT_NE (verb.scrollSection, nullptr);
        EXPECT_NE (verb.scrollSection->getPreInserts(), nullptr) << "but have their chains";

        ASSERT_EQ (keys.getAuxSendsPanel()->getKnobs().size(), 1u);
        // The same knob is read through this reference after each call, so a rename has to change
        // the existing knob and not swap it for a new one.
        auto& knob = *keys.getAuxSendsPanel()->getKnobs()[0].knob;
        ASSERT_EQ (keys.getAuxSendsPanel()->getKnobs()[0].auxChannelId, "chR");
        const auto original = knob.getAuxName();

        keys.setAuxSendName ("chX", "Hall");
        EXPECT_EQ (knob.getAuxName(), original);
        keys.setAuxSendName ("chR", "Hall");
        EXPECT_EQ (knob.getAuxName(), "Hall");
        // The aux strip has no sends panel, so the call does nothing there, and the knob on Keys
        // keeps "Hall".
        verb.setAuxSendName ("chR", "Plate");
        EXPECT_EQ (knob.getAuxName(), "Hall");
    }

    // A null chain in the record must give no component and a height of 0, without taking the rest
    // of the section with it.
    TEST_F (InsertWiringTest, MissingChainsGetNoComponentAndOneThatAppearsIsShownAfterRefresh)
    {
        // Vox without a post-fader chain, Bass without any.
        auto& voxRecord = *session->mixers[0]->channels[0];
        auto& bassRecord = *session->mixers[0]->channels[3];
        // Keeps a shared reference, so the chain survives being taken out of the record and the
        // same object can be put back later.
        auto voxPost = voxRecord.postFaderInserts;
        voxRecord.postFaderInserts = nullptr;
        bassRecord.preFaderInserts = nullptr;
        bassRecord.postFaderInserts = nullptr;

        auto& vox = strip (0);
        auto& bass = strip (3);
        EXPECT_NE (vox.scrollSection->getPreInserts(), nullptr);
        EXPECT_EQ (vox.scrollSection->getPostInserts(), nullptr);
        EXPECT_EQ (vox.getPostChainHeight(), 0);
        ASSERT_NE (bass.scrollSection, nullptr);
        EXPECT_EQ (bass.scrollSection->getPreInserts(), nullptr);
        EXPECT_EQ (bass.scrollSection->getPostInserts(), nullptr);
        EXPECT_NE (bass.getAuxSendsPanel(), nullptr) << "the sends stay";

        // The chain comes back; the refresh builds its component and keeps the
        // tab's minima.
        vox.setMinimumSectionHeights (40, 30);
        // Writes to the record directly, with no command in between that would rebuild the session
        // and leave this reference pointing at a replaced record.
        voxRecord.postFaderInserts = voxPost;
        vox.refreshInsertsAndSends();
        ASSERT_NE (vox.scrollSection->getPostInserts(), nullptr);
        EXPECT_GT (vox.getPostChainHeight(), 0);
        // The minima were set while there was no post-fader component, so the section has to keep
        // them itself and apply them when the component appears.
        EXPECT_EQ (vox.scrollSection->getMinPreHeight(), 40);
        EXPECT_EQ (vox.scrollSection->getMinPostHeight(), 30);
        EXPECT_TRUE (vox.scrollSection->isVisible());
        EXPECT_EQ (vox.scrollSection->getParentComponent(), &vox);
    }
} // namespace ChannelInsertWiringTests
