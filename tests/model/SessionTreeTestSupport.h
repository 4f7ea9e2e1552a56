/*
 * Supplies what the session tree tests share: a session with known contents, small readers for
 * node lists and a listener that records tree notifications as text. The tests rely on the exact
 * ids, values and order set up here, so a change to the sample session can break expectations in
 * both test suites. A TreeChangeCounter listens from its construction to its destruction, so it
 * has to be created after the steps whose notifications should not count.
 */
#pragma once

#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string>
#include <vector>

namespace SessionTreeTestSupport
{
    namespace IDs = Okari::IDs;

    // The state is five bytes, without the terminating zero, and a rebuild test compares it with a
    // block of exactly that size. Slots made here share the same state, so they are told apart by
    // id and name.
    inline std::shared_ptr<Okari::PluginSlot> makeSlot (const std::string& slotId, const juce::String& pluginName)
    {
        juce::PluginDescription description;
        description.name = pluginName;
        description.pluginFormatName = "VST3";
        description.fileOrIdentifier = "/plugins/" + pluginName + ".vst3";
        auto slot = std::make_shared<Okari::PluginSlot> (slotId, description, 0);
        slot->pluginState.append ("state", 5);
        return slot;
    }

    /** Two mixers: the first has a stereo and a mono regular channel, an aux
        channel fed by both, a slot on a pre-fader chain, a post-fader chain
        with two slots and one main-bus slot; the second has one channel. Two
        hardware inputs and outputs, two DAW channels each way, two routes. */
    inline Okari::SessionConfig makeRichSession()
    {
        Okari::SessionConfig session;
        session.sessionName = "Rich";
        session.activeMixerIndex = 1;

        auto mixer = std::make_shared<Okari::MixerConfig> ("mx_a", "Front");
        mixer->mixerColour = "ff102030";
        mixer->mainBusGainDb.store (-2.5f);
        mixer->mainBusMute.store (true);
        mixer->mainBusPreChain->addSlot (makeSlot ("bus_slot", "Limiter"));

        auto vocal = std::make_shared<Okari::ChannelConfig> ("ch_vocal", "Vocal", 1, 0);
        vocal->gainDb.store (-6.0f);
        vocal->pan.store (0.25f);
        vocal->mute.store (true);
        vocal->inputSourceId = "ipc_out_0";
        vocal->channelColour = "ffaabbcc";
        vocal->preFaderInserts->addSlot (makeSlot ("slot_eq", "EQ"));
        vocal->postFaderInserts->addSlot (makeSlot ("slot_a", "Comp"));
        vocal->postFaderInserts->addSlot (makeSlot ("slot_b", "Delay"));

        auto guitar = std::make_shared<Okari::ChannelConfig> ("ch_guitar", "Guitar", 0, 0);
        guitar->solo.store (true);
        auto reverb = std::make_shared<Okari::ChannelConfig> ("ch_reverb", "Reverb", 1, 1);

        // No send is created by hand: having the regular channels and the aux channel in one mixer
        // brings them about. The findAuxSend results below are used without a null check, so those
        // lines must come after the channels have been added.
        mixer->addChannel (vocal);
        mixer->addChannel (guitar);
        mixer->addChannel (reverb);
        vocal->findAuxSend ("ch_reverb")->sendLevel.store (-12.0f);
        vocal->findAuxSend ("ch_reverb")->tapPoint.store (2);

        auto second = std::make_shared<Okari::MixerConfig> ("mx_b", "Monitor");
        second->addChannel (std::make_shared<Okari::ChannelConfig> ("ch_click", "Click", 0, 0));

        session.mixers = { mixer, second };

        session.hwConfig.configure ("Interface", 44100, 256, 2, 2);
        // One input has an empty name, and just one input and one output are given a colour, so
        // the tests meet both set and unset values.
        session.hwConfig.setInputChannelName (0, "");
        session.hwConfig.setInputChannelName (1, "Mic");
        session.hwConfig.setInputChannelColour (1, "ff00ff00");
        session.hwConfig.setOutputChannelColour (0, "ff0000ff");
        // The counts come first because the next line indexes the second output.
        session.ipcConfig.setChannelCounts (2, 2);
        session.ipcConfig.outputs[1].ipcChannelColour = "ff123456";

        // Tests address the routes by position: this one is index 0, with a gain of -3, and the
        // disabled one below is index 1.
        RoutingConnection fromDaw;
        fromDaw.sourceType = 1;
        fromDaw.sourceId = "ipc_out_0";
        fromDaw.destinationType = 0;
        fromDaw.destinationId = "ch_vocal";
        fromDaw.gainDb.store (-3.0f);
        session.routing.addConnection (fromDaw);

        RoutingConnection toSpeakers;
        toSpeakers.sourceType = 2;
        toSpeakers.sourceId = "mx_a";
        toSpeakers.sourceChannelIndex = 1;
        toSpeakers.destinationType = 2;
        toSpeakers.destinationId = "hw_out_1";
        toSpeakers.enabled.store (false);
        session.routing.addConnection (toSpeakers);

        return session;
    }

    // Keeps the node's own property order, so comparing the result with a list checks the order
    // too.
    inline std::vector<juce::String> propertyNames (const juce::ValueTree& node)
    {
        std::vector<juce::String> names;

        for (int i = 0; i < node.getNumProperties(); ++i)
            names.push_back (node.getPropertyName (i).toString());

        return names;
    }

    // Lists the types in child order, duplicates included, so comparing the result also checks
    // positions.
    inline std::vector<juce::String> childTypes (const juce::ValueTree& node)
    {
        std::vector<juce::String> types;

        for (const auto& child : node)
            types.push_back (child.getType().toString());

        return types;
    }

    /** Counts what the tree's listeners hear, anywhere below the root. */
    struct TreeChangeCounter : juce::ValueTree::Listener
    {
        explicit TreeChangeCounter (juce::ValueTree treeToWatch)
            : tree (std::move (treeToWatch))
        {
            // JUCE ties a listener to the ValueTree object it was added to, so the counter
            // registers on its own member, which lives as long as it does, and not on the caller's
            // handle.
            tree.addListener (this);
        }

        ~TreeChangeCounter() override
        {
            tree.removeListener (this);
        }

        // Gives the node type and the property, for example "set Channel.gainDb".
        void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
        {
            noteFlag();
            events.push_back ("set " + node.getType().toString() + "." + property.toString());
        }

        // Names the child and not its parent, for example "add InsertChain"; tests match these
        // texts exactly.
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override
        {
            noteFlag();
            events.push_back ("add " + child.getType().toString());
        }

        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int) override
        {
            noteFlag();
            events.push_back ("remove " + child.getType().toString());
        }

        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override
        {
            events.push_back ("order");
        }

        int count (const juce::String& event) const
        {
            return static_cast<int> (std::count (events.begin(), events.end(), event));
        }

        // Once the flag has been seen false, the result stays false for good. With no flag to
        // watch it keeps its initial true.
        void noteFlag()
        {
            if (watchedFlag != nullptr)
                flagHeldThroughout = flagHeldThroughout && *watchedFlag;
        }

        juce::ValueTree tree;
        std::vector<juce::String> events;
        // When set: whether this flag was true at every notification.
        const bool* watchedFlag = nullptr;
        bool flagHeldThroughout = true;
    };
} // namespace SessionTreeTestSupport
