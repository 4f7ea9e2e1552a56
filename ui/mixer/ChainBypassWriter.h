#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace Okari
{
    class UIBridge;
}

/**
    Keeps a chain-bypass click of an insert chain's header in the live tree,
    so a chain rebuilt from the tree (undo of a delete, a reload) comes back
    bypassed too. Bound to the channel by ids, not to a strip.
*/
class ChainBypassWriter
{
public:
    /** The callback for the pre (or post) chain of that channel. */
    static std::function<void (bool)> forChannel (Okari::UIBridge& bridge, size_t mixerIndex, size_t channelIndex, bool isPre);

    /** The channel's live "InsertChain" node of that side, or an invalid tree. */
    static juce::ValueTree findChainNode (const juce::ValueTree& channelNode, bool isPre);
};
