/*
 * Checks the tree that buildTreeFromSession makes: which nodes exist, the order of their children
 * and properties, the types and texts of values, and what a second build does to an existing tree.
 * The first three tests build the rich session and only read the result through the finders. The
 * last two also use hand-made sessions and build twice into one tree, since a build has to replace
 * what was there.
 */
#include "model/SessionTreeTestSupport.h"

#include <gtest/gtest.h>

using namespace SessionTreeTestSupport;

namespace
{
    using Names = std::vector<juce::String>;

    // A ValueTree keeps its properties in the order they were first set, so this pins the order in
    // which the build writes them, not just which ones exist.
    TEST (SessionTreeBuild, NodesCarryTheirPropertiesInSchemaOrder)
    {
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (makeRichSession());

        auto const mixer = tree.getMixerTree (0);
        auto const vocal = tree.getChannelTree (0, 0);
        auto const hardware = tree.getHardwareTree();
        auto const ipc = tree.getIPCTree();

        struct Case
        {
            const char* what;
            juce::ValueTree node;
            Names expected;
        };

        // A colour is written only for an entry that has one: input 0 has no hwChannelColour,
        // while input 1 and child 2, the first output, do. AuxSends, IPC and Routing are bare
        // containers, hence their empty lists.
        const Case cases[] = {
            { "Session", tree.root, { "name", "activeMixerIndex" } },
            { "Mixer", mixer, { "uniqueId", "name", "mixerColour" } },
            { "MainBus", tree.getMainBusTree (0), { "mainBusGainDb", "mainBusMute" } },
            { "Channel", vocal, { "uniqueId", "index", "name", "gainDb", "pan", "mute", "solo", "inputSourceId", "channelType", "channelKind", "channelColour" } },
            { "AuxSends", vocal.getChildWithName (IDs::AuxSends), {} },
            { "AuxSend", tree.findAuxSendTree (0, 0, "ch_reverb"), { "sendId", "targetAuxId", "sendLevel", "sendEnabled", "tapPoint" } },
            { "Hardware", hardware, { "deviceName", "sampleRate", "bufferSize" } },
            { "HardwareInput without colour", hardware.getChild (0), { "index", "name" } },
            { "HardwareInput with colour", hardware.getChild (1), { "index", "name", "hwChannelColour" } },
            { "HardwareOutput with colour", hardware.getChild (2), { "index", "name", "hwChannelColour" } },
            { "IPC", ipc, {} },
            { "IPCInput", ipc.getChild (0), { "index", "name", "channelIndex", "ipcChannelColour" } },
            { "Routing", tree.getRoutingTree(), {} },
            { "Route", tree.getRoutingTree().getChild (0), { "sourceId", "sourceType", "sourceChannelIndex", "destinationId", "destinationType", "destinationChannelIndex", "gainDb", "enabled" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // An invalid node has no properties, so it would pass the cases that expect an empty
            // list.
            ASSERT_TRUE (c.node.isValid());
            EXPECT_EQ (propertyNames (c.node), c.expected);
        }
    }

    TEST (SessionTreeBuild, ChildrenComeInSchemaOrder)
    {
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (makeRichSession());

        EXPECT_EQ (childTypes (tree.root), (Names{ "Mixer", "Mixer", "Hardware", "IPC", "Routing" }));
        EXPECT_EQ (childTypes (tree.getMixerTree (0)), (Names{ "Channel", "Channel", "Channel", "MainBus" }));
        EXPECT_EQ (childTypes (tree.getChannelTree (0, 0)), (Names{ "InsertChain", "InsertChain", "AuxSends" }));
        EXPECT_EQ (childTypes (tree.getMainBusTree (0)), (Names{ "InsertChain", "InsertChain" }));
        // Inputs come before outputs under one parent, so with two of each, child 2 is the first
        // output. The other tests on the rich session index by this.
        EXPECT_EQ (childTypes (tree.getHardwareTree()), (Names{ "HardwareInput", "HardwareInput", "HardwareOutput", "HardwareOutput" }));
        EXPECT_EQ (childTypes (tree.getIPCTree()), (Names{ "IPCInput", "IPCInput", "IPCOutput", "IPCOutput" }));
        EXPECT_EQ (childTypes (tree.getRoutingTree()), (Names{ "Route", "Route" }));

        auto const vocal = tree.getChannelTree (0, 0);
        // Both chains have the same node type; chainType and the position tell pre from post.
        EXPECT_EQ (vocal.getChild (0)[IDs::chainType].toString(), "pre");
        EXPECT_EQ (vocal.getChild (1)[IDs::chainType].toString(), "post");
        EXPECT_EQ (vocal.getChild (1).getNumChildren(), 2);
        EXPECT_EQ (tree.getMainBusTree (0).getChild (0)[IDs::id].toString(), "mx_a_bus_pre");

        // The aux channel gets no sends node, nor does a regular channel without sends.
        EXPECT_FALSE (tree.getChannelTree (0, 2).getChildWithName (IDs::AuxSends).isValid());
        EXPECT_FALSE (tree.getChannelTree (1, 0).getChildWithName (IDs::AuxSends).isValid());
    }

    TEST (SessionTreeBuild, ValuesUseTheTreeTypesAndTexts)
    {
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (makeRichSession());

        EXPECT_EQ (tree.root[IDs::name].toString(), "Rich");
        // The type is checked apart from the value, because a var holding the text "0" would also
        // convert to the int 0.
        EXPECT_TRUE (tree.root[IDs::activeMixerIndex].isInt());
        EXPECT_EQ (static_cast<int> (tree.root[IDs::activeMixerIndex]), 0);

        auto const mainBus = tree.getMainBusTree (0);
        EXPECT_TRUE (mainBus[IDs::mainBusGainDb].isDouble());
        // Like the other gain, level and pan values here, -2.5 has an exact binary form, so it
        // compares equal even after passing through a float.
        EXPECT_DOUBLE_EQ (static_cast<double> (mainBus[IDs::mainBusGainDb]), -2.5);
        EXPECT_TRUE (static_cast<bool> (mainBus[IDs::mainBusMute]));

        auto const vocal = tree.getChannelTree (0, 0);
        EXPECT_TRUE (vocal[IDs::gainDb].isDouble());
        EXPECT_DOUBLE_EQ (static_cast<double> (vocal[IDs::pan]), 0.25);
        EXPECT_TRUE (vocal[IDs::mute].isBool());
        // Width, kind and tap point become text in the tree, while a route's sourceType, checked
        // below, stays a number.
        EXPECT_EQ (vocal[IDs::channelType].toString(), "stereo");
        EXPECT_EQ (vocal[IDs::channelKind].toString(), "regular");
        EXPECT_EQ (tree.getChannelTree (0, 1)[IDs::channelType].toString(), "mono");
        EXPECT_EQ (tree.getChannelTree (0, 2)[IDs::channelKind].toString(), "aux");
        EXPECT_EQ (static_cast<int> (tree.getChannelTree (0, 2)[IDs::index]), 2);

        auto const send = tree.findAuxSendTree (0, 0, "ch_reverb");
        EXPECT_DOUBLE_EQ (static_cast<double> (send[IDs::sendLevel]), -12.0);
        EXPECT_EQ (send[IDs::tapPoint].toString(), "post"); // tap point 2
        EXPECT_EQ (tree.findAuxSendTree (0, 1, "ch_reverb")[IDs::tapPoint].toString(), "pre");

        auto const route = tree.getRoutingTree().getChild (1);
        EXPECT_TRUE (route[IDs::sourceType].isInt());
        EXPECT_EQ (static_cast<int> (route[IDs::sourceType]), 2);
        EXPECT_EQ (static_cast<int> (route[IDs::sourceChannelIndex]), 1);
        EXPECT_FALSE (static_cast<bool> (route[IDs::enabled]));
        EXPECT_DOUBLE_EQ (static_cast<double> (tree.getRoutingTree().getChild (0)[IDs::gainDb]), -3.0);

        auto const hardware = tree.getHardwareTree();
        EXPECT_EQ (hardware[IDs::deviceName].toString(), "Interface");
        EXPECT_EQ (static_cast<int> (hardware[IDs::sampleRate]), 44100);
        EXPECT_EQ (hardware.getChild (0)[IDs::name].toString(), "Input 1"); // empty name, tree only
        EXPECT_EQ (hardware.getChild (1)[IDs::name].toString(), "Mic");
        // Outputs count from 0 again: child 2 has index 0, and IPC child 3 below has index 1.
        EXPECT_EQ (static_cast<int> (hardware.getChild (2)[IDs::index]), 0);
        EXPECT_EQ (tree.getIPCTree().getChild (3)[IDs::ipcChannelColour].toString(), "ff123456");
        EXPECT_EQ (static_cast<int> (tree.getIPCTree().getChild (3)[IDs::index]), 1);
    }

    TEST (SessionTreeBuild, EmptyAndMissingEntriesProduceNoNodes)
    {
        Okari::SessionConfig session;
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (session);
        // Hardware, IPC and Routing exist even for an empty session, so their finders have a node
        // to return.
        EXPECT_EQ (childTypes (tree.root), (Names{ "Hardware", "IPC", "Routing" }));

        auto mixer = std::make_shared<Okari::MixerConfig> ("mx", "M");
        // The null at position 1 gets no node but still counts: "a" has index 0 and "c" index 2,
        // though it is the second channel node. The index property is therefore the place in the
        // session's vector, not in the tree.
        mixer->channels = { std::make_shared<Okari::ChannelConfig> ("a", "A", 0, 0), nullptr,
                            std::make_shared<Okari::ChannelConfig> ("c", "C", 0, 0) };
        auto aux = std::make_shared<Okari::ChannelConfig> ("x", "X", 0, 1);
        // Gives the aux channel a send of its own, to show that the build writes no AuxSends node
        // for it even then.
        aux->addAuxSend ("somewhere");
        mixer->channels.push_back (aux);
        // The null mixer is left out, so the real one, at position 1 here, is mixer 0 in the tree.
        session.mixers = { nullptr, mixer };
        session.hwConfig.configure ("", 48000, 512, 3, 0);
        session.hwConfig.inputChannelColours = { "ff000001" }; // shorter than the names

        tree.buildTreeFromSession (session);

        EXPECT_EQ (tree.getNumMixers(), 1u);
        EXPECT_EQ (tree.getNumChannels (0), 3u);
        EXPECT_EQ (static_cast<int> (tree.getChannelTree (0, 0)[IDs::index]), 0);
        EXPECT_EQ (static_cast<int> (tree.getChannelTree (0, 1)[IDs::index]), 2);
        EXPECT_FALSE (tree.getChannelTree (0, 2).getChildWithName (IDs::AuxSends).isValid());

        auto const hardware = tree.getHardwareTree();
        EXPECT_TRUE (hardware.getChild (0).hasProperty (IDs::hwChannelColour));
        // One colour was given, so input 0 alone has the property; for the others it is absent,
        // not empty.
        EXPECT_FALSE (hardware.getChild (1).hasProperty (IDs::hwChannelColour));
        EXPECT_FALSE (hardware.getChild (2).hasProperty (IDs::hwChannelColour));
        EXPECT_FALSE (SessionTree::createAuxSendTree (nullptr).isValid());
    }

    TEST (SessionTreeBuild, RebuildingKeepsTheRootAndItsListenersAndReplacesEverything)
    {
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (makeRichSession());
        // A property the build doesn't write, to show that old root properties are cleared and not
        // just overwritten.
        tree.root.setProperty ("stale", 1, nullptr);
        auto const rootObject = tree.root;

        // Attached after the first build and the stale property, so it records the second build
        // alone. It also watches isLoading, which has to hold during the callbacks and be false
        // again once the build returns.
        TreeChangeCounter listener (tree.root);
        listener.watchedFlag = &tree.isLoading;

        Okari::SessionConfig second;
        second.sessionName = "Second";
        // Out of range for a single mixer; the tree must end up with 0.
        second.activeMixerIndex = 3;
        second.mixers = { std::make_shared<Okari::MixerConfig> ("mx_only", "Only") };
        tree.buildTreeFromSession (second);

        // ValueTree equality compares the shared object underneath, so this shows that the root
        // itself was kept, not replaced by one with equal content.
        EXPECT_EQ (tree.root, rootObject);
        EXPECT_FALSE (tree.isLoading);
        EXPECT_TRUE (listener.flagHeldThroughout);
        EXPECT_EQ (propertyNames (tree.root), (Names{ "name", "activeMixerIndex" }));
        EXPECT_EQ (static_cast<int> (tree.root[IDs::activeMixerIndex]), 0);

        // Removals first, then the two root properties, then one addition per
        // complete top-level node.
        const Names expected{ "remove Routing", "remove IPC", "remove Hardware", "remove Mixer", "remove Mixer",
                              "set Session.stale", "set Session.activeMixerIndex", "set Session.name",
                              "set Session.name", "set Session.activeMixerIndex",
                              "add Mixer", "add Hardware", "add IPC", "add Routing" };
        // Children and properties go from last to first, and removing a property is reported as a
        // set. A single "add Mixer", with no event for its MainBus, means the mixer's subtree was
        // complete before it joined the root; attaching it earlier would show listeners half-built
        // nodes.
        EXPECT_EQ (listener.events, expected);
    }
} // namespace
