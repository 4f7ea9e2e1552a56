#pragma once

#include "model/SessionConfig.h"
#include "model/SessionTree.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Named by reference only; the plug-in host's module stays out of this header.
namespace juce { class PluginDescription; }

namespace Okari
{
    /** "pre" or "post", the chainType text of an "InsertChain" node. */
    const char* insertChainTypeText (bool preFader);

    /** The first "InsertChain" child of a channel or main-bus node with the
        wanted chain type, or an invalid tree. */
    juce::ValueTree getInsertChainTree (const juce::ValueTree& owner, bool preFader);

    /** Moves the child at from so that it ends at to; false (and no log
        line) unless both lie inside the chain and differ. */
    bool MoveInsert (juce::ValueTree chain, int from, int to);

    juce::ValueTree findMainBusChainTree (const SessionTree& sessionTree, size_t mixerIndex, bool preFader);
    juce::ValueTree findMainBusSlotTree (const SessionTree& sessionTree, size_t mixerIndex, bool preFader, const juce::String& slotId);

    /** The first "PluginSlot" child whose "slotId" text equals slotId. */
    juce::ValueTree findSlotChild (const juce::ValueTree& chain, const juce::String& slotId);
    int countSlotChildren (const juce::ValueTree& chain);

    /** How many "PluginSlot" children stand before the given child. */
    int countSlotsBefore (const juce::ValueTree& chain, const juce::ValueTree& node);

    /** The child position before the "PluginSlot" child that has slotsBefore
        such children ahead of it, or just after the last one when there are
        fewer (0 when there is none). */
    int slotInsertPosition (const juce::ValueTree& chain, int slotsBefore);

    /** Inserts a slot node at a child position (-1 appends). True when the
        chain grew by exactly that node. */
    bool insertSlotNode (juce::ValueTree chain, juce::ValueTree node, int position);

    /** Appends a new, unbypassed, stateless "PluginSlot" node for the plug-in
        with a fresh id (written to slotId). True when the chain grew by
        exactly that node. */
    bool appendNewPluginSlot (juce::ValueTree chain, const juce::PluginDescription& description, juce::String& slotId);

    /** Writes the state the record last captured from the running plug-in,
        when it holds one, into the slot node as "pluginState"; true when it did. */
    bool storeRecordStateInNode (const std::shared_ptr<PluginSlot>& record, juce::ValueTree node);

    /** The undo weight of a removal: 512 plus the removed node's XML text. */
    int removedSlotSizeInUnits (const juce::ValueTree& removedSlot);

    /** The engine's slot records; empty when any step of the way is missing. */
    std::shared_ptr<PluginSlot> findChannelSlotRecord (const SessionConfig& session, size_t mixerIndex, size_t channelIndex,
                                                       bool preFader, const juce::String& slotId);
    std::shared_ptr<PluginSlot> findMainBusSlotRecord (const SessionConfig& session, size_t mixerIndex, bool preFader,
                                                       const juce::String& slotId);

    /** One line to the asynchronous logger. */
    void logInsertEdit (const juce::String& message);
} // namespace Okari
