/*
 * Searches and edits channel nodes directly, passing no undo manager, so none of these changes
 * becomes an undo step of its own. One function builds a channel node from an engine record,
 * another refreshes the plug-in states in a kept node, and the rest tidy positions and children.
 */
#include "commands/ChannelTreeEdits.h"

#include "model/SessionIdentifiers.h"

#include <algorithm>
#include <map>

namespace Okari
{
    void sortAndDropDuplicates (std::vector<size_t>& channelIndices)
    {
        // std::unique drops only neighbouring equals, so the sort must come first: 3, 1, 3 becomes
        // 1, 3, 3 and then 1, 3.
        std::sort (channelIndices.begin(), channelIndices.end());
        channelIndices.erase (std::unique (channelIndices.begin(), channelIndices.end()), channelIndices.end());
    }

    int findChannelChildIndex (const juce::ValueTree& mixerNode, size_t channelNumber)
    {
        size_t seen = 0;

        // seen counts Channel children only, since && skips the increment for others. With
        // children AuxSends, Channel, Channel, number 1 is compared with 0 at child 1 and with 1
        // at child 2, so the result is 2.
        for (int i = 0; i < mixerNode.getNumChildren(); ++i)
            if (mixerNode.getChild (i).hasType (IDs::Channel) && seen++ == channelNumber)
                return i;

        return -1;
    }

    void removeAuxSendsChildren (juce::ValueTree node)
    {
        // Going backwards, a removal shifts only children already looked at.
        for (int i = node.getNumChildren(); --i >= 0;)
            if (node.getChild (i).hasType (IDs::AuxSends))
                node.removeChild (i, nullptr);
    }

    void takePluginStates (const juce::ValueTree& current, juce::ValueTree kept)
    {
        // Keyed by slot id across all chains, so a slot that has moved to another chain still
        // finds its state; a slot with none in current keeps its own.
        std::map<juce::String, juce::var> states;

        for (const auto& chain : current)
            if (chain.hasType (IDs::InsertChain))
                for (const auto& slot : chain)
                    if (slot.hasType (IDs::PluginSlot) && slot.hasProperty (IDs::pluginState))
                        states[slot.getProperty (IDs::slotId).toString()] = slot.getProperty (IDs::pluginState);

        for (auto chain : kept)
        {
            if (! chain.hasType (IDs::InsertChain))
                continue;

            for (auto slot : chain)
            {
                auto const found = states.find (slot.getProperty (IDs::slotId).toString());

                if (slot.hasType (IDs::PluginSlot) && found != states.end())
                    slot.setProperty (IDs::pluginState, found->second, nullptr);
            }
        }
    }

    // index is only stored as a property; the node goes to the end whatever its value.
    void appendChannelTree (juce::ValueTree mixerNode, const ChannelConfig& channel, int index, const juce::String& colour)
    {
        juce::ValueTree node (IDs::Channel);
        node.setProperty (IDs::name, juce::String (channel.name), nullptr);
        node.setProperty (IDs::index, index, nullptr);
        node.setProperty (IDs::uniqueId, juce::String (channel.id), nullptr);
        node.setProperty (IDs::gainDb, (double)channel.gainDb.load(), nullptr);
        node.setProperty (IDs::pan, (double)channel.pan.load(), nullptr);
        node.setProperty (IDs::mute, channel.mute.load(), nullptr);
        node.setProperty (IDs::solo, channel.solo.load(), nullptr);
        node.setProperty (IDs::inputSourceId, juce::String (channel.inputSourceId), nullptr);
        node.setProperty (IDs::channelType, channel.channelType == ChannelConfig::Stereo ? "stereo" : "mono", nullptr);
        node.setProperty (IDs::channelKind, channel.channelKind == ChannelConfig::Aux ? "aux" : "regular", nullptr);
        node.setProperty (IDs::channelColour, colour, nullptr);

        const auto appendChain = [&node] (const std::shared_ptr<InsertChain>& chain, const char* chainName)
        {
            if (chain == nullptr)
                return;

            auto chainNode = chain->toValueTree();
            chainNode.setProperty (IDs::name, chainName, nullptr);
            node.appendChild (chainNode, nullptr);
        };

        appendChain (channel.preFaderInserts, "PreFaderInserts");
        appendChain (channel.postFaderInserts, "PostFaderInserts");
        // Attached last, so listeners on the mixer node hear of one added child that is already
        // complete, not of each property.
        mixerNode.appendChild (node, nullptr);
    }
} // namespace Okari
