#include "commands/DeleteChannelCommand.h"
#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "tests/ui/mixer/StripTestSupport.h"
#include "ui/controls/PluginSelectorContent.h"
#include "ui/controls/PluginSelectorWindow.h"
#include "ui/mixer/ChainBypassWriter.h"
#include "ui/mixer/ChannelInsertWiring.h"

#include <gtest/gtest.h>

namespace
{
    namespace IDs = Okari::IDs;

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
        auto session = MixerTest::makeSession();
        auto& keys = *session.mixers[0]->channels[1];
        keys.preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_a", described ("Alpha"), 0));
        keys.preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_b", described ("Beta"), 1));
        keys.postFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_g", described ("Gamma"), 0));
        return session;
    }

    struct InsertWiringTest : MixerTest::StripFixture
    {
        void SetUp() override { start (sessionWithInserts()); }

        std::shared_ptr<ChannelInsertWiring> wiring (size_t channel = 1)
        {
            return std::make_shared<ChannelInsertWiring> (*bridge, nullptr, 0, channel);
        }

        juce::StringArray slotNames (bool isPre, size_t channel = 1) const
        {
            juce::StringArray names;

            for (const auto& slot : ChainBypassWriter::findChainNode (channelNode (channel), isPre))
                if (slot.hasType (IDs::PluginSlot))
                    names.add (slot[IDs::slotId].toString());

            return names;
        }

        bool slotBypassed (const juce::String& id, bool isPre) const
        {
            for (const auto& slot : ChainBypassWriter::findChainNode (channelNode (1), isPre))
                if (slot[IDs::slotId].toString() == id)
                    return (bool)slot[IDs::bypassed];

            return false;
        }
    };
} // namespace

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

TEST_F (InsertWiringTest, BypassReorderAndRemoveAreNamedStepsEach)
{
    ASSERT_EQ (slotNames (true), juce::StringArray ({ "slot_a", "slot_b" }));
    auto w = wiring();

    EXPECT_TRUE (w->setSlotBypass (true, 1, true));
    EXPECT_TRUE (slotBypassed ("slot_b", true));
    EXPECT_EQ (undoManager.getUndoDescription(), "Toggle Plugin Bypass");

    w->handleSlotMenuResult (false, "slot_g", ChannelInsertWiring::bypassItem);
    EXPECT_TRUE (slotBypassed ("slot_g", false));

    EXPECT_TRUE (w->moveInsert (0, 1));
    EXPECT_EQ (slotNames (true), juce::StringArray ({ "slot_b", "slot_a" }));
    EXPECT_EQ (undoManager.getUndoDescription(), "Reorder Insert");

    const int before = undoSteps();
    w->handleSlotMenuResult (true, "slot_a", ChannelInsertWiring::removeItem);
    EXPECT_EQ (slotNames (true), juce::StringArray ({ "slot_b" }));
    EXPECT_EQ (undoManager.getUndoDescription(), "Remove Plugin");
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_TRUE (bridge->isSessionModified());

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (slotNames (true), juce::StringArray ({ "slot_b", "slot_a" }));
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (slotNames (true), juce::StringArray ({ "slot_a", "slot_b" }));

    // Out of range or without an instance: nothing.
    EXPECT_FALSE (w->setSlotBypass (true, 5, true));
    EXPECT_EQ (w->openEditor (true, 0), nullptr);
}

TEST_F (InsertWiringTest, TheStripsChainsAreWired)
{
    auto& keys = strip (1);
    ASSERT_NE (keys.insertWiring, nullptr);
    auto* pre = keys.scrollSection->getPreInserts();
    ASSERT_NE (pre, nullptr);

    // The component's "+" row opens a selector bound to this channel.
    const int openBefore = PluginSelectorWindow::getNumOpenWindows();
    juce::Component::SafePointer<PluginSelectorWindow> selector (keys.insertWiring->showSelector (true));
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (PluginSelectorWindow::getNumOpenWindows(), openBefore + 1);
    EXPECT_TRUE (selector->isVisible());
    selector->closeButtonPressed();
    ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                       { return selector == nullptr; }));
}

TEST_F (InsertWiringTest, LateResultsFindTheChannelOrAreDropped)
{
    auto w = wiring (1);
    juce::Component::SafePointer<PluginSelectorWindow> selector (w->showSelector (true));
    ASSERT_NE (selector, nullptr);

    // Keys goes before the menu result and the selector's choice arrive.
    undoManager.beginNewTransaction ("Delete Channel");
    ASSERT_TRUE (dispatcher->execute (Okari::makeDeleteChannelCommand (tree, *session, undoManager, 0, 1)));
    const int before = undoSteps();

    w->handleSlotMenuResult (true, "slot_a", ChannelInsertWiring::removeItem);
    w->handleSlotMenuResult (true, "slot_a", ChannelInsertWiring::bypassItem);
    selector->getContent()->onPluginChosen (described ("Delta"));
    EXPECT_EQ (undoSteps(), before);
    ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                       { return selector == nullptr; }));

    // Back at a new index after an undo and a move: the result lands on Keys.
    ASSERT_TRUE (undoManager.undo());
    undoManager.beginNewTransaction ("Move");
    ASSERT_TRUE (tree.moveChannel (0, 1, 3));
    ASSERT_EQ (channelNode (3)[IDs::name].toString(), "Keys");
    w->handleSlotMenuResult (true, "slot_b", ChannelInsertWiring::removeItem);

    juce::StringArray names;
    for (const auto& slot : ChainBypassWriter::findChainNode (channelNode (3), true))
        names.add (slot[IDs::slotId].toString());
    EXPECT_EQ (names, juce::StringArray ({ "slot_a" }));
}

TEST_F (InsertWiringTest, SendGesturesAndTogglesAreOneStepEach)
{
    auto& vox = strip (0);
    auto* panel = vox.scrollSection->getAuxSendsPanel();
    ASSERT_NE (panel, nullptr);
    auto send = [&]
    { return tree.findAuxSendTree (0, 0, "chR"); };
    ASSERT_TRUE (send().isValid());

    // A drag: every level of it is one step.
    const int before = undoSteps();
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
    panel->onSendTapPointToggled ("chR");
    panel->onSendEnabledToggled ("chR");
    EXPECT_NE (send()[IDs::tapPoint].toString(), tapBefore);
    EXPECT_NE ((bool)send()[IDs::sendEnabled], enabledBefore);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ ((bool)send()[IDs::sendEnabled], enabledBefore);
    EXPECT_NE (send()[IDs::tapPoint].toString(), tapBefore);
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (send()[IDs::tapPoint].toString(), tapBefore);
    EXPECT_EQ (channelNode (0)[IDs::name].toString(), "Lead");
}
