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

    /** Builds a "Channel" node from the record and appends it to the mixer
        node, without undo. */
    void appendChannelTree (juce::ValueTree mixerNode, const ChannelConfig& channel, int index, const juce::String& colour);
} // namespace Okari
