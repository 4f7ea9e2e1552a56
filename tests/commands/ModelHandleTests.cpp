/*
 * Checks the handles that the bridge gives out for channels, mixers, the main bus, and hardware
 * and DAW channel names. A handle reads and writes the live tree, and the tests follow a write
 * from there to the session record, the modified flag, the undo history and, for structural
 * changes, the engine. Where undo is tested, the test opens a transaction before the write so that
 * one undo covers it. The last tests resize and reorder the DAW channel lists while a handle to
 * them is held.
 */
#include "tests/commands/BridgeTestSupport.h"

using namespace BridgeTestSupport;

namespace
{
    using ModelHandles = BridgeFixture;
} // namespace

TEST_F (ModelHandles, AnInvalidChannelHandleReadsDefaultsAndIgnoresWrites)
{
    // The channel count is one past the last index, so the handle names no channel. setGain and
    // setName return nothing that is checked, so the empty undo history is what shows that they
    // had no effect.
    auto channel = bridge->getChannelHandle (0, tree.getNumChannels (0));
    EXPECT_FALSE (channel.isValid());
    EXPECT_EQ (channel.getGainDb(), 0.0f);
    EXPECT_FALSE (channel.isStereo());
    EXPECT_EQ (channel.getName(), "");

    channel.setGain (-6.0f);
    channel.setName ("Nope");
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_FALSE (channel.setChannelType (1));
    EXPECT_FALSE (channel.setInputSourceId ("hw_in_0"));
    EXPECT_FALSE (bridge->isSessionModified());

    auto mixer = bridge->getMixerHandle (5);
    EXPECT_FALSE (mixer.isValid());
    EXPECT_EQ (mixer.getNumChannels(), 0u);
    EXPECT_EQ (mixer.addChannel ("X", 0), -1);
    EXPECT_FALSE (bridge->getMainBusHandle (5).isValid());
}

TEST_F (ModelHandles, CommandEditsGoThroughTheDispatcherAndUndo)
{
    auto channel = bridge->createChannelHandle (0, 2);
    ASSERT_TRUE (channel->isValid());

    // Each edit gets its own transaction; in a shared one the first undo below would take back
    // both.
    undoManager.beginNewTransaction ("Mute");
    EXPECT_TRUE (channel->toggleMute());
    EXPECT_TRUE (channel->isMuted());
    EXPECT_TRUE (session->mixers[0]->channels[2]->mute.load());
    EXPECT_TRUE (bridge->isSessionModified());

    undoManager.beginNewTransaction ("Rename");
    channel->setName ("Bass");
    EXPECT_EQ (channel->getName(), "Bass");
    EXPECT_EQ (session->mixers[0]->channels[2]->name, "Bass");

    ASSERT_TRUE (undoManager.undo());
    ASSERT_TRUE (undoManager.undo());
    EXPECT_FALSE (channel->isMuted());
    EXPECT_FALSE (session->mixers[0]->channels[2]->mute.load());
    EXPECT_EQ (channel->getName(), "Ch 3");

    auto bus = bridge->createMainBusHandle (0);
    undoManager.beginNewTransaction ("Bus");
    EXPECT_TRUE (bus->toggleMute());
    EXPECT_TRUE (session->mixers[0]->mainBusMute.load());
}

TEST_F (ModelHandles, PlainWritesAreUndoableAndMarkTheSessionModified)
{
    auto channel = bridge->getChannelHandle (0, 1);
    // The colour case reads the record through this reference after its write, so that write must
    // update the object in place rather than put a new one in the session.
    const auto& record = *session->mixers[0]->channels[1];

    // written runs twice: it must hold after the write and fail after the undo, so a case has to
    // write a value that differs from the starting one.
    struct Case
    {
        const char* what;
        std::function<bool()> write;
        std::function<bool()> written;
    };

    auto mixer = bridge->getMixerHandle (0);
    auto hardwareNames = bridge->getIPCChannelModel();

    const Case cases[] = {
        { "colour", [&]
          { return channel.setChannelColour ("ff336699"); },
          [&]
          { return channel.getChannelColour() == "ff336699" && record.channelColour == "ff336699"; } },
        { "input", [&]
          { return channel.setInputSourceId ("ipc_out_3"); },
          [&]
          { return channel.getInputSourceId() == "ipc_out_3"; } },
        { "mixer name", [&]
          { return mixer.setName ("Monitors"); },
          [&]
          { return mixer.getName() == "Monitors" && session->mixers[0]->name == "Monitors"; } },
        { "DAW name", [&]
          { return hardwareNames.setInputName (1, "Kick"); },
          [&]
          { return hardwareNames.getInputName (1) == "Kick"; } },
    };

    for (const auto& c : cases)
    {
        // Cleared per case, so the flag checked below comes from this write and not from the one
        // before.
        bridge->clearSessionModified();
        undoManager.beginNewTransaction (c.what);
        EXPECT_TRUE (c.write()) << c.what;
        EXPECT_TRUE (c.written()) << c.what;
        EXPECT_TRUE (bridge->isSessionModified()) << c.what;

        ASSERT_TRUE (undoManager.undo()) << c.what;
        EXPECT_FALSE (c.written()) << c.what;
    }
}

TEST_F (ModelHandles, AChannelTypeChangeIsStructural)
{
    auto channel = bridge->getChannelHandle (0, 2);
    ASSERT_FALSE (channel.isStereo());
    // Read before the change so that the engine updates can be counted exactly: one more after the
    // type change, two more after its undo.
    const auto generation = syncManager->getGeneration();

    undoManager.beginNewTransaction ("Type");
    EXPECT_TRUE (channel.setChannelType (1));
    EXPECT_TRUE (channel.isStereo());
    EXPECT_EQ (tree.getChannelTree (0, 2)[IDs::channelType].toString(), "stereo");
    EXPECT_EQ (session->mixers[0]->channels[2]->channelType, 1);
    EXPECT_TRUE (bridge->isSessionModified());

    // The engine was brought in line at once, not at some later edit.
    EXPECT_EQ (syncManager->getGeneration(), generation + 1);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (tree.getChannelTree (0, 2)[IDs::channelType].toString(), "mono");
    EXPECT_EQ (session->mixers[0]->channels[2]->channelType, 0);
    EXPECT_EQ (syncManager->getGeneration(), generation + 2);

    // The undo has already made the channel mono, so this sets the type it has, which still counts
    // as success.
    EXPECT_TRUE (channel.setChannelType (0));
    EXPECT_EQ (tree.getChannelTree (0, 2)[IDs::channelType].toString(), "mono");
}

TEST_F (ModelHandles, AddChannelReturnsTheNewPosition)
{
    auto mixer = bridge->getMixerHandle (0);
    ASSERT_EQ (mixer.getNumChannels(), 4u);
    undoManager.beginNewTransaction ("Add");
    // The result is the index of the new channel, which equals the old count: 4 channels before,
    // so 4 now.
    EXPECT_EQ (mixer.addChannel ("Keys", 1), 4);
    EXPECT_EQ (mixer.getNumChannels(), 5u);

    auto added = mixer.getChannel (4);
    EXPECT_EQ (added.getName(), "Keys");
    EXPECT_TRUE (added.isStereo());
    EXPECT_FALSE (added.isAux());
}

TEST_F (ModelHandles, HardwareNamesReachTheRecordOnlyForChannelsItHas)
{
    session->hwConfig.configure ("Interface", 48000, 256, 2, 2);
    tree.syncHardware (session->hwConfig);
    auto extra = tree.getHardwareTree();
    // Gives the tree a third input that the two-channel record lacks. Renaming index 2 then
    // succeeds and reads back through the handle, while the record stays at two names.
    extra.appendChild (juce::ValueTree (IDs::HardwareInput).setProperty (IDs::name, "Input 3", nullptr), nullptr);

    auto hardware = bridge->getHardwareModel();
    ASSERT_TRUE (hardware.isValid());
    EXPECT_EQ (hardware.getNumInputs(), 3);
    EXPECT_EQ (hardware.getDeviceName(), "Interface");
    EXPECT_EQ (hardware.getBufferSize(), 256);

    EXPECT_TRUE (hardware.setInputName (0, "Guitar"));
    EXPECT_EQ (session->hwConfig.getInputChannelName (0), "Guitar");
    EXPECT_TRUE (hardware.setInputName (2, "Spare"));
    EXPECT_EQ (hardware.getInputName (2), "Spare");
    EXPECT_EQ (session->hwConfig.inputChannelNames.size(), 2u);
    EXPECT_FALSE (hardware.setInputName (-1, "X"));
    EXPECT_FALSE (hardware.setOutputName (2, "X"));
    EXPECT_TRUE (hardware.setOutputName (1, "Monitor R"));
    EXPECT_EQ (session->hwConfig.getOutputChannelName (1), "Monitor R");
    EXPECT_EQ (hardware.getOutputTree (-1).isValid(), false);
}

TEST_F (ModelHandles, ChangingDawChannelCountsKeepsTheNamesThatRemain)
{
    session->ipcConfig.inputs[2].ipcChannelColour = "ff123456";
    tree.syncIPC (session->ipcConfig);
    auto daw = bridge->getIPCChannelModel();
    ASSERT_EQ (daw.getNumInputs(), 8);
    EXPECT_TRUE (daw.setInputName (0, "Drums"));
    EXPECT_TRUE (daw.setOutputName (1, "Reverb Return"));
    dispatcher->syncModelFromTree(); // the names reach the records through the tree

    EXPECT_TRUE (daw.setChannelCounts (4, 2));

    EXPECT_TRUE (daw.isValid());
    EXPECT_EQ (daw.getNumInputs(), 4);
    EXPECT_EQ (daw.getNumOutputs(), 2);
    EXPECT_EQ (session->ipcConfig.inputs.size(), 4u);
    EXPECT_EQ (session->ipcConfig.outputs.size(), 2u);
    EXPECT_EQ (engine.getIpcInputCount(), 4);
    EXPECT_EQ (engine.getIpcOutputCount(), 2);
    EXPECT_EQ (daw.getInputName (0), "Drums");
    EXPECT_EQ (daw.getOutputName (1), "Reverb Return");
    EXPECT_EQ (daw.getInputName (3), "DAW Send 4");
    EXPECT_EQ (session->ipcConfig.inputs[2].ipcChannelColour, "ff123456");

    // The output count is limited to 256, and a request for 300 still returns true. Inputs 4 and 5
    // fell away in the shrink to 4, so they are new here and get default names.
    EXPECT_TRUE (daw.setChannelCounts (6, 300));
    EXPECT_EQ (daw.getNumInputs(), 6);
    EXPECT_EQ (daw.getNumOutputs(), 256);
    EXPECT_EQ (daw.getInputName (0), "Drums");
    EXPECT_EQ (daw.getInputName (5), "DAW Send 6");
}

TEST_F (ModelHandles, DawChannelCountsKeepNamesAndColoursMadeOnlyOnTheLiveTree)
{
    auto daw = bridge->getIPCChannelModel();
    ASSERT_EQ (daw.getNumInputs(), 8);
    // These names and the colours below are not synced into the records before the resize. A
    // resize that took its entries from the records as they stand would lose them.
    EXPECT_TRUE (daw.setInputName (1, "Click"));
    EXPECT_TRUE (daw.setOutputName (0, "Talkback"));
    daw.getInputTree (3).setProperty ("ipcChannelColour", "ffe67e22", nullptr);
    daw.getOutputTree (5).setProperty ("ipcChannelColour", "ff3498db", nullptr);

    EXPECT_TRUE (daw.setChannelCounts (4, 8));

    EXPECT_EQ (daw.getInputName (1), "Click");
    EXPECT_EQ (daw.getOutputName (0), "Talkback");
    EXPECT_EQ (daw.getInputTree (3)["ipcChannelColour"].toString(), "ffe67e22");
    EXPECT_EQ (daw.getOutputTree (5)["ipcChannelColour"].toString(), "ff3498db");
    EXPECT_EQ (session->ipcConfig.inputs[1].name, "Click");

    EXPECT_TRUE (daw.setChannelCounts (6, 8));
    EXPECT_EQ (daw.getInputName (1), "Click");
    EXPECT_EQ (daw.getInputName (4), "DAW Send 5");
    // Input 4 was dropped by the shrink to 4 and is made anew, so it has the default name and no
    // colour.
    EXPECT_EQ (daw.getInputTree (4)["ipcChannelColour"].toString(), "");
}

TEST_F (ModelHandles, AListHandleFollowsChildrenAddedRemovedAndMovedWhileItIsHeld)
{
    auto daw = bridge->getIPCChannelModel();
    ASSERT_EQ (daw.getNumInputs(), 8);
    ASSERT_EQ (daw.getInputName (0), "DAW Send 1");

    auto ipc = tree.getIPCTree();
    ipc.appendChild (juce::ValueTree (IDs::IPCInput).setProperty (IDs::name, "Extra", nullptr), nullptr);
    EXPECT_EQ (daw.getNumInputs(), 9);
    EXPECT_EQ (daw.getInputName (8), "Extra");

    // removeChild takes a raw child index, and child 0 of the IPC node is the first input. The
    // handle's positions shift down by one: input 1 becomes 0, and Extra goes from 8 to 7.
    ipc.removeChild (0, nullptr);
    EXPECT_EQ (daw.getNumInputs(), 8);
    EXPECT_EQ (daw.getInputName (0), "DAW Send 2");
    EXPECT_EQ (daw.getInputName (7), "Extra");

    // Handle positions count inputs alone, so the raw index is looked up from the node before the
    // move.
    ipc.moveChild (ipc.indexOf (daw.getInputTree (7)), 0, nullptr);
    EXPECT_EQ (daw.getInputName (0), "Extra");
    EXPECT_EQ (daw.getNumOutputs(), 8);
    EXPECT_FALSE (daw.getInputTree (8).isValid());
}
