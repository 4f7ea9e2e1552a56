/*
 * Checks that a hosted plug-in's settings survive when its session is replaced and when the
 * auto-saver writes a recovery file. Both tests add the gain plug-in to the first pre-fader slot
 * of mixer 0, channel 0 through the command dispatcher and turn its first parameter on the live
 * instance. They then look for that setting in what was reopened or recovered from disk. Saving,
 * answering a box and opening finish through the message loop, so the tests pump messages until
 * the result can be seen.
 */
#include "app/target/TargetFixture.h"
#include "commands/AddPluginCommand.h"
#include "plugins/TestPlugins.h"

namespace
{
    using namespace OkariTest;

    class PluginReplacementTest : public TargetFixture
    {
    protected:
        void SetUp() override
        {
            // The final argument 1 of setenv overwrites a value that is already set, so the
            // variable names the test's own folder from there on.
            TargetFixture::SetUp();
            // The plug-in manager keeps its cache in a folder of its own; the test's folders stay ours.
            readyPluginManager();
            ::setenv ("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        }

        // Looks the instance up afresh on each call and gives null when the chain, the slot or the
        // instance is missing. The slot owns the instance, so a pointer kept from before a session
        // replacement must not be used afterwards; call this again instead.
        juce::AudioPluginInstance* channelInstance()
        {
            auto* processor = engine.getChannelPreFaderChain (0, 0);
            auto* slot = processor != nullptr ? processor->getSlot (0) : nullptr;
            return slot != nullptr ? slot->instance.get() : nullptr;
        }
    };

    TEST_F (PluginReplacementTest, OpenClosesEditorsFirstAndRecreatesThePlugins)
    {
        openDevice (2, 2);
        undoManager.beginNewTransaction ("Add Plugin");
        ASSERT_TRUE (dispatcher->execute (std::make_unique<Okari::AddPluginCommand> (
            tree, *engine.getSession(), undoManager, 0, 0, describePlugin (gainPluginBundle()), true)));
        auto* before = channelInstance();
        ASSERT_NE (before, nullptr);
        // The value is set on the running instance and not in the tree, so it reaches the file
        // through the state captured from the plug-in.
        before->getParameters()[0]->setValueNotifyingHost (0.8f);

        // Saving captures the plug-in's state into the file.
        auto const file = sessionsFolder().getChildFile ("Plugged.okr");
        chooser.chooseNext ({ file });
        ASSERT_TRUE (target->saveSessionAs());
        ASSERT_TRUE (pumpUntil ([&]
                                { return file.existsAsFile(); }));
        target->closeToNewSession();
        ASSERT_EQ (channelInstance(), nullptr);

        // Editors must go while the instances they show still run.
        bool instanceRanWhenEditorsClosed = false;
        // Installed after the first replacement, so the flag records what the open does and not
        // the close above.
        application().closePluginEditorWindows = [&]
        { instanceRanWhenEditorsClosed = channelInstance() != nullptr; };
        undoManager.beginNewTransaction ("Add Plugin");
        ASSERT_TRUE (dispatcher->execute (std::make_unique<Okari::AddPluginCommand> (
            tree, *engine.getSession(), undoManager, 0, 0, describePlugin (gainPluginBundle()), true)));

        // The plug-in added since is an unsaved change, which the open gives up.
        target->openRecentSession (file);
        ASSERT_EQ (boxes.numberUnanswered(), 1);
        boxes.answerWithButton ("Don't Save");
        // The path is awaited before the instance: the old session's plug-in still fills the slot
        // until the swap, so waiting for an instance alone would end at once.
        ASSERT_TRUE (pumpUntil ([&]
                                { return juce::String (engine.getSession()->filePath) == file.getFullPathName(); }));
        EXPECT_TRUE (instanceRanWhenEditorsClosed);
        ASSERT_TRUE (pumpUntil ([&]
                                { return channelInstance() != nullptr; }));
        EXPECT_NEAR (channelInstance()->getParameters()[0]->getValue(), 0.8f, 1.0e-4f);
        EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);
        EXPECT_FALSE (bridge->isSessionModified());
    }

    TEST_F (PluginReplacementTest, AutoSaveHoldsThePluginsCurrentState)
    {
        undoManager.beginNewTransaction ("Add Plugin");
        ASSERT_TRUE (dispatcher->execute (std::make_unique<Okari::AddPluginCommand> (
            tree, *engine.getSession(), undoManager, 0, 0, describePlugin (gainPluginBundle()), true)));
        auto* instance = channelInstance();
        ASSERT_NE (instance, nullptr);

        auto const file = sessionsFolder().getChildFile ("Show.okr");
        chooser.chooseNext ({ file });
        ASSERT_TRUE (target->saveSessionAs());
        ASSERT_TRUE (pumpUntil ([&]
                                { return file.existsAsFile(); }));

        // Turned after the save: only a capture at the tick puts this into the recovery file.
        instance->getParameters()[0]->setValueNotifyingHost (0.9f);
        // Taken after the turn, as the block that the recovered slot must match byte for byte.
        juce::MemoryBlock current;
        instance->getStateInformation (current);

        auto& saver = *application().autoSaveManager;
        // A fixed clock makes the file name predictable. juce::Time counts months from 0, so month
        // 0 becomes the 01 in the name, and 14, 25 and 9 become 142509.
        saver.clock = []
        { return juce::Time (2025, 0, 31, 14, 25, 9, 0, true); };
        saver.performAutoSave();

        auto const recovered = sessionManager.loadSession (sessionsFolder().getChildFile ("Show_autosave_20250131_142509.okr"));
        ASSERT_TRUE (recovered.has_value());
        auto const& slots = recovered->mixers[0]->channels[0]->preFaderInserts->slots;
        ASSERT_EQ (slots.size(), 1u);
        EXPECT_EQ (slots[0]->pluginState, current);
    }
} // namespace
