/*
 * Checks that names and colours given to hardware channels survive a switch to a device with other
 * channel counts. The fixture starts an engine on the default session, builds the live tree from
 * it and puts a UI bridge over both. The test then opens a 4-in, 8-out device, edits the session's
 * hardware config, reopens as 8-in, 2-out and syncs again. Config, tree, undo history, callback
 * counters and log are all compared after that second sync.
 */
#include "support/RunningDeviceFixture.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "support/AsyncLogCapture.h"

using namespace OkariTest;

namespace
{
    namespace IDs = Okari::IDs;

    /** The engine with the simulated interface, the live tree and the UI
        bridge, opening the device as the shell does and then syncing the
        session's hardware layout from it. */
    class HardwareSync : public RunningEngineFixture
    {
    protected:
        void SetUp() override
        {
            // The order matters: the tree is built from the session that initialize installs, and
            // the bridge takes both engine and tree.
            RunningEngineFixture::SetUp();
            ASSERT_TRUE (engine->initialize (Okari::createDefaultSession()));
            tree.buildTreeFromSession (*engine->getSession());
            bridge = std::make_unique<Okari::UIBridge> (*engine, nullptr, &tree, nullptr, nullptr, &undoManager);
            bridge->onDeviceSwitched = [this]
            { ++deviceSwitches; };
            engine->beforeRebuildHook = [this]
            { ++engineRebuilds; };
        }

        void TearDown() override
        {
            // The bridge was built on the engine, so it goes before the base fixture's teardown.
            bridge.reset();
            RunningEngineFixture::TearDown();
        }

        /** Opens the interface with the given channel counts, then syncs. */
        void openWith (int inputs, int outputs, const char* extra = "")
        {
            writeSettings (realTimeSettingsWith (inputs, outputs) + extra);
            ASSERT_TRUE (openDeviceOn (*engine));
            ASSERT_EQ (engine->getActiveInputChannelCount(), inputs);
            bridge->syncHardwareConfigFromDevice();
        }

        Okari::HardwareConfig& hw() { return engine->getSession()->hwConfig; }

        // Declared before the tree, which is constructed with its address; members are destroyed
        // in reverse, so it also outlives the tree.
        juce::UndoManager undoManager;
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::UIBridge> bridge;
        int deviceSwitches = 0;
        int engineRebuilds = 0;
    };

TEST_F (HardwareSync, ALargerInterfaceKeepsTheUsersNamesAndColoursByPosition)
{
    openWith (4, 8);
    EXPECT_EQ (hw().numInputChannels, 4);
    EXPECT_EQ (hw().deviceName, "Simulated Interface");
    EXPECT_EQ (hw().bufferSize, 256);

    for (int i = 0; i < 8; ++i)
        hw().setOutputChannelName (i, "Out " + std::to_string (i));

    hw().setInputChannelName (1, "Vocal");
    hw().setInputChannelName (3, "Bass DI");
    hw().setInputChannelColour (0, "ffff0000");
    hw().setInputChannelColour (3, "ff00ff00");
    // The setters above change only the session's config, so the tree has to be given the edits
    // separately.
    tree.syncHardware (hw());

    // The first open may already have moved these counters, so the second is measured against a
    // baseline.
    const auto rebuilds = engineRebuilds;
    const auto switches = deviceSwitches;
    AsyncLogCapture log;
    openWith (8, 2);

    EXPECT_EQ (engineRebuilds, rebuilds + 1);
    EXPECT_EQ (deviceSwitches, switches + 1);
    EXPECT_EQ (hw().numInputChannels, 8);
    // Indices 1 and 3 keep their names, while the unnamed and the four added inputs carry numbered
    // defaults, counted from one.
    EXPECT_EQ (hw().inputChannelNames,
               (std::vector<std::string>{ "Input 1", "Vocal", "Input 3", "Bass DI", "Input 5", "Input 6", "Input 7", "Input 8" }));
    EXPECT_EQ (hw().inputChannelColours[0], "ffff0000");
    EXPECT_EQ (hw().inputChannelColours[3], "ff00ff00");
    EXPECT_EQ (hw().outputChannelNames, (std::vector<std::string>{ "Out 0", "Out 1" }));

    // The tree follows, outside the undo history.
    const auto hardware = tree.getHardwareTree();
    // Children are counted by type, since the node may hold more than inputs.
    int inputs = 0;

    for (const auto& child : hardware)
        if (child.hasType (IDs::HardwareInput))
            ++inputs;

    EXPECT_EQ (inputs, 8);
    EXPECT_EQ (hardware.getChild (1)[IDs::name].toString(), "Vocal");
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_FALSE (bridge->isSessionModified());

    EXPECT_TRUE (log.contains ("UIBridge::syncHardwareConfigFromDevice - numInputs=8, numOutputs=2"));
    EXPECT_TRUE (log.contains ("  oldInputNames[1] = 'Vocal'"));
    EXPECT_TRUE (log.contains ("UIBridge: syncHardwareConfigFromDevice - AFTER restore, hwConfig.inputChannelNames.size() = 8"));
    EXPECT_TRUE (log.contains ("UIBridge::syncHardwareConfigFromDevice - COMPLETE"));
}

} // namespace
