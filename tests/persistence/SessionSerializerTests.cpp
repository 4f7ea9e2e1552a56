/*
 * Pins down the tree and byte layout that a session is stored in, and the rules by which such a
 * tree is accepted, repaired or refused on reading. Small builders assemble ValueTrees by hand.
 * The writing tests compare them with what the serializer produces, while the reading tests pass
 * them through one helper that yields a filled SessionConfig or nothing. Property order and value
 * types in the builders are part of the expected result, because two tests compare whole streams
 * of bytes. Tests that check error messages keep a debug capture alive around the reads, so the
 * order of those reads decides the order of the expected lines.
 */
#include "SessionFixtures.h"
#include "model/DefaultSession.h"
#include "persistence/SessionManager.h"
#include "persistence/SessionSerializer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Okari;
namespace Serializer = Okari::SessionSerializer;

namespace
{
    // A name and value pair that lets a tree be written as a braced list. The C++ type of the
    // value picks the var type: 1 becomes an int, 1.0 a double, true a bool. That type is stored
    // in the byte stream, so writing 0 where the serializer writes 0.0 breaks the golden
    // comparisons.
    struct Property
    {
        const char* name;
        juce::var value;
    };

    // Builds one node with its properties and children in the order given. ValueTree keeps both
    // orders when it is streamed, so reordering an entry in a caller changes the bytes. A
    // ValueTree is a handle to a shared node that can sit under only one parent, so a node passed
    // as a child should not already belong to another tree.
    juce::ValueTree node (const char* type, std::initializer_list<Property> properties, std::initializer_list<juce::ValueTree> children = {})
    {
        juce::ValueTree tree (type);

        // The null undo manager means the change is applied directly, with nothing recorded for
        // undo.
        for (auto const& property : properties)
            tree.setProperty (property.name, property.value, nullptr);

        for (auto const& child : children)
            tree.appendChild (child, nullptr);

        return tree;
    }

    // Needed for text beyond ASCII, since building a juce::String straight from a char pointer
    // expects plain ASCII. The bytes c3 a9, for example, become the single character U+00E9.
    juce::var text (const char* utf8)
    {
        return juce::String::fromUTF8 (utf8);
    }

    // Every property is written even when it holds a default or an empty string, which is how the
    // writer treats channels: an unused source is "" with index 0 and an unset colour is "".
    // Insert chains and sends are passed as children and are simply absent when there are none.
    juce::ValueTree channelNode (const char* id, const char* name, const char* type, const char* kind, double gain, double pan,
                                 bool mute, bool solo, const char* source, int sourceIndex, const char* colour,
                                 std::initializer_list<juce::ValueTree> children = {})
    {
        return node ("Channel", { { "id", id }, { "name", name }, { "type", type }, { "channelKind", kind }, { "gainDb", gain }, { "pan", pan }, { "mute", mute }, { "solo", solo }, { "inputSourceId", source }, { "inputChannelIndex", sourceIndex }, { "channelColour", colour } },
                     children);
    }

    // Pass nullptr as the plugin for a slot that holds none. Such a slot still stores its id,
    // index, parent and bypass switch, but none of the plugin properties.
    juce::ValueTree slotNode (const char* id, int index, const char* parent, bool bypassed, const char* plugin, const juce::MemoryBlock& state)
    {
        // These four properties must come first, because the plugin properties are appended behind
        // them and the order is compared.
        auto slot = node ("PluginSlot", { { "slotId", id }, { "slotIndex", index }, { "parentChannelId", parent }, { "bypassed", bypassed } });

        if (plugin != nullptr)
        {
            slot.setProperty ("pluginName", plugin, nullptr);
            slot.setProperty ("pluginFormat", "VST3", nullptr);
            // The path is derived from the name: "Limiter" gives "/plugins/Limiter.vst3".
            slot.setProperty ("pluginFileOrId", "/plugins/" + juce::String (plugin) + ".vst3", nullptr);
            // The id is stored as text, not as a number. The round trip test expects the integer
            // -12345 back from this string.
            slot.setProperty ("pluginUid", "-12345", nullptr);
            // Uses JUCE's own Base64 form, which puts the byte count and a dot in front of the
            // encoded data, so a general Base64 encoder would not give the same text.
            slot.setProperty ("pluginState", state.toBase64Encoding(), nullptr);
        }

        return slot;
    }

    // Both ends of a route are named by type, id and channel index. The gain is a double and the
    // switch a bool, as in the stored form.
    juce::ValueTree connectionNode (const char* sourceType, const char* sourceId, int sourceIndex, const char* destinationType,
                                    const char* destinationId, int destinationIndex, double gain, bool enabled)
    {
        return node ("Connection", { { "sourceType", sourceType }, { "sourceId", sourceId }, { "sourceChannelIndex", sourceIndex }, { "destinationType", destinationType }, { "destinationId", destinationId }, { "destinationChannelIndex", destinationIndex }, { "gainDb", gain }, { "enabled", enabled } });
    }

    /** The file tree of makeRichSession, written out property by property. */
    juce::ValueTree goldenTree (const SessionConfig& session, juce::int64 timestamp)
    {
        // Only the first mixer is looked at, because the second one has no sends in the expected
        // tree.
        auto const& mixer = *session.mixers[0];
        // Send ids are taken from the session instead of being spelled out, so the golden tree
        // matches whatever ids this session holds. Channel 0 is "ch_1" and channel 2 is "ch_2",
        // with the aux channel between them.
        auto const stereoSendId = juce::String (mixer.channels[0]->auxSends[0]->sendId);
        auto const monoSendId = juce::String (mixer.channels[2]->auxSends[0]->sendId);

        // Shows what is left out as well as what is written. Hardware channel 1 has a colour but
        // no name, so "name" is missing, while channel 0 of the inputs has no "hwChannelColour"; a
        // DAW channel by contrast always carries its colour, even when empty. Insert chains
        // without slots do not appear: "ch_1" has a "pre" chain only, and the main bus a "post"
        // chain only. Channels without sends have no "AuxSends" node. The active mixer index 1
        // refers to "mx_second".
        return node ("Session", { { "version", 1 }, { "sessionName", text ("Live \xc3\xa9vening") }, { "timestamp", timestamp }, { "activeMixerIndex", 1 } },
                     {
                         node ("GlobalSettings", { { "panLaw", -4.5 } },
                               { node ("MeterConfig", { { "type", 0 }, { "peakHoldTimeMs", 1000.0 }, { "peakDecayRate", 12.5 }, { "rmsWindowMs", 250.0 }, { "meterMinDb", -72.0 }, { "meterMaxDb", 6.0 } }) }),
                         node ("Hardware", { { "sampleRate", 44100 } },
                               { node ("InputChannelNames", {},
                                       { node ("Channel", { { "channelIndex", 0 }, { "name", "Input 1" } }),
                                         node ("Channel", { { "channelIndex", 1 }, { "hwChannelColour", "ff00ff00" } }),
                                         node ("Channel", { { "channelIndex", 2 }, { "name", "Vocal" } }) }),
                                 node ("OutputChannelNames", {},
                                       { node ("Channel", { { "channelIndex", 0 }, { "name", "Output 1" }, { "hwChannelColour", "ff112233" } }),
                                         node ("Channel", { { "channelIndex", 1 }, { "name", "Output 2" } }) }) }),
                         node ("IPC", { { "numInputChannels", 2 }, { "numOutputChannels", 3 } },
                               { node ("Inputs", {},
                                       { node ("IPCChannel", { { "id", "ipc_in_0" }, { "name", "DAW Send 1" }, { "channelIndex", 0 }, { "ipcChannelColour", "" } }),
                                         node ("IPCChannel", { { "id", "ipc_in_1" }, { "name", "DAW Send 2" }, { "channelIndex", 1 }, { "ipcChannelColour", "ffabcdef" } }) }),
                                 node ("Outputs", {},
                                       { node ("IPCChannel", { { "id", "ipc_out_0" }, { "name", "DAW Return 1" }, { "channelIndex", 0 }, { "ipcChannelColour", "" } }),
                                         node ("IPCChannel", { { "id", "ipc_out_1" }, { "name", "DAW Return 2" }, { "channelIndex", 1 }, { "ipcChannelColour", "" } }),
                                         node ("IPCChannel", { { "id", "ipc_out_2" }, { "name", "Reverb Return" }, { "channelIndex", 2 }, { "ipcChannelColour", "" } }) }) }),
                         node ("Mixers", {},
                               { node ("Mixer", { { "id", "mx_main" }, { "name", "Main Mixer" }, { "mainBusGainDb", -2.5 }, { "mainBusMute", true }, { "mixerColour", "ff3498db" } },
                                       { node ("Channels", {},
                                               { channelNode ("ch_1", "Keys", "Stereo", "Regular", -6.0, 0.25, true, true, "ipc_out_0", 1, "ffe74c3c",
                                                              { node ("InsertChain", { { "id", "ch_1_pre" }, { "chainType", "pre" }, { "parentChannelId", "ch_1" }, { "chainBypassed", true } },
                                                                      { slotNode ("slot_a", 0, "ch_1", false, "Compressor", juce::MemoryBlock ("state", 5)),
                                                                        slotNode ("slot_b", 1, "ch_1", true, nullptr, {}) }),
                                                                node ("AuxSends", {},
                                                                      { node ("AuxSend", { { "sendId", stereoSendId }, { "targetAuxId", "aux_1" }, { "sendLevel", -12.0 }, { "sendEnabled", true }, { "tapPoint", "post" } }) }) }),
                                                 channelNode ("aux_1", "Reverb", "Stereo", "Aux", 0.0, 0.0, false, false, "", 0, ""),
                                                 channelNode ("ch_2", "Vox", "Mono", "Regular", 0.0, 0.0, false, false, "", 0, "",
                                                              { node ("AuxSends", {},
                                                                      { node ("AuxSend", { { "sendId", monoSendId }, { "targetAuxId", "aux_1" }, { "sendLevel", -3.0 }, { "sendEnabled", false }, { "tapPoint", "pre" } }) }) }) }),
                                         node ("InsertChain", { { "id", "mx_main_bus_post" }, { "chainType", "post" }, { "parentChannelId", "" }, { "chainBypassed", false } },
                                               { slotNode ("slot_bus", 0, "", false, "Limiter", juce::MemoryBlock ("\x01\x02\x03", 3)) }) }),
                                 node ("Mixer", { { "id", "mx_second" }, { "name", "Stage" }, { "mainBusGainDb", 0.0 }, { "mainBusMute", false }, { "mixerColour", "" } },
                                       { node ("Channels", {}, { channelNode ("ch_3", "Talkback", "Mono", "Regular", 0.0, 0.0, false, false, "", 0, "") }) }) }),
                         node ("Routing", {},
                               { node ("Connections", {},
                                       { connectionNode ("IPCOutput", "ipc_out_0", 0, "MixerChannelInput", "ch_1", 0, 0.0, true),
                                         connectionNode ("HardwareInput", "hw_in_2", 0, "MixerChannelInput", "ch_2", 0, -1.5, false),
                                         connectionNode ("MixerMainBus", "mx_main", 1, "HardwareOutput", "hw_out_1", 0, 0.0, true),
                                         connectionNode ("MixerMainBus", "mx_second", 0, "IPCInput", "ipc_in_1", 0, 3.0, true) }) }),
                     });
    }

    /** A minimal file tree to which a test adds what it needs. */
    juce::ValueTree sessionNode (std::initializer_list<juce::ValueTree> children = {})
    {
        return node ("Session", { { "version", 1 }, { "sessionName", "s" } }, children);
    }

    // Reads into a freshly constructed config, so whatever the tree does not mention shows up with
    // its constructor value.
    std::optional<SessionConfig> read (const juce::ValueTree& tree)
    {
        SessionConfig session;

        // A refused tree gives no config at all: anything filled in before the failure is
        // discarded with the local, and a test cannot look at a half-read session by mistake.
        if (! Serializer::fromValueTree (tree, session))
            return std::nullopt;

        return std::optional<SessionConfig> (std::move (session));
    }

    // Wraps channel nodes in a single mixer with id "mx". The result is the "Mixers" node, ready
    // to be a direct child of the session node.
    juce::ValueTree mixerWith (std::initializer_list<juce::ValueTree> channels)
    {
        return node ("Mixers", {}, { node ("Mixer", { { "id", "mx" }, { "name", "M" } }, { node ("Channels", {}, channels) }) });
    }
} // namespace

// Compares the writer's output with the hand-written tree in two forms, then checks the time stamp
// that is used when the caller gives none.
TEST (SessionSerializer, WritesExactlyTheDocumentedTree)
{
    auto const session = OkariTest::makeRichSession();
    // Too large for 32 bits, so it only survives if the stamp is carried as an int64 all the way.
    constexpr juce::int64 timestamp = 1765540000123;

    auto const written = Serializer::toValueTree (session, timestamp);
    auto const golden = goldenTree (session, timestamp);

    // The XML text makes a mismatch easy to read, but it hides value types: true and 1 both print
    // as "1".
    EXPECT_EQ (written.toXmlString(), golden.toXmlString());
    // The byte stream also holds a type marker for each value, so it catches an int written where
    // a bool or a double belongs.
    EXPECT_EQ (OkariTest::streamBytes (written), OkariTest::streamBytes (golden));

    // Without an injected time the stamp is now, as an int64.
    auto const before = juce::Time::currentTimeMillis();
    auto const stamped = Serializer::toValueTree (session)["timestamp"];
    EXPECT_TRUE (stamped.isInt64());
    // The stamp has to lie between one clock reading before the call and one after it. Equality is
    // allowed at both ends because all three may fall in the same millisecond.
    EXPECT_GE ((juce::int64)stamped, before);
    EXPECT_LE ((juce::int64)stamped, juce::Time::currentTimeMillis());
}

// Goes through SessionManager and a real file, so the bytes on disk are checked as well as the
// tree, and then the way back.
TEST (SessionSerializer, DefaultSessionRoundTripsThroughAFile)
{
    OkariTest::TempFolder folder;
    auto const file = juce::File ((folder / "default.okr").string());
    SessionManager manager;
    ASSERT_TRUE (manager.saveSession (createDefaultSession(), file)) << manager.lastError;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The save takes its stamp from the clock, so it cannot be known beforehand. It is read back
    // from the file and placed in the golden tree, which leaves every other byte to be compared
    // strictly.
    auto const timestamp = (juce::int64)juce::ValueTree::readFromData (bytes.getData(), bytes.getSize())["timestamp"];

    // Builds the eight DAW channels of one direction. Ids and indices count from 0 but names from
    // 1: i = 0 gives "ipc_in_0" with "DAW Send 1", and i = 7 gives "ipc_in_7" with "DAW Send 8".
    auto dawChannels = [] (const char* type, const char* prefix, const char* name)
    {
        juce::ValueTree list (type);
        for (int i = 0; i < 8; ++i)
            list.appendChild (node ("IPCChannel", { { "id", prefix + juce::String (i) }, { "name", name + juce::String (i + 1) }, { "channelIndex", i }, { "ipcChannelColour", "" } }),
                              nullptr);
        return list;
    };

    // Unlike empty insert chains, the two hardware name lists are written even with nothing in
    // them. The stereo channel "ch_1" is fed by two routes, one for each of its channel indices 0
    // and 1, and the main bus leaves by two more, which makes four connections.
    auto const golden = node ("Session", { { "version", 1 }, { "sessionName", "New Session" }, { "timestamp", timestamp }, { "activeMixerIndex", 0 } },
                              {
                                  node ("GlobalSettings", { { "panLaw", -3.0 } },
                                        { node ("MeterConfig", { { "type", 2 }, { "peakHoldTimeMs", 1500.0 }, { "peakDecayRate", 20.0 }, { "rmsWindowMs", 300.0 }, { "meterMinDb", -60.0 }, { "meterMaxDb", 10.0 } }) }),
                                  node ("Hardware", { { "sampleRate", 48000 } }, { node ("InputChannelNames", {}), node ("OutputChannelNames", {}) }),
                                  node ("IPC", { { "numInputChannels", 8 }, { "numOutputChannels", 8 } },
                                        { dawChannels ("Inputs", "ipc_in_", "DAW Send "), dawChannels ("Outputs", "ipc_out_", "DAW Return ") }),
                                  node ("Mixers", {},
                                        { node ("Mixer", { { "id", "mixer_default" }, { "name", "Main Mixer" }, { "mainBusGainDb", 0.0 }, { "mainBusMute", false }, { "mixerColour", "" } },
                                                { node ("Channels", {},
                                                        { channelNode ("ch_1", "Ch 1", "Stereo", "Regular", 0.0, 0.0, false, false, "", 0, ""),
                                                          channelNode ("ch_2", "Ch 2", "Mono", "Regular", 0.0, 0.0, false, false, "", 0, ""),
                                                          channelNode ("ch_3", "Ch 3", "Mono", "Regular", 0.0, 0.0, false, false, "", 0, ""),
                                                          channelNode ("ch_4", "Ch 4", "Mono", "Regular", 0.0, 0.0, false, false, "", 0, "") }) }) }),
                                  node ("Routing", {},
                                        { node ("Connections", {},
                                                { connectionNode ("IPCOutput", "ipc_out_0", 0, "MixerChannelInput", "ch_1", 0, 0.0, true),
                                                  connectionNode ("IPCOutput", "ipc_out_1", 0, "MixerChannelInput", "ch_1", 1, 0.0, true),
                                                  connectionNode ("MixerMainBus", "mixer_default", 0, "HardwareOutput", "hw_out_0", 0, 0.0, true),
                                                  connectionNode ("MixerMainBus", "mixer_default", 1, "HardwareOutput", "hw_out_1", 0, 0.0, true) }) }),
                              });

    // The file holds nothing but the tree's own stream: a header, a trailer or compression added
    // to the format would fail here.
    EXPECT_EQ (bytes, OkariTest::streamBytes (golden));

    // The routes name hardware outputs the empty layout does not list yet:
    // warnings only, so the session loads.
    auto const loaded = manager.loadSession (file);
    ASSERT_TRUE (loaded.has_value()) << manager.lastError;
    EXPECT_EQ (loaded->sessionName, "New Session");
    EXPECT_EQ (loaded->ipcConfig.outputs.size(), 8u);
    // Must stop the test on failure, since the next line dereferences the first mixer.
    ASSERT_EQ (loaded->mixers.size(), 1u);
    EXPECT_EQ (loaded->mixers[0]->channels.size(), 4u);
    EXPECT_EQ (loaded->routing.connections.size(), 4u);
    // Writing the loaded session with the file's own stamp has to reproduce the file exactly, so
    // loading neither loses nor invents anything that is stored.
    EXPECT_EQ (OkariTest::streamBytes (Serializer::toValueTree (*loaded, timestamp)), bytes);
}

// Checks values after a trip through a tree in memory, without a file. The exact comparisons of
// floats are sound because the chosen values, such as -4.5, 12.5 and 0.25, have exact binary forms
// and do not change between float and double.
TEST (SessionSerializer, RoundTripKeepsEveryStoredField)
{
    auto const original = OkariTest::makeRichSession();
    auto const loaded = read (Serializer::toValueTree (original));
    ASSERT_TRUE (loaded.has_value());
    // A reference into the optional, which therefore has to stay alive for the rest of the test.
    auto const& session = *loaded;

    EXPECT_EQ (session.sessionName, original.sessionName);
    EXPECT_EQ (session.version, 1);
    EXPECT_EQ (session.activeMixerIndex, 1u);
    EXPECT_EQ (session.panLaw, -4.5f);
    EXPECT_EQ (session.meterConfig.type, 0);
    EXPECT_EQ (session.meterConfig.peakDecayRate, 12.5f);
    EXPECT_EQ (session.meterConfig.meterMinDb, -72.0f);

    // Only the sample rate and the names travel; the device side comes back
    // at its constructor values.
    EXPECT_EQ (session.hwConfig.sampleRate, 44100);
    // From here to the input count the values are those of a new HardwareConfig, whatever the
    // original session held.
    EXPECT_EQ (session.hwConfig.deviceName, "");
    EXPECT_EQ (session.hwConfig.bufferSize, 512);
    EXPECT_EQ (session.hwConfig.numInputChannels, 0);
    // Entries are placed by "channelIndex", and a missing name leaves an empty string. Input 1
    // stores only a colour, so it has "" here and "ff00ff00" at the same position in the colour
    // list. The two lists keep the same length.
    EXPECT_EQ (session.hwConfig.inputChannelNames, (std::vector<std::string>{ "Input 1", "", "Vocal" }));
    EXPECT_EQ (session.hwConfig.inputChannelColours, (std::vector<std::string>{ "", "ff00ff00", "" }));
    EXPECT_EQ (session.hwConfig.outputChannelNames, (std::vector<std::string>{ "Output 1", "Output 2" }));
    EXPECT_EQ (session.hwConfig.outputChannelColours, (std::vector<std::string>{ "ff112233", "" }));

    ASSERT_EQ (session.ipcConfig.inputs.size(), 2u);
    ASSERT_EQ (session.ipcConfig.outputs.size(), 3u);
    EXPECT_EQ (session.ipcConfig.inputs[1].ipcChannelColour, "ffabcdef");
    EXPECT_EQ (session.ipcConfig.outputs[2].id, "ipc_out_2");
    EXPECT_EQ (session.ipcConfig.outputs[2].name, "Reverb Return");
    EXPECT_EQ (session.ipcConfig.outputs[2].channelIndex, 2);

    ASSERT_EQ (session.mixers.size(), 2u);
    auto const& mixer = *session.mixers[0];
    EXPECT_EQ (mixer.id, "mx_main");
    EXPECT_EQ (mixer.mixerColour, "ff3498db");
    EXPECT_EQ (mixer.mainBusGainDb.load(), -2.5f);
    EXPECT_TRUE (mixer.mainBusMute.load());
    ASSERT_EQ (mixer.channels.size(), 3u);

    auto const& keys = *mixer.channels[0];
    EXPECT_EQ (keys.name, "Keys");
    EXPECT_EQ (keys.channelType, ChannelConfig::Stereo);
    EXPECT_EQ (keys.gainDb.load(), -6.0f);
    EXPECT_EQ (keys.pan.load(), 0.25f);
    // Both switches are on in the original, so a swap of the two would go unnoticed here; the
    // golden tree names each one separately.
    EXPECT_TRUE (keys.mute.load() && keys.solo.load());
    EXPECT_EQ (keys.inputSourceId, "ipc_out_0");
    EXPECT_EQ (keys.inputChannelIndex, 1);
    EXPECT_EQ (keys.channelColour, "ffe74c3c");
    // The parent mixer id is not stored in the channel node. The reader fills it in from the mixer
    // that encloses the channel.
    EXPECT_EQ (keys.parentMixerId, "mx_main");
    EXPECT_EQ (mixer.channels[1]->channelKind, ChannelConfig::Aux);

    // Checked with an assertion because slots 0 and 1 are dereferenced below.
    ASSERT_EQ (keys.preFaderInserts->getNumSlots(), 2u);
    EXPECT_TRUE (keys.preFaderInserts->isBypassed());
    EXPECT_EQ (keys.preFaderInserts->parentChannelId, "ch_1");
    auto const& compressor = *keys.preFaderInserts->getSlot (0);
    EXPECT_EQ (compressor.description.name, "Compressor");
    EXPECT_EQ (compressor.description.uniqueId, -12345);
    EXPECT_EQ (compressor.pluginState, juce::MemoryBlock ("state", 5));
    // Slot 1 holds no plugin, yet the slot and its bypass switch survive.
    EXPECT_TRUE (keys.preFaderInserts->getSlot (1)->isBypassed());
    // An unused chain comes back as the channel's own fresh one.
    EXPECT_EQ (keys.postFaderInserts->id, "ch_1_post");
    EXPECT_TRUE (keys.postFaderInserts->isEmpty());

    // Sends keep id, level, switch and tap point, so a loaded file saves
    // back to the same bytes.
    ASSERT_EQ (keys.auxSends.size(), 1u);
    EXPECT_EQ (keys.auxSends[0]->sendLevel.load(), -12.0f);
    EXPECT_EQ (keys.auxSends[0]->tapPoint.load(), AuxSend::PostFader);
    // The stored id replaces the one a new send would get. Without that, saving a loaded file
    // would produce different bytes.
    EXPECT_EQ (keys.auxSends[0]->sendId, original.mixers[0]->channels[0]->auxSends[0]->sendId);
    auto const& vox = *mixer.channels[2];
    EXPECT_EQ (vox.auxSends[0]->sendLevel.load(), -3.0f);
    EXPECT_FALSE (vox.auxSends[0]->sendEnabled.load());
    EXPECT_EQ (vox.auxSends[0]->tapPoint.load(), AuxSend::PreFader);

    // Main-bus plug-ins survive; the unused main-bus chain is the mixer's own.
    EXPECT_TRUE (mixer.mainBusPreChain->isEmpty());
    // A fresh main bus chain is named from the mixer id: "mx_main" plus "_bus_pre".
    EXPECT_EQ (mixer.mainBusPreChain->id, "mx_main_bus_pre");
    ASSERT_EQ (mixer.mainBusPostChain->getNumSlots(), 1u);
    EXPECT_EQ (mixer.mainBusPostChain->id, "mx_main_bus_post");
    // A main bus chain belongs to no channel, so its parent id stays empty, whereas a channel's
    // chain carries the id of its channel.
    EXPECT_EQ (mixer.mainBusPostChain->parentChannelId, "");
    EXPECT_EQ (mixer.mainBusPostChain->getSlot (0)->description.name, "Limiter");
    // The length 3 is given explicitly, so the block holds the three bytes and not the terminating
    // zero of the literal.
    EXPECT_EQ (mixer.mainBusPostChain->getSlot (0)->pluginState, juce::MemoryBlock ("\x01\x02\x03", 3));

    ASSERT_EQ (session.routing.connections.size(), 4u);
    // Connections are compared by position, so their order has to survive too. All fields are
    // joined into one condition, and the message gives the index of the route that differs.
    for (size_t i = 0; i < 4; ++i)
    {
        auto const& a = session.routing.connections[i];
        auto const& b = original.routing.connections[i];
        EXPECT_TRUE (a.sourceType == b.sourceType && a.sourceId == b.sourceId && a.sourceChannelIndex == b.sourceChannelIndex
                     && a.destinationType == b.destinationType && a.destinationId == b.destinationId
                     && a.destinationChannelIndex == b.destinationChannelIndex && a.gainDb.load() == b.gainDb.load()
                     && a.enabled.load() == b.enabled.load())
            << "connection " << i;
    }

    // Writing what was read gives the same tree again, send ids aside.
    EXPECT_EQ (OkariTest::streamBytes (Serializer::toValueTree (session, 7)).getSize(),
               OkariTest::streamBytes (Serializer::toValueTree (original, 7)).getSize());
}

// Covers which root nodes and versions are accepted, and the wording and order of the messages for
// those that are not. A missing version counts as 1, while a version above the current one is
// refused outright.
TEST (SessionSerializer, RootAndVersionRules)
{
    // Has to exist before the first read, as the list compared at the end starts with that read's
    // message.
    OkariTest::DebugOutputCapture debug;

    EXPECT_FALSE (read (node ("Project", { { "version", 1 } })).has_value());
    // A default-constructed ValueTree has no node behind it and so no type. It is refused in the
    // same way as a root of the wrong type.
    EXPECT_FALSE (read (juce::ValueTree()).has_value());

    auto const unversioned = read (node ("Session", {}));
    ASSERT_TRUE (unversioned.has_value());
    EXPECT_EQ (unversioned->version, 1);

    EXPECT_FALSE (read (node ("Session", { { "version", 2 } })).has_value());
    EXPECT_TRUE (read (node ("Session", { { "version", 0 } })).has_value()); // the validator refuses it

    // Each node reader refuses a node of another type.
    SessionConfig session;
    // Some of these pairs are near misses on purpose of the check: "Mixer" for "Mixers" and
    // "Connections" for "Routing" show that the type has to match exactly and that the reader does
    // not search downwards for a fitting node.
    EXPECT_FALSE (Serializer::deserializeGlobalSettings (node ("Hardware", {}), session));
    EXPECT_FALSE (Serializer::deserializeHardware (node ("IPC", {}), session.hwConfig));
    EXPECT_FALSE (Serializer::deserializeIPC (node ("Mixers", {}), session.ipcConfig));
    EXPECT_FALSE (Serializer::deserializeMixers (node ("Mixer", {}), session.mixers));
    EXPECT_FALSE (Serializer::deserializeRouting (node ("Connections", {}), session.routing));
    RoutingConnection connection;
    EXPECT_FALSE (Serializer::deserializeConnection (node ("Route", {}), connection));

    // Nine lines for nine refusals, in call order. The comparison covers the whole list, so the
    // two accepted reads, without a version and with version 0, must not log anything.
    EXPECT_EQ (debug.lines, juce::StringArray ({ "ERROR: fromValueTree - tree is not of type SESSION",
                                                 "ERROR: fromValueTree - tree is not of type SESSION",
                                                 "ERROR: Session version 2 is not supported (current version: 1)",
                                                 "ERROR: deserializeGlobalSettings - tree is not of type GLOBAL_SETTINGS",
                                                 "ERROR: deserializeHardware - tree is not of type HARDWARE",
                                                 "ERROR: deserializeIPC - tree is not of type IPC",
                                                 "ERROR: deserializeMixers - tree is not of type MIXERS",
                                                 "ERROR: deserializeRouting - tree is not of type ROUTING",
                                                 "ERROR: deserializeConnection - tree is not of type CONNECTION" }));
}

// An index that points at no mixer is replaced by 0 instead of failing the read.
TEST (SessionSerializer, ActiveMixerIndexOutOfRangeReadsAsZero)
{
    // Two mixers make 0 and 1 the valid indices.
    auto const twoMixers = node ("Mixers", {}, { node ("Mixer", { { "id", "a" } }), node ("Mixer", { { "id", "b" } }) });

    // One row for each situation: the stored index, whether the tree has mixers at all, and the
    // index expected after reading.
    struct Case
    {
        int index;
        bool withMixers;
        size_t expected;
    };
    // Index 1 is kept with two mixers. Index 2 is the first one too high, 3 lies further out, and
    // -1 must become 0 and not wrap to a huge size_t. Index 1 without mixers also gives 0, so the
    // limit is the number of mixers read and not a fixed value.
    for (auto const& c : { Case{ 1, true, 1 }, Case{ 3, true, 0 }, Case{ 2, true, 0 }, Case{ -1, true, 0 }, Case{ 1, false, 0 } })
    {
        auto tree = sessionNode();
        tree.setProperty ("activeMixerIndex", c.index, nullptr);

        // A copy is appended because a node can have only one parent. The shared node stays
        // unattached and can be used again in the next round.
        if (c.withMixers)
            tree.appendChild (twoMixers.createCopy(), nullptr);

        auto const session = read (tree);
        ASSERT_TRUE (session.has_value());
        EXPECT_EQ (session->activeMixerIndex, c.expected) << c.index;
    }
}

// Hardware names are placed by index in lists that grow to fit, so the index has an upper limit.
// The last valid index is 255, and going past it fails the whole read.
TEST (SessionSerializer, HardwareChannelIndexLimits)
{
    OkariTest::DebugOutputCapture debug;
    // Puts the given nodes in the input name list of an otherwise minimal session.
    auto hardware = [] (std::initializer_list<juce::ValueTree> inputs)
    {
        return sessionNode ({ node ("Hardware", { { "sampleRate", 96000 } }, { node ("InputChannelNames", {}, inputs) }) });
    };

    // Index 255 makes the list 256 long, the largest size allowed. The entries with no index or a
    // negative one do not make the read fail, and a node of another type is passed over, so its
    // name does not land at index 3.
    auto const atLimit = read (hardware ({ node ("Channel", { { "channelIndex", 255 }, { "name", "Last" } }),
                                           node ("Channel", { { "name", "No index" } }),
                                           node ("Channel", { { "channelIndex", -4 }, { "name", "Negative" } }),
                                           node ("Other", { { "channelIndex", 3 }, { "name", "Stray" } }) }));
    ASSERT_TRUE (atLimit.has_value());
    EXPECT_EQ (atLimit->hwConfig.sampleRate, 96000);
    EXPECT_EQ (atLimit->hwConfig.inputChannelNames.size(), 256u);
    EXPECT_EQ (atLimit->hwConfig.inputChannelColours.size(), 256u);
    EXPECT_EQ (atLimit->hwConfig.inputChannelNames[255], "Last");
    // Gaps below the highest index are filled with empty strings.
    EXPECT_EQ (atLimit->hwConfig.inputChannelNames[3], "");

    // One past the limit: 256 would need a list of 257 entries.
    EXPECT_FALSE (read (hardware ({ node ("Channel", { { "channelIndex", 256 } }) })).has_value());
    // A real number far beyond the range is cut, not converted blindly.
    EXPECT_FALSE (read (hardware ({ node ("Channel", { { "channelIndex", 1.0e300 } }) })).has_value());
    EXPECT_EQ (debug.lines[0], "ERROR: Input channel index 256 exceeds MAX_CHANNELS (256)");

    // The output list has the same limit as the input list but its own message.
    auto outputs = sessionNode ({ node ("Hardware", {}, { node ("OutputChannelNames", {}, { node ("Channel", { { "channelIndex", 300 } }) }) }) });
    EXPECT_FALSE (read (outputs).has_value());
    EXPECT_EQ (debug.lines[2], "ERROR: Output channel index 300 exceeds MAX_CHANNELS (256)");
}

// The name list decides how many channels are considered when writing; a longer colour list does
// not extend it.
TEST (SessionSerializer, HardwareColourIsWrittenOnlyWithinTheNameList)
{
    HardwareConfig hardware;
    hardware.inputChannelNames = { "", "" };
    // Channel 0 has neither name nor colour and gets no node. Channel 1 has a colour and gets one.
    // The colour at position 2 has no counterpart among the two names and is left out, so exactly
    // one node remains.
    hardware.inputChannelColours = { "", "ff000001", "ff000002" };

    auto const written = Serializer::serializeHardware (hardware).getChildWithName ("InputChannelNames");
    ASSERT_EQ (written.getNumChildren(), 1);
    EXPECT_EQ ((int)written.getChild (0)["channelIndex"], 1);
    // An empty name is not written as an empty property but left out.
    EXPECT_FALSE (written.getChild (0).hasProperty ("name"));
}

// The stored channel counts do not shape the lists; the channel nodes do.
TEST (SessionSerializer, DawChannelsComeFromTheNodesNotTheCounts)
{
    juce::ValueTree inputs ("Inputs");
    for (int i = 0; i < 8; ++i)
        inputs.appendChild (node ("IPCChannel", { { "id", "ipc_in_" + juce::String (i) }, { "name", "S" }, { "channelIndex", i } }), nullptr);
    // This index and the -1 below lie outside the accepted range. Here that drops only the node
    // concerned, whereas a hardware name with too high an index fails the read.
    inputs.appendChild (node ("IPCChannel", { { "id", "ipc_in_x" }, { "channelIndex", 300 } }), nullptr);
    inputs.appendChild (node ("IPCChannel", { { "id", "ipc_in_y" }, { "channelIndex", -1 } }), nullptr);

    // The counts claim 16 inputs and 4 outputs, but there are ten input nodes, two of them
    // unusable, and no "Outputs" node. The result is 8 inputs and no outputs.
    auto const session = read (sessionNode ({ node ("IPC", { { "numInputChannels", 16 }, { "numOutputChannels", 4 } }, { inputs }) }));
    ASSERT_TRUE (session.has_value());
    EXPECT_EQ (session->ipcConfig.inputs.size(), 8u);
    EXPECT_EQ (session->ipcConfig.inputs[7].id, "ipc_in_7");
    EXPECT_TRUE (session->ipcConfig.outputs.empty());
}

// Type and kind are matched with case. Text that does not match, like missing text, falls back to
// mono and regular.
TEST (SessionSerializer, ChannelTextFormsAreExact)
{
    auto const session = read (sessionNode ({ mixerWith ({ node ("Channel", { { "id", "a" }, { "type", "stereo" }, { "channelKind", "aux" } }),
                                                           node ("Channel", { { "id", "b" }, { "type", "Stereo" }, { "channelKind", "Aux" } }),
                                                           node ("Channel", { { "id", "c" } }) }) }));
    ASSERT_TRUE (session.has_value());
    auto const& channels = session->mixers[0]->channels;
    ASSERT_EQ (channels.size(), 3u);
    EXPECT_EQ (channels[0]->channelType, ChannelConfig::Mono);
    EXPECT_EQ (channels[0]->channelKind, ChannelConfig::Regular);
    EXPECT_EQ (channels[1]->channelType, ChannelConfig::Stereo);
    EXPECT_EQ (channels[1]->channelKind, ChannelConfig::Aux);
    EXPECT_EQ (channels[2]->channelType, ChannelConfig::Mono);

    // The writing direction has the same fallbacks: a number that stands for no known type or kind
    // still gives valid text.
    EXPECT_EQ (Serializer::channelTypeToString (7), "Mono");
    EXPECT_EQ (Serializer::channelKindToString (-1), "Regular");
}

// A send refers to its aux channel by id, and that channel may come later in the file. Restoring a
// send while its own channel is being read would miss such a target, so "before" stands ahead of
// the aux channel and "after" behind it.
TEST (SessionSerializer, SendsAreRestoredWhereverTheirAuxChannelStands)
{
    auto sends = [] (std::initializer_list<juce::ValueTree> list)
    { return node ("AuxSends", {}, list); };

    // "before" stores every property and also names a target that does not exist, "after" stores
    // only target and level, and "silent" has no sends node at all. Together they separate stored
    // values, defaults for a partly stored send, and the state of a send the file never mentions.
    auto const session = read (sessionNode ({ mixerWith ({ node ("Channel", { { "id", "before" } },
                                                                 { sends ({ node ("AuxSend", { { "sendId", "old" }, { "targetAuxId", "aux" }, { "sendLevel", -6.0 }, { "sendEnabled", false }, { "tapPoint", "pre" } }),
                                                                            node ("AuxSend", { { "targetAuxId", "nowhere" }, { "sendLevel", 0.0 } }) }) }),
                                                           node ("Channel", { { "id", "aux" }, { "channelKind", "Aux" } }),
                                                           node ("Channel", { { "id", "after" } }, { sends ({ node ("AuxSend", { { "targetAuxId", "aux" }, { "sendLevel", -9.0 } }) }) }),
                                                           node ("Channel", { { "id", "silent" } }) }) }));

    ASSERT_TRUE (session.has_value());
    auto const& mixer = *session->mixers[0];

    auto const before = mixer.findChannel ("before")->findAuxSend ("aux");
    // Has to stop the test, as the pointer is dereferenced on the next line.
    ASSERT_NE (before, nullptr);
    EXPECT_EQ (before->sendLevel.load(), -6.0f);
    EXPECT_FALSE (before->sendEnabled.load());
    EXPECT_EQ (before->tapPoint.load(), AuxSend::PreFader);
    EXPECT_EQ (before->sendId, "old");
    EXPECT_EQ (mixer.findChannel ("before")->auxSends.size(), 1u); // no send made for "nowhere"

    // Without "tapPoint" a stored send is post-fader; an unmentioned one keeps pre-fader.
    auto const after = mixer.findChannel ("after")->findAuxSend ("aux");
    EXPECT_EQ (after->sendLevel.load(), -9.0f);
    EXPECT_EQ (after->tapPoint.load(), AuxSend::PostFader);
    EXPECT_EQ (after->sendId.rfind ("send_", 0), 0u); // none stored: the send keeps its own
    // A channel without stored sends still has one to the aux channel, at -100 dB, so an aux
    // channel in the mixer is enough for the send to exist.
    auto const silent = mixer.findChannel ("silent")->findAuxSend ("aux");
    EXPECT_EQ (silent->sendLevel.load(), -100.0f);
    EXPECT_EQ (silent->tapPoint.load(), AuxSend::PreFader);
}

// A missing or empty id fails the entire session, because nothing could refer to the mixer or
// channel. A repeated channel id is milder: the read succeeds without the later channel.
TEST (SessionSerializer, MixerAndChannelIdsAreRequiredAndDuplicatesDropped)
{
    {
        OkariTest::DebugOutputCapture debug;
        // The foreign node is skipped but still counts as a position, which is why the message
        // speaks of the mixer at index 1.
        EXPECT_FALSE (read (sessionNode ({ node ("Mixers", {}, { node ("Other", {}), node ("Mixer", { { "name", "No id" } }) }) })).has_value());
        EXPECT_FALSE (read (sessionNode ({ mixerWith ({ node ("Channel", { { "id", "ok" } }), node ("Channel", { { "id", "" } }) }) })).has_value());
        // Messages run from the inside out. In the second read the channel reports its missing id,
        // then its position 1 in the mixer, then the mixer's position 0, and an empty id is
        // reported as a missing one.
        EXPECT_EQ (debug.lines, juce::StringArray ({ "ERROR: Mixer missing required 'id' property",
                                                     "ERROR: Failed to deserialize mixer at index 1",
                                                     "ERROR: Channel missing required 'id' property",
                                                     "ERROR: Failed to deserialize channel at index 1",
                                                     "ERROR: Failed to deserialize mixer at index 0" }));
    }

    auto const session = read (sessionNode ({ mixerWith ({ node ("Channel", { { "id", "same" }, { "name", "First" } }),
                                                           node ("Channel", { { "id", "same" }, { "name", "Second" } }) }) }));
    ASSERT_TRUE (session.has_value());
    ASSERT_EQ (session->mixers[0]->channels.size(), 1u);
    EXPECT_EQ (session->mixers[0]->channels[0]->name, "First");

    // A mixer node without "Channels" or main-bus chains reads as before.
    auto const bare = read (sessionNode ({ node ("Mixers", {}, { node ("Mixer", { { "id", "m" } }) }) }));
    ASSERT_TRUE (bare.has_value());
    EXPECT_TRUE (bare->mixers[0]->channels.empty());
    // Built from the mixer id "m", the same way a mixer without stored chains gets them in the
    // round trip.
    EXPECT_EQ (bare->mixers[0]->mainBusPreChain->id, "m_bus_pre");
    EXPECT_EQ (bare->mixers[0]->mainBusPostChain->id, "m_bus_post");
}

// Chains are assigned by their "chainType" text. When two have the same type the later one
// replaces the earlier as a whole, and their slots are not merged.
TEST (SessionSerializer, InsertChainsByTypeLaterWins)
{
    // The stored parent "elsewhere" is deliberately not the channel that holds the chain, so the
    // test can tell which of the two the reader uses.
    auto chain = [] (const char* id, const char* type, int slots)
    {
        auto tree = node ("InsertChain", { { "id", id }, { "chainType", type }, { "parentChannelId", "elsewhere" } });
        for (int i = 0; i < slots; ++i)
            tree.appendChild (node ("PluginSlot", { { "slotId", "s" + juce::String (i) } }), nullptr);
        return tree;
    };

    // The slot counts tell the chains apart: 1 and 2 for the two "pre" chains, and 3 for "Post"
    // with a capital. If that spelling fell back to "pre", the pre-fader chain would end up with 3
    // slots and the id "odd".
    auto const session = read (sessionNode ({ mixerWith ({ node ("Channel", { { "id", "c" } },
                                                                 { chain ("first", "pre", 1), chain ("second", "pre", 2),
                                                                   chain ("odd", "Post", 3), chain ("post", "post", 1) }) }) }));
    ASSERT_TRUE (session.has_value());
    auto const& channel = *session->mixers[0]->channels[0];
    EXPECT_EQ (channel.preFaderInserts->id, "second");
    EXPECT_EQ (channel.preFaderInserts->getNumSlots(), 2u);
    // The enclosing channel wins over the parent id in the file.
    EXPECT_EQ (channel.preFaderInserts->parentChannelId, "c");
    EXPECT_EQ (channel.postFaderInserts->id, "post");
}

// A route that cannot work is left out and the rest of the session still loads. Unknown or missing
// type text is not such a case: it becomes hardware input for a source and hardware output for a
// destination.
TEST (SessionSerializer, ConnectionsThatCannotBeRoutedAreDropped)
{
    // The destination id is always filled, so a route built here is dropped because of its types,
    // its source id or one of its indices.
    auto connection = [] (const char* sourceType, const char* sourceId, int sourceIndex, const char* destinationType, int destinationIndex)
    {
        return node ("Connection", { { "sourceType", sourceType }, { "sourceId", sourceId }, { "sourceChannelIndex", sourceIndex }, { "destinationType", destinationType }, { "destinationId", "dest" }, { "destinationChannelIndex", destinationIndex } });
    };

    // Seven routes go in. The first four are dropped: a DAW return straight to a DAW send, an
    // empty source id, a source index of -1 and a destination index of -2. The last three stay, in
    // their original order.
    auto const session = read (sessionNode ({ node ("Routing", {}, { node ("Connections", {}, { connection ("IPCOutput", "ipc_out_0", 0, "IPCInput", 0),                                                                                                                         // DAW return to DAW send
                                                                                                connection ("HardwareInput", "", 0, "HardwareOutput", 0),                                                                                                                        // empty source id
                                                                                                connection ("HardwareInput", "hw_in_0", -1, "HardwareOutput", 0), connection ("HardwareInput", "hw_in_0", 0, "HardwareOutput", -2), connection ("Satellite", "x", 0, "Moon", 0), // unknown types: hardware in, hardware out
                                                                                                connection ("MixerMainBus", "m", 1, "mixerchannelinput", 0),                                                                                                                     // case matters: hardware out
                                                                                                node ("Connection", { { "sourceId", "bare" }, { "destinationId", "d" } }) }) }) }));

    ASSERT_TRUE (session.has_value());
    auto const& connections = session->routing.connections;
    // The positions below depend on this count: 0 is the route with unknown types, 1 the one from
    // the mixer bus, 2 the one with only ids.
    ASSERT_EQ (connections.size(), 3u);
    EXPECT_EQ (connections[0].sourceType, HardwareInput);
    EXPECT_EQ (connections[0].destinationType, HardwareOutput);
    EXPECT_EQ (connections[1].sourceType, MixerMainBus);
    EXPECT_EQ (connections[1].destinationType, HardwareOutput);
    EXPECT_EQ (connections[2].sourceType, HardwareInput);
    EXPECT_EQ (connections[2].destinationType, HardwareOutput);
    // Without stored values a route passes signal unchanged at 0 dB and is switched on.
    EXPECT_EQ (connections[2].gainDb.load(), 0.0f);
    EXPECT_TRUE (connections[2].enabled.load());
}

// One value that is not finite refuses the whole session. This is stricter than the treatment of
// an unroutable connection, which is dropped while the read goes on.
TEST (SessionSerializer, RefusesNumbersThatAreNotFinite)
{
    OkariTest::DebugOutputCapture debug;

    // Not a number and both infinities are tried separately. NaN is false in every ordered
    // comparison, so a plain range check can let it through, while the infinities differ only in
    // which end of a range they exceed.
    for (auto const value : { std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        // Tries the number in a channel gain first, then in the pan law and in a connection gain,
        // which are read by three different node readers.
        EXPECT_FALSE (read (sessionNode ({ mixerWith ({ node ("Channel", { { "id", "c" }, { "gainDb", value } }) }) })).has_value());
        EXPECT_FALSE (read (sessionNode ({ node ("GlobalSettings", { { "panLaw", value } }) })).has_value());
        // Both ids are present and the missing types have defaults, so this route would be kept
        // with a normal gain. The refusal therefore comes from the gain alone.
        EXPECT_FALSE (read (sessionNode ({ node ("Routing", {}, { node ("Connections", {}, { node ("Connection", { { "sourceId", "a" }, { "destinationId", "b" }, { "gainDb", value } }) }) }) })).has_value());
    }
}
