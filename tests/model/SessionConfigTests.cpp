/*
 * Fixes the behaviour of the session record and the parts it holds: hardware and IPC channel
 * lists, mixers and routing. Mixers are held by shared pointers, so a copied session refers to the
 * same ones, while connections are values with atomic fields that each copy reads out for itself.
 * The configure and resize tests show which calls keep edited names and which write defaults over
 * them. Indexes and counts out of range leave the data as it was, and unknown type text or numbers
 * fall back to a default type.
 */
#include "model/IpcChannelIds.h"
#include "model/SessionConfig.h"

#include <gtest/gtest.h>

using Okari::HardwareConfig;
using Okari::IPCConfig;
using Okari::SessionConfig;

namespace
{
    // Gain, the enabled flag and the channel indexes keep their defaults, so a case can vary one
    // thing at a time. std::atomic cannot be copied, so returning and storing connections by value
    // relies on copy or move operations that RoutingConnection defines itself.
    RoutingConnection makeConnection (std::int32_t sourceType, const std::string& sourceId,
                                      std::int32_t destinationType, const std::string& destinationId)
    {
        RoutingConnection connection;
        connection.sourceType = sourceType;
        connection.sourceId = sourceId;
        connection.destinationType = destinationType;
        connection.destinationId = destinationId;
        return connection;
    }

    // Puts something into each part of the session, so the copy and move tests can see whether it
    // arrives, and whether it is gone from the source after a move.
    SessionConfig makeSession()
    {
        SessionConfig session;
        session.sessionName = "Show";
        session.filePath = "/tmp/show.okr";
        session.hwConfig.configure ("Card", 44100, 256, 2, 2);
        session.ipcConfig.setChannelCounts (2, 2);
        auto mixer = std::make_shared<Okari::MixerConfig> ("mx_1", "Main");
        mixer->addChannel (std::make_shared<Okari::ChannelConfig> ("ch_1", "Ch 1", 0, 0));
        session.mixers.push_back (mixer);
        session.routing.addConnection (makeConnection (Okari::HardwareInput, "hw_in_0", Okari::MixerChannel, "ch_1"));
        session.activeMixerIndex = 0;
        return session;
    }
} // namespace

TEST (SessionConfig, DefaultsOfEveryRecord)
{
    SessionConfig session;
    EXPECT_TRUE (session.sessionName.empty());
    EXPECT_EQ (session.version, 1);
    EXPECT_EQ (session.panLaw, -3.0f);
    EXPECT_EQ (session.meterConfig.type, 2);
    EXPECT_EQ (session.meterConfig.peakHoldTimeMs, 1500.0f);
    EXPECT_EQ (session.meterConfig.peakDecayRate, 20.0f);
    EXPECT_EQ (session.meterConfig.rmsWindowMs, 300.0f);
    EXPECT_EQ (session.meterConfig.meterMinDb, -60.0f);
    EXPECT_EQ (session.meterConfig.meterMaxDb, 10.0f);
    EXPECT_EQ (session.hwConfig.sampleRate, 48000);
    EXPECT_EQ (session.hwConfig.bufferSize, 512);
    EXPECT_EQ (session.hwConfig.numInputChannels, 0);
    EXPECT_TRUE (session.ipcConfig.inputs.empty());
    EXPECT_TRUE (session.mixers.empty());
    EXPECT_TRUE (session.routing.connections.empty());
    // The index is 0 even while the mixer list is empty, so it has to be checked against the list
    // before it is used.
    EXPECT_EQ (session.activeMixerIndex, 0u);

    // A bare connection runs from type 0 to type 2, hardware input to hardware output, at 0 dB and
    // switched on.
    RoutingConnection connection;
    EXPECT_EQ (connection.sourceType, 0);
    EXPECT_EQ (connection.destinationType, 2);
    EXPECT_EQ (connection.gainDb.load(), 0.0f);
    EXPECT_TRUE (connection.enabled.load());
}

TEST (SessionConfig, CopySharesMixersButNotConnections)
{
    auto original = makeSession();
    SessionConfig copy (original);

    EXPECT_EQ (copy.sessionName, "Show");
    EXPECT_EQ (copy.filePath, "/tmp/show.okr");
    EXPECT_EQ (copy.hwConfig.inputChannelNames, original.hwConfig.inputChannelNames);
    EXPECT_EQ (copy.ipcConfig.outputs.size(), 2u);
    ASSERT_EQ (copy.mixers.size(), 1u);
    // This compares pointers, not contents: the copy holds the same mixer object.
    EXPECT_EQ (copy.mixers[0], original.mixers[0]);

    // Writing through the copy therefore changes the original too, so a copied session is no
    // snapshot of its channel settings.
    copy.mixers[0]->findChannel ("ch_1")->mute = true;
    EXPECT_TRUE (original.mixers[0]->findChannel ("ch_1")->mute.load());

    ASSERT_EQ (copy.routing.connections.size(), 1u);
    // Connections are separate values, so these edits stay in the copy while the original keeps 0
    // dB and enabled.
    copy.routing.connections[0].gainDb = -12.0f;
    copy.routing.connections[0].enabled = false;
    EXPECT_EQ (original.routing.connections[0].gainDb.load(), 0.0f);
    EXPECT_TRUE (original.routing.connections[0].enabled.load());

    // A copy made later carries the live values of the atomics.
    SessionConfig second (copy);
    EXPECT_EQ (second.routing.connections[0].gainDb.load(), -12.0f);
    EXPECT_FALSE (second.routing.connections[0].enabled.load());

    // Assignment is a separate operator from copy construction and must treat mixers and atomics
    // in the same way.
    SessionConfig assigned;
    assigned = copy;
    EXPECT_EQ (assigned.mixers[0], original.mixers[0]);
    EXPECT_EQ (assigned.routing.connections[0].gainDb.load(), -12.0f);
}

TEST (SessionConfig, MoveLeavesAnEmptyUsableSession)
{
    auto original = makeSession();
    auto const mixer = original.mixers[0];
    // Keeps the address of the first connection. Finding the same address after the move shows
    // that the list's storage was handed over and not copied element by element.
    auto const* firstConnection = &original.routing.connections.front();

    SessionConfig moved (std::move (original));
    EXPECT_EQ (moved.sessionName, "Show");
    ASSERT_EQ (moved.mixers.size(), 1u);
    EXPECT_EQ (moved.mixers[0], mixer);
    ASSERT_EQ (moved.routing.connections.size(), 1u);
    EXPECT_EQ (&moved.routing.connections.front(), firstConnection);

    // The language promises only that a moved-from string is valid, not that it is empty.
    // Emptiness is thus a rule of SessionConfig itself, and the old object must also accept new
    // connections.
    EXPECT_TRUE (original.sessionName.empty());
    EXPECT_TRUE (original.filePath.empty());
    EXPECT_TRUE (original.mixers.empty());
    EXPECT_TRUE (original.hwConfig.inputChannelNames.empty());
    EXPECT_TRUE (original.ipcConfig.inputs.empty());
    EXPECT_TRUE (original.routing.connections.empty());
    EXPECT_TRUE (original.routing.addConnection (makeConnection (0, "hw_in_1", 2, "hw_out_0")));

    SessionConfig target;
    // Move assignment has to leave its source as empty as move construction does.
    target = std::move (moved);
    EXPECT_EQ (target.mixers[0], mixer);
    EXPECT_TRUE (moved.routing.connections.empty());
}

TEST (HardwareConfig, ConfigureReplacesNamesWithDefaults)
{
    HardwareConfig hw;
    hw.configure ("Dev", 48000, 128, 2, 3);
    ASSERT_TRUE (hw.setInputChannelName (0, "Kick"));
    ASSERT_TRUE (hw.setInputChannelName (1, "Snare"));
    ASSERT_TRUE (hw.setOutputChannelColour (2, "ffff0000"));

    // Device and input count are the same as before, yet "Kick" and "Snare" are lost: configure
    // rebuilds the lists. A caller that wants to keep custom names has to set them again
    // afterwards.
    hw.configure ("Dev", 48000, 128, 2, 1);
    // Default names count from 1 while indexes count from 0, so index 0 is "Input 1".
    EXPECT_EQ (hw.getInputChannelName (0), "Input 1");
    EXPECT_EQ (hw.getInputChannelName (1), "Input 2");
    EXPECT_EQ (hw.getOutputChannelName (0), "Output 1");
    // The outputs shrink from three to one, so the colour set at index 2 goes with its entry.
    EXPECT_EQ (hw.outputChannelNames.size(), 1u);
    EXPECT_EQ (hw.outputChannelColours.size(), 1u);
    EXPECT_EQ (hw.inputChannelColours, (std::vector<std::string>{ "", "" }));
    EXPECT_EQ (hw.deviceName, "Dev");
    EXPECT_EQ (hw.bufferSize, 128);
}

TEST (HardwareConfig, IndexesOutsideTheCountAreRefused)
{
    HardwareConfig hw;
    hw.configure ("Dev", 48000, 512, 2, 2);

    // With two channels the valid indexes are 0 and 1, so 2 is the first one past the end. Getters
    // answer with an empty string and setters with false.
    for (int index : { -1, 2, 100 })
    {
        EXPECT_EQ (hw.getInputChannelName (index), "") << index;
        EXPECT_EQ (hw.getOutputChannelName (index), "") << index;
        EXPECT_FALSE (hw.setInputChannelName (index, "x")) << index;
        EXPECT_FALSE (hw.setOutputChannelName (index, "x")) << index;
        EXPECT_FALSE (hw.setInputChannelColour (index, "x")) << index;
        EXPECT_FALSE (hw.setOutputChannelColour (index, "x")) << index;
    }

    // Lists shorter than their count (filled by hand or from a file) grow
    // before a write instead of being written past their end.
    hw.inputChannelColours.clear();
    hw.outputChannelNames.clear();
    // Index 1 is within the channel count, but the name list is empty now, so the getter must
    // check the list's own size as well.
    EXPECT_EQ (hw.getOutputChannelName (1), "");
    EXPECT_TRUE (hw.setInputChannelColour (1, "ff00ff00"));
    // Growing fills the gap: writing index 1 of an empty list leaves an empty string at index 0.
    EXPECT_EQ (hw.inputChannelColours, (std::vector<std::string>{ "", "ff00ff00" }));
    EXPECT_TRUE (hw.setOutputChannelName (1, "Mon"));
    EXPECT_EQ (hw.getOutputChannelName (1), "Mon");
    EXPECT_EQ (hw.outputChannelNames.size(), 2u);
}

TEST (IPCConfig, ChannelCountsAndDefaultNames)
{
    IPCConfig ipc;
    ipc.setChannelCounts (2, 3);
    ASSERT_EQ (ipc.inputs.size(), 2u);
    ASSERT_EQ (ipc.outputs.size(), 3u);
    // Ids and channelIndex count from 0 and names from 1, so entry 1 is "ipc_in_1" and "DAW Send
    // 2". The names take the DAW's side, which makes an input here a send there.
    EXPECT_EQ (ipc.inputs[1].id, "ipc_in_1");
    EXPECT_EQ (ipc.inputs[1].name, "DAW Send 2");
    EXPECT_EQ (ipc.inputs[1].channelIndex, 1);
    EXPECT_EQ (ipc.outputs[2].id, makeIpcOutId (2));
    EXPECT_EQ (ipc.outputs[2].name, "DAW Return 3");
    EXPECT_TRUE (ipc.outputs[2].ipcChannelColour.empty());

    // fillDefaultNames replaces custom names too, so it cannot be used just to fill gaps in an
    // edited list.
    ipc.inputs[0].name = "Mine";
    ipc.fillDefaultNames();
    EXPECT_EQ (ipc.inputs[0].name, "DAW Send 1");

    EXPECT_EQ (ipc.getInputChannelName (0), "DAW Send 1");
    EXPECT_EQ (ipc.getOutputChannelName (3), "");
    EXPECT_EQ (ipc.getInputChannelName (-1), "");
}

TEST (IPCConfig, ResizingKeepsExistingEntriesAndIgnoresBadCounts)
{
    IPCConfig ipc;
    ipc.setChannelCounts (8, 8);
    ipc.outputs[3].name = "Bass bus";
    ipc.outputs[3].ipcChannelColour = "ff123456";

    // Going from 8 to 10 adds entries 8 and 9 and keeps the edited entry 3, unlike
    // HardwareConfig::configure, which resets names even when the count stays the same.
    ipc.setNumOutputChannels (10);
    ASSERT_EQ (ipc.outputs.size(), 10u);
    EXPECT_EQ (ipc.outputs[3].name, "Bass bus");
    EXPECT_EQ (ipc.outputs[3].ipcChannelColour, "ff123456");
    EXPECT_EQ (ipc.outputs[8].id, "ipc_out_8");
    EXPECT_EQ (ipc.outputs[8].name, "DAW Return 9");
    EXPECT_EQ (ipc.outputs[9].id, "ipc_out_9");
    EXPECT_EQ (ipc.outputs[9].name, "DAW Return 10");
    EXPECT_EQ (ipc.outputs[9].channelIndex, 9);

    // A count outside 0 to 256 is ignored and not clamped: after 257 there are still 8 inputs, not
    // 256.
    for (int bad : { 257, -1, 100000 })
    {
        ipc.setNumInputChannels (bad);
        ipc.setNumOutputChannels (bad);
        EXPECT_EQ (ipc.inputs.size(), 8u) << bad;
        EXPECT_EQ (ipc.outputs.size(), 10u) << bad;
        EXPECT_FALSE (IPCConfig::isValidIpcChannelCount (bad));
    }

    ipc.setNumInputChannels (256);
    EXPECT_EQ (ipc.inputs.size(), 256u);
    EXPECT_EQ (ipc.inputs[255].name, "DAW Send 256");
    EXPECT_TRUE (IPCConfig::isValidIpcChannelCount (256));
    EXPECT_TRUE (IPCConfig::isValidIpcChannelCount (0));

    ipc.setNumOutputChannels (2);
    EXPECT_EQ (ipc.outputs.size(), 2u);
    // Zero is a valid count that empties the list, while -1 above changed nothing.
    ipc.setNumInputChannels (0);
    EXPECT_TRUE (ipc.inputs.empty());
}

TEST (RoutingConfig, AddConnectionChecksValidityAndTypes)
{
    struct Case
    {
        const char* what;
        RoutingConnection connection;
        bool accepted;
    };

    // Takes the connection by value, so the change is made to a copy that is handed back for the
    // table.
    auto withIndex = [] (RoutingConnection c, int source, int destination)
    {
        c.sourceChannelIndex = source;
        c.destinationChannelIndex = destination;
        return c;
    };

    // The rows cover empty ids, negative indexes, unknown types and the 1 to 1 pair. The accepted
    // rows show that hardware input to DAW send is allowed and that an index above 0 is fine.
    std::vector<Case> const cases{
        { "DAW return to DAW send", makeConnection (1, "ipc_out_0", 1, "ipc_in_0"), false },
        { "empty source id", makeConnection (0, "", 0, "ch_1"), false },
        { "empty destination id", makeConnection (0, "hw_in_0", 0, ""), false },
        { "negative source index", withIndex (makeConnection (0, "hw_in_0", 2, "hw_out_0"), -1, 0), false },
        { "negative destination index", withIndex (makeConnection (0, "hw_in_0", 2, "hw_out_0"), 0, -1), false },
        { "source type 3", makeConnection (3, "x", 0, "ch_1"), false },
        { "destination type 3", makeConnection (0, "hw_in_0", 3, "x"), false },
        { "hardware input to DAW send", makeConnection (0, "hw_in_0", 1, "ipc_in_0"), true },
        { "DAW return to channel", makeConnection (1, "ipc_out_0", 0, "ch_1"), true },
        { "bus to hardware output", withIndex (makeConnection (2, "mx", 2, "hw_out_1"), 1, 0), true },
    };

    for (auto const& c : cases)
    {
        // A new list for each case makes the count depend on that case alone; a refused connection
        // must not be stored.
        Okari::RoutingConfig routing;
        EXPECT_EQ (routing.addConnection (c.connection), c.accepted) << c.what;
        EXPECT_EQ (routing.connections.size(), c.accepted ? 1u : 0u) << c.what;
    }

    Okari::RoutingConfig routing;
    // Unlike RoutingGraph::addEdge, which refuses a second edge with the same ends, this list
    // takes both.
    routing.addConnection (makeConnection (0, "hw_in_0", 2, "hw_out_0"));
    routing.addConnection (makeConnection (0, "hw_in_0", 2, "hw_out_0"));
    EXPECT_EQ (routing.connections.size(), 2u) << "duplicates are the validator's business";
    routing.clear();
    EXPECT_TRUE (routing.connections.empty());
}

// These texts differ from the display names of sourceTypeName: type 1 is "IPCOutput" here and "DAW
// Return" there.
TEST (RoutingConnection, TypeTextForms)
{
    EXPECT_EQ (Okari::sourceTypeToString (0), "HardwareInput");
    EXPECT_EQ (Okari::sourceTypeToString (1), "IPCOutput");
    EXPECT_EQ (Okari::sourceTypeToString (2), "MixerMainBus");
    // Unknown numbers take the text of the default type, 0 for sources and 2 for destinations, the
    // same pair a new RoutingConnection has. The way back loses the number: 9 becomes
    // "HardwareInput", which reads as 0.
    EXPECT_EQ (Okari::sourceTypeToString (9), "HardwareInput");
    EXPECT_EQ (Okari::destinationTypeToString (0), "MixerChannelInput");
    EXPECT_EQ (Okari::destinationTypeToString (1), "IPCInput");
    EXPECT_EQ (Okari::destinationTypeToString (2), "HardwareOutput");
    EXPECT_EQ (Okari::destinationTypeToString (-4), "HardwareOutput");

    EXPECT_EQ (Okari::sourceTypeFromString ("IPCOutput"), 1);
    EXPECT_EQ (Okari::sourceTypeFromString ("MixerMainBus"), 2);
    // Matching is case-sensitive, and a near miss gives the default instead of an error. A caller
    // that must tell bad text from a real hardware type has to compare the text itself.
    EXPECT_EQ (Okari::sourceTypeFromString ("mixermainbus"), 0);
    EXPECT_EQ (Okari::destinationTypeFromString ("MixerChannelInput"), 0);
    EXPECT_EQ (Okari::destinationTypeFromString ("IPCInput"), 1);
    EXPECT_EQ (Okari::destinationTypeFromString ("mixerchannelinput"), 2);
    EXPECT_EQ (Okari::destinationTypeFromString (""), 2);

    // The index is written in plain decimal without padding, so ids vary in length.
    EXPECT_EQ (Okari::makeHwOutId (0), "hw_out_0");
    EXPECT_EQ (Okari::makeHwOutId (13), "hw_out_13");
}
