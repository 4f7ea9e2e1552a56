/*
 * Exercises the strip of a mixer's main bus through the handlers that its two menus and its insert
 * section end in, without a user picking an entry. Menu results and slot callbacks go in as plain
 * numbers and flags. The effect is read back from the bus handle, the bridge's mixer config, the
 * session tree and the undo manager. Steps within a test build on each other, so step counts and
 * slot orders hold only in the sequence written. The insert tests start from a session that
 * already holds two slots after the fader.
 */
#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "tests/ui/mixer/StripTestSupport.h"
#include "ui/controls/PluginSelectorWindow.h"
#include "ui/mixer/ChainBypassWriter.h"
#include "ui/mixer/ChannelInsertWiring.h"

#include <gtest/gtest.h>

namespace MainBusMenuTests
{
    using BusMenu = MixerTest::StripFixture;

    TEST_F (BusMenu, ItemsAndPasteNeedsACopy)
    {
        // Built once without and once with a copied bus, since the flag may change only whether
        // the paste entry at index 3 is enabled.
        for (bool copied : { false, true })
        {
            const auto menu = OkariTest::walkMenu (MainBusStrip::buildBusMenu (copied));
            ASSERT_EQ (menu.size(), 6u);
            // An id of 0 marks a separator, whose text is not compared. Ids do not follow the
            // position: reset has id 2 but comes last.
            const std::pair<int, const char*> items[] = { { 1, "Rename Bus..." }, { 0, "" }, { 3, "Copy Bus Settings" }, { 4, "Paste Bus Settings" }, { 0, "" }, { 2, "Reset to Default" } };

            for (size_t i = 0; i < menu.size(); ++i)
            {
                EXPECT_EQ (menu[i].isSeparator, items[i].first == 0);
                if (items[i].first != 0)
                {
                    EXPECT_EQ (menu[i].itemID, items[i].first);
                    EXPECT_EQ (menu[i].text, items[i].second);
                }
            }

            EXPECT_EQ (menu[3].isEnabled, copied);
        }
    }

    TEST_F (BusMenu, PasteOnAnotherMixerAndResetAreOneStepEach)
    {
        auto& main = bus (0);
        auto& monitor = bus (1);
        EXPECT_FALSE (bridge->hasBusClipboard());

        undoManager.beginNewTransaction ("Set");
        main.busHandle->setGain (-7.5f);
        main.busHandle->setMute (true);
        main.handleBusMenuResult (MainBusStrip::copyBusItem);
        EXPECT_TRUE (bridge->hasBusClipboard());

        // Counted after the copy, so the baseline holds the set-up edits. Paste then adds one step
        // and reset a second, though each changes both gain and mute.
        const int before = undoSteps();
        monitor.handleBusMenuResult (MainBusStrip::pasteBusItem);
        EXPECT_FLOAT_EQ (monitor.busHandle->getGainDb(), -7.5f);
        EXPECT_TRUE (monitor.busHandle->isMuted());
        EXPECT_EQ (undoSteps(), before + 1);
        EXPECT_EQ (undoManager.getUndoDescription(), "Paste Mix Bus Settings");

        main.handleBusMenuResult (MainBusStrip::resetBusItem);
        EXPECT_FLOAT_EQ (main.busHandle->getGainDb(), 0.0f);
        EXPECT_FALSE (main.busHandle->isMuted());
        EXPECT_EQ (undoSteps(), before + 2);

        // Takes back the reset alone, so the main bus returns to -7.5 dB and muted.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_FLOAT_EQ (main.busHandle->getGainDb(), -7.5f);
        EXPECT_TRUE (main.busHandle->isMuted());
    }

    TEST_F (BusMenu, ARightClickOnTheSplitBarOpensNoMenu)
    {
        auto& main = bus (0);
        main.setSize (90, 600);
        const auto bar = main.getSplitBarBounds();
        ASSERT_FALSE (bar.isEmpty());

        OkariTest::rightClick (main, bar.getCentre().toFloat());
        // dismissAllActiveMenus returns whether a menu was open, so it serves as probe and
        // clean-up in one.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

        // The counterpart: 20 pixels above the bottom edge the same click does open a menu, which
        // shows that the probe above would have seen one.
        OkariTest::rightClick (main, { 5.0f, (float)main.getHeight() - 20.0f });
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    }

    juce::PluginDescription busPlugin (const juce::String& name)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/nowhere/" + name + ".vst3";
        return d;
    }

    struct BusInserts : MixerTest::StripFixture
    {
        // Replaces the base set-up instead of extending it, because the slots have to be in the
        // session before start receives it.
        void SetUp() override
        {
            auto session = MixerTest::makeSession();
            auto& main = *session.mixers[0];
            main.mainBusPostChain->addSlot (std::make_shared<Okari::PluginSlot> ("bus_a", busPlugin ("Alpha"), 0));
            main.mainBusPostChain->addSlot (std::make_shared<Okari::PluginSlot> ("bus_b", busPlugin ("Beta"), 1));
            start (session);
        }

        // Reads the order from the bridge's config rather than the tree, so a matching list shows
        // that an edit or undo has reached the model.
        juce::StringArray postSlots()
        {
            juce::StringArray ids;

            for (const auto& slot : bridge->getMixerConfig (0)->mainBusPostChain->slots)
                ids.add (slot->slotId);

            return ids;
        }
    };

    TEST_F (BusInserts, KeysAndNamedStepsOfTheBusInserts)
    {
        EXPECT_EQ (MainBusStrip::busEditorKey (true, 0), "MixBusPre[0]");
        EXPECT_EQ (MainBusStrip::busEditorKey (false, 1), "MixBusPost[1]");

        auto& main = bus (0);
        ASSERT_NE (main.insertChain, nullptr);
        ASSERT_EQ (postSlots(), juce::StringArray ({ "bus_a", "bus_b" }));

        EXPECT_TRUE (main.setBusSlotBypass (false, 1, true));
        EXPECT_EQ (undoManager.getUndoDescription(), "Toggle Main-Bus Plugin Bypass");
        EXPECT_TRUE (bridge->getMixerConfig (0)->mainBusPostChain->slots[1]->isBypassed());

        // Moves index 0 to index 1, turning a, b into b, a.
        main.insertChain->onSlotMoved (false, 0, 1);
        EXPECT_EQ (undoManager.getUndoDescription(), "Reorder Main-Bus Insert");
        EXPECT_EQ (postSlots(), juce::StringArray ({ "bus_b", "bus_a" }));

        const int before = undoSteps();
        // The slot is named by id, not index: after the move "bus_a" sits at index 1, and it is
        // still the one removed.
        main.handleBusSlotMenuResult (false, "bus_a", ChannelInsertWiring::removeItem);
        EXPECT_EQ (undoManager.getUndoDescription(), "Remove Main-Bus Plugin");
        EXPECT_EQ (postSlots(), juce::StringArray ({ "bus_b" }));
        EXPECT_EQ (undoSteps(), before + 1);

        // A result for a slot that is gone does nothing; no running instance: no editor.
        main.handleBusSlotMenuResult (false, "bus_a", ChannelInsertWiring::bypassItem);
        EXPECT_EQ (undoSteps(), before + 1);
        EXPECT_EQ (main.openBusEditor (false, 0), nullptr);

        // Undoes only the removal, so the slot returns behind "bus_b" and the earlier move stays.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (postSlots(), juce::StringArray ({ "bus_b", "bus_a" }));

        // The "+" opens a selector bound to this bus.
        juce::Component::SafePointer<PluginSelectorWindow> selector (main.showBusPluginSelector (true));
        ASSERT_NE (selector, nullptr);
        EXPECT_TRUE (selector->isVisible());
        // The window may be deleted on a later message turn. SafePointer becomes null at that
        // moment, which the loop waits for.
        selector->closeButtonPressed();
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return selector == nullptr; }));
    }

    TEST_F (BusInserts, AChainBypassReachesTheLiveTree)
    {
        auto& main = bus (0);
        const int before = undoSteps();
        main.insertChain->onChainBypassChanged (false, true);

        auto node = ChainBypassWriter::findChainNode (tree.getMainBusTree (0), false);
        ASSERT_TRUE (node.isValid());
        EXPECT_TRUE ((bool)node[Okari::IDs::chainBypassed]);
        EXPECT_FALSE ((bool)ChainBypassWriter::findChainNode (tree.getMainBusTree (0), true)[Okari::IDs::chainBypassed]);
        EXPECT_TRUE (bridge->isSessionModified());
        // Bypassing a whole chain marks the session modified but adds no undo step, unlike the
        // bypass of a single slot.
        EXPECT_EQ (undoSteps(), before);

        // What a reload builds from the tree.
        Okari::SessionConfig reloaded;
        tree.rebuildSessionFromTree (reloaded);
        ASSERT_FALSE (reloaded.mixers.empty());
        EXPECT_TRUE (reloaded.mixers[0]->mainBusPostChain->isBypassed());
        EXPECT_FALSE (reloaded.mixers[0]->mainBusPreChain->isBypassed());
    }
} // namespace MainBusMenuTests
