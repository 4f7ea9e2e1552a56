#pragma once

#include "model/ChannelConfig.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace Okari
{
    /** Channel positions in ascending order, each once. */
    void sortAndDropDuplicates (std::vector<size_t>& channelIndices);

    /** The position among all children of the n-th "Channel" child, or -1. */
    int findChannelChildIndex (const juce::ValueTree& mixerNode, size_t channelNumber);

    /** Removes every "AuxSends" child, last first, without undo. */
    void removeAuxSendsChildren (juce::ValueTree node);

    /** Gives every plug-in slot of a kept channel node the "pluginState" of
        the slot with its id in the channel's node as it is now, where that
        one has a state; without undo. */
    void takePluginStates (const juce::ValueTree& current, juce::ValueTree kept);

    /** Builds a "Channel" node from the record and appends it to the mixer
        node, without undo. */
    void appendChannelTree (juce::ValueTree mixerNode, const ChannelConfig& channel, int index, const juce::String& colour);
} // namespace Okari
