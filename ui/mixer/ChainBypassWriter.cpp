/*
 * Builds a callback that stores a chain's bypass flag on its node in the session tree. The mixer
 * and channel ids are read once, when the callback is made; each call then searches the live tree
 * for them, so it still finds its channel after indices have shifted. The bridge is held weakly,
 * and a call after its end does nothing.
 */
#include "ui/mixer/ChainBypassWriter.h"

#include "commands/UIBridge.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"

namespace IDs = Okari::IDs;

juce::ValueTree ChainBypassWriter::findChainNode (const juce::ValueTree& channelNode, bool isPre)
{
    for (const auto& child : channelNode)
        if (child.hasType (IDs::InsertChain) && child[IDs::chainType].toString() == (isPre ? "pre" : "post"))
            return child;

    // Callers have to test isValid before writing to the result.
    return {};
}

std::function<void (bool)> ChainBypassWriter::forChannel (Okari::UIBridge& bridge, size_t mixerIndex, size_t channelIndex, bool isPre)
{
    auto* tree = bridge.getSessionTree();

    // An empty function comes back here, and calling one throws, so the receiver must test it
    // first.
    if (tree == nullptr)
        return {};

    const auto mixerId = tree->getMixerTree (mixerIndex)[IDs::uniqueId].toString();
    const auto channelId = tree->getChannelTree (mixerIndex, channelIndex)[IDs::uniqueId].toString();
    juce::WeakReference<Okari::UIBridge> weakBridge (&bridge);

    return [weakBridge, mixerId, channelId, isPre] (bool bypassed)
    {
        auto* b = weakBridge.get();

        if (b == nullptr || b->getSessionTree() == nullptr)
            return;

        auto* live = b->getSessionTree();

        for (size_t m = 0; m < live->getNumMixers(); ++m)
        {
            if (live->getMixerTree (m)[IDs::uniqueId].toString() != mixerId)
                continue;

            for (size_t c = 0; c < live->getNumChannels (m); ++c)
            {
                auto channel = live->getChannelTree (m, c);

                if (channel[IDs::uniqueId].toString() != channelId)
                    continue;

                // Not an undo step: the chain's header toggles it directly.
                if (auto node = findChainNode (channel, isPre); node.isValid())
                {
                    node.setProperty (IDs::chainBypassed, bypassed, nullptr);
                    b->markSessionModified();
                }

                // Ids are taken as unique, so the search ends at the first match even if the
                // channel has no such chain node.
                return;
            }
        }
    };
}
