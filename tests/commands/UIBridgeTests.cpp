/*
 * Drives the bridge between user interface and session: active mixer, modified flag, input source
 * list, bus clipboard and channel handles. Edits made through the bridge or its handles land in
 * the tree and the session, and changes are reported back through callbacks that the tests record.
 * Some reactions are only queued as messages, so the message loop has to run before their result
 * can be seen. The last test builds a bridge by hand over an engine that holds no session.
 */
#include "commands/CreateMixerCommand.h"
#include "support/AsyncLogCapture.h"
#include "tests/commands/BridgeTestSupport.h"

using namespace BridgeTestSupport;

namespace
{
    using UIBridgeTest = BridgeFixture;

    // Hooks into the bridge and records what it reports. The lambdas hold this object's address,
    // so it must not be copied or moved, and the bridge must not report anything once it is gone.
    struct Callbacks
    {
        explicit Callbacks (Okari::UIBridge& bridge)
        {
            bridge.onActiveMixerChanged = [this] (size_t index)
            { activeMixers.push_back (index); };
            bridge.onModifiedChanged = [this] (bool value)
            { modifiedChanges.push_back (value); };
            bridge.onDeviceSwitched = [this]
            { ++deviceSwitches; };
        }

        std::vector<size_t> activeMixers;
        std::vector<bool> modifiedChanges;
        int deviceSwitches = 0;
    };

    void runMessageLoop()
    {
        // Handles messages for 50 milliseconds, long enough for work already queued by the bridge
        // to be delivered.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
} // namespace

TEST_F (UIBridgeTest, ActiveMixerChangesOnceAndIsWrittenToTheTree)
{
    Callbacks calls (*bridge);
    // A value the bridge would not write by itself: had setting the unchanged index 0 touched the
    // tree, the 7 would be gone.
    tree.root.setProperty (IDs::activeMixerIndex, 7, nullptr);
    bridge->setActiveMixerIndex (0);
    EXPECT_EQ ((int)tree.root[IDs::activeMixerIndex], 7); // unchanged index: nothing written
    EXPECT_TRUE (calls.activeMixers.empty());

    // The session has a single mixer, yet 3 is accepted; the setter does not check the index
    // against the mixer count.
    bridge->setActiveMixerIndex (3);
    EXPECT_EQ ((int)tree.root[IDs::activeMixerIndex], 3);
    EXPECT_EQ (calls.activeMixers, (std::vector<size_t>{ 3 }));
    EXPECT_EQ (session->activeMixerIndex, 0u); // the file's value, not the bridge's
    EXPECT_FALSE (undoManager.canUndo());
}

TEST_F (UIBridgeTest, RemovingTheActiveLastMixerMovesTheIndexOnceTheMessageArrives)
{
    ASSERT_TRUE ((run<Okari::CreateMixerCommand> ("Add Mixer", juce::String ("B"))));
    ASSERT_TRUE ((run<Okari::CreateMixerCommand> ("Add Mixer", juce::String ("C"))));
    bridge->setActiveMixerIndex (2);
    // Created after the index was set to 2, so only the later correction is recorded.
    Callbacks calls (*bridge);

    // Undoing the creation of C leaves two mixers and an index of 2 that points past the end. It
    // is lowered to 1 only when the queued message runs, not inside the tree change.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (bridge->getActiveMixerIndex(), 2u);
    runMessageLoop();
    EXPECT_EQ (bridge->getActiveMixerIndex(), 1u);
    EXPECT_EQ (calls.activeMixers, (std::vector<size_t>{ 1 }));

    // A queued clamp after the bridge is gone does nothing.
    ASSERT_TRUE (undoManager.undo());
    // The second undo queued another correction, from 1 to 0. The bridge is destroyed before it is
    // delivered, so the message must notice that its target no longer exists.
    bridge.reset();
    runMessageLoop();
}

TEST_F (UIBridgeTest, RemovingTheOnlyMixerLeavesTheIndex)
{
    bridge->setActiveMixerIndex (0);
    tree.root.removeChild (tree.getMixerTree (0), nullptr);
    runMessageLoop();
    // With no mixer left there is no last index to fall back to, so the value stays as it is.
    EXPECT_EQ (bridge->getActiveMixerIndex(), 0u);
}

TEST_F (UIBridgeTest, ModifiedFlagReportsEachRealChangeOnce)
{
    Callbacks calls (*bridge);
    // Clearing a flag that is not set reports nothing, which is why the recorded list begins with
    // true.
    bridge->clearSessionModified();
    bridge->markSessionModified();
    bridge->markSessionModified();
    EXPECT_TRUE (bridge->isSessionModified());
    bridge->clearSessionModified();
    bridge->clearSessionModified();
    EXPECT_EQ (calls.modifiedChanges, (std::vector<bool>{ true, false }));
}

TEST_F (UIBridgeTest, UndoAndRedoMarkTheSessionModified)
{
    auto channel = bridge->getChannelHandle (0, 1);
    undoManager.beginNewTransaction ("Gain");
    channel.setGain (-3.0f);

    // The order is fixed, as redo has something to do only after the undo. Clearing the flag each
    // round shows that either step sets it by itself.
    for (const bool undo : { true, false })
    {
        bridge->clearSessionModified();
        ASSERT_TRUE (undo ? undoManager.undo() : undoManager.redo());
        EXPECT_TRUE (bridge->isSessionModified()) << (undo ? "undo" : "redo");
    }

    // The tree's own upkeep is no edit.
    bridge->clearSessionModified();
    tree.syncStructure (*session, false);
    dispatcher->syncModelFromTree();
    EXPECT_FALSE (bridge->isSessionModified());
}

TEST_F (UIBridgeTest, InputSourcesListHardwareDawReturnsAndMixerBuses)
{
    ASSERT_TRUE ((run<Okari::CreateMixerCommand> ("Add Mixer", juce::String ("Stage"))));
    // Each list reaches the tree before the next edit: every tree change
    // rebuilds the records from the tree.
    session->hwConfig.configure ("Interface", 48000, 256, 2, 2);
    session->hwConfig.setInputChannelName (0, "Vocal Mic");
    // An empty name falls back to one built from the position counted from one, so index 1 becomes
    // Input 2.
    session->hwConfig.inputChannelNames[1].clear();
    tree.syncHardware (session->hwConfig);
    // The second number is the count of outputs, and these are what the list offers as DAW
    // returns, here a single one.
    session->ipcConfig.setChannelCounts (2, 1);
    session->ipcConfig.outputs[0].name = "Tracks L";
    tree.syncIPC (session->ipcConfig);

    const auto sources = bridge->getAvailableInputSources();
    // Two hardware inputs, one DAW return and two mixer buses make five; hardware outputs are not
    // sources. This must stop the test on a mismatch, since the loop below indexes by the expected
    // size.
    ASSERT_EQ (sources.size(), 5u);

    const std::vector<std::vector<juce::String>> expected = {
        { "hw_in_0", "Vocal Mic", "Hardware" },
        { "hw_in_1", "Input 2", "Hardware" },
        { "ipc_out_0", "Tracks L", "IPC" },
        { "mixer_" + juce::String (session->mixers[0]->id), "Main Mixer Bus", "Mixer" },
        { "mixer_" + juce::String (session->mixers[1]->id), "Stage Bus", "Mixer" },
    };

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (sources[i].id, expected[i][0]);
        EXPECT_EQ (sources[i].displayName, expected[i][1]);
        EXPECT_EQ (sources[i].category, expected[i][2]);
    }
}

TEST_F (UIBridgeTest, BusSettingsPasteAsOneUndoStep)
{
    // With nothing copied yet, pasting must not open an undo step.
    bridge->pasteMixBusSettings (0);
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_FALSE (bridge->hasBusClipboard());

    auto bus = bridge->getMainBusHandle (0);
    undoManager.beginNewTransaction ("Setup");
    bus.setGain (-9.0f);
    bus.setMute (true);
    bridge->copyMixBusSettings (0);
    EXPECT_TRUE (bridge->hasBusClipboard());

    // A transaction of its own keeps the reset apart from the paste, so one undo returns to 0 dB
    // and unmuted and not to the copied values.
    undoManager.beginNewTransaction ("Reset");
    bus.setGain (0.0f);
    bus.setMute (false);

    // The clipboard holds the values from the moment of copying, -9 dB and muted, and the later
    // reset does not reach them. The paste opens its own named transaction for gain and mute
    // together.
    bridge->pasteMixBusSettings (0);
    EXPECT_FLOAT_EQ (session->mixers[0]->mainBusGainDb.load(), -9.0f);
    EXPECT_TRUE (session->mixers[0]->mainBusMute.load());
    EXPECT_EQ (undoManager.getUndoDescription(), "Paste Mix Bus Settings");

    ASSERT_TRUE (undoManager.undo());
    EXPECT_FLOAT_EQ (bus.getGainDb(), 0.0f);
    EXPECT_FALSE (bus.isMuted());
    EXPECT_EQ (undoManager.getUndoDescription(), "Reset");
}

TEST_F (UIBridgeTest, CopyChannelSettingsWithoutACommandManagerStillEnablesPaste)
{
    EXPECT_FALSE (bridge->hasCopiedChannelSettings());
    bridge->invokeCopyChannelSettings();
    EXPECT_TRUE (bridge->hasCopiedChannelSettings());
}

TEST_F (UIBridgeTest, SessionQueriesFollowTheEngine)
{
    EXPECT_EQ (bridge->getSession(), engine.getSession());
    EXPECT_EQ (bridge->getNumMixers(), 1u);
    EXPECT_EQ (bridge->getMixerConfig (0), session->mixers[0]);
    // An index past the last mixer gives a null pointer rather than an error.
    EXPECT_EQ (bridge->getMixerConfig (1), nullptr);
    EXPECT_FALSE (bridge->isPluginInstanceRunning (nullptr));

    // A real plugin instance that was never put into the engine does not count as running, just
    // like a null pointer.
    auto stray = makeGainInstance();
    EXPECT_FALSE (bridge->isPluginInstanceRunning (stray.get()));
}

TEST_F (UIBridgeTest, WithoutChannelsTheHardwareSyncChangesNothing)
{
    // No device is open: it reports no active channel at all.
    Callbacks calls (*bridge);
    const auto before = tree.getHardwareTree().toXmlString();
    // Copied by value, because the fixture's counter would move along with any rebuild.
    const auto rebuilds = engineRebuilds;
    OkariTest::AsyncLogCapture log;

    bridge->syncHardwareConfigFromDevice();

    EXPECT_EQ (tree.getHardwareTree().toXmlString(), before);
    EXPECT_EQ (engineRebuilds, rebuilds);
    EXPECT_EQ (calls.deviceSwitches, 0);
    EXPECT_EQ (log.lines(), (std::vector<std::string>{ "UIBridge::syncHardwareConfigFromDevice - CALLED",
                                                       "UIBridge::syncHardwareConfigFromDevice - numInputs=0, numOutputs=0",
                                                       "UIBridge::syncHardwareConfigFromDevice - NO CHANNELS, returning early" }));
}

TEST (UIBridgeWithoutSession, HandlesBindToADefaultSession)
{
    juce::UndoManager undoManager;
    SessionTree tree (&undoManager);
    // The session passed in is a temporary, so the tree must keep its own copy of the values.
    tree.buildTreeFromSession (Okari::createDefaultSession());
    AudioEngine engine; // never initialised: holds no session
    // Declared last and so destroyed first, while the engine, tree and undo manager it was given
    // still exist.
    Okari::UIBridge bridge (engine, nullptr, &tree, nullptr, nullptr, &undoManager);

    EXPECT_EQ (bridge.getSession(), nullptr);
    EXPECT_EQ (bridge.getNumMixers(), 0u);

    auto channel = bridge.getChannelHandle (0, 0);
    // The handle is valid with the tree alone, and an edit through it marks the session as
    // modified even though the engine has none.
    EXPECT_TRUE (channel.isValid());
    EXPECT_TRUE (channel.setChannelColour ("ff00ff00"));
    EXPECT_TRUE (bridge.isSessionModified());

    // Only hardware inputs and DAW returns: no mixer entries without a session.
    for (const auto& source : bridge.getAvailableInputSources())
        EXPECT_NE (source.category, "Mixer");
}
