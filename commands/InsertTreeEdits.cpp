/*
 * Finds and edits the insert chains and plug-in slots that hang under a session's channel and
 * main-bus nodes. Lookups start at an owner node, pick its pre or post chain, then match a slot by
 * its id text; a miss gives an invalid tree, which the next lookup simply finds empty. The edits
 * pass no undo manager, so nothing here is recorded and a caller must reverse each change itself.
 * A second pair of lookups walks the engine's session instead and returns shared slot records,
 * whose plug-in state can be written into a tree node.
 */
#include "commands/InsertTreeEdits.h"

#include "logging/AsyncLogger.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    namespace
    {
        constexpr int removedSlotBaseUnits = 512;

        // Accepts a null chain, so the record lookups below need not test the chosen chain pointer
        // themselves.
        std::shared_ptr<PluginSlot> findInChain (const std::shared_ptr<InsertChain>& chain, const juce::String& slotId)
        {
            return chain != nullptr ? chain->findSlot (slotId.toStdString()) : nullptr;
        }
    } // namespace

    const char* insertChainTypeText (bool preFader)
    {
        return preFader ? "pre" : "post";
    }

    juce::ValueTree getInsertChainTree (const juce::ValueTree& owner, bool preFader)
    {
        const juce::String wanted (insertChainTypeText (preFader));

        for (const auto& child : owner)
            if (child.hasType (IDs::InsertChain) && child.getProperty (IDs::chainType).toString() == wanted)
                return child;

        return {};
    }

    bool MoveInsert (juce::ValueTree chain, int from, int to)
    {
        if (! chain.isValid())
            return false;

        const int count = chain.getNumChildren();

        // Both positions count children of any type, not only slots. In a chain of 3 children the
        // valid range is 0 to 2, so a move to 3 is refused rather than taken as "to the end".
        if (from < 0 || from >= count || to < 0 || to >= count || from == to)
            return false;

        chain.moveChild (from, to, nullptr);
        logInsertEdit ("MoveInsert: slot " + juce::String (from) + " -> " + juce::String (to));
        return true;
    }

    juce::ValueTree findMainBusChainTree (const SessionTree& sessionTree, size_t mixerIndex, bool preFader)
    {
        return getInsertChainTree (sessionTree.getMainBusTree (mixerIndex), preFader);
    }

    juce::ValueTree findMainBusSlotTree (const SessionTree& sessionTree, size_t mixerIndex, bool preFader, const juce::String& slotId)
    {
        // Needs no check in between: when the bus or chain is missing, the inner call returns an
        // invalid tree, and looping over that visits no children.
        return findSlotChild (findMainBusChainTree (sessionTree, mixerIndex, preFader), slotId);
    }

    juce::ValueTree findSlotChild (const juce::ValueTree& chain, const juce::String& slotId)
    {
        for (const auto& child : chain)
            if (child.hasType (IDs::PluginSlot) && child.getProperty (IDs::slotId).toString() == slotId)
                return child;

        return {};
    }

    int countSlotChildren (const juce::ValueTree& chain)
    {
        int count = 0;

        for (const auto& child : chain)
            if (child.hasType (IDs::PluginSlot))
                ++count;

        return count;
    }

    // Stops at the node itself, so the result leaves it out. A node that is not a child of the
    // chain never stops the loop, and the result is then the count of all slots.
    int countSlotsBefore (const juce::ValueTree& chain, const juce::ValueTree& node)
    {
        int count = 0;

        for (const auto& child : chain)
        {
            if (child == node)
                break;

            if (child.hasType (IDs::PluginSlot))
                ++count;
        }

        return count;
    }

    int slotInsertPosition (const juce::ValueTree& chain, int slotsBefore)
    {
        // Other node types may sit between slots, so a slot count has to be turned into a child
        // position. With children slot, other, slot, a slotsBefore of 1 gives 2, the place of the
        // second slot, while 2 or more gives 3.
        int position = 0;
        int slotsSeen = 0;

        for (int k = 0; k < chain.getNumChildren(); ++k)
        {
            if (! chain.getChild (k).hasType (IDs::PluginSlot))
                continue;

            if (slotsSeen == slotsBefore)
                return k;

            ++slotsSeen;
            // Remembers the place right behind the latest slot, so running out of slots lands
            // there and not behind trailing children of other types.
            position = k + 1;
        }

        return position;
    }

    bool insertSlotNode (juce::ValueTree chain, juce::ValueTree node, int position)
    {
        // addChild returns nothing, so success is read from the chain: it must have grown by one
        // and must now be the node's ancestor. Pass a node without a parent, such as a fresh copy;
        // one already in this chain would not make it grow.
        const int childrenBefore = chain.getNumChildren();
        chain.addChild (node, position, nullptr);

        return chain.getNumChildren() == childrenBefore + 1 && node.isAChildOf (chain);
    }

    bool appendNewPluginSlot (juce::ValueTree chain, const juce::PluginDescription& description, juce::String& slotId)
    {
        // Counted before the append, so the new slot itself is not included: a chain with two
        // slots gives the record 2.
        const int slotCount = countSlotChildren (chain);

        // A first perform draws a new id; a redo puts back the slot undo kept.
        slotId = makeJuceUuidDigits();

        const PluginSlot record (slotId.toStdString(), description, slotCount);
        return insertSlotNode (chain, record.toValueTree(), -1);
    }

    bool storeRecordStateInNode (const std::shared_ptr<PluginSlot>& record, juce::ValueTree node)
    {
        // With no record or an empty state the node is left alone, so a state it already holds is
        // kept rather than blanked.
        if (record == nullptr || record->pluginState.isEmpty())
            return false;

        // The node is passed by value, but a ValueTree is a handle to shared data, so the property
        // reaches the caller's node.
        node.setProperty (IDs::pluginState, record->pluginState.toBase64Encoding(), nullptr);
        return true;
    }

    int removedSlotSizeInUnits (const juce::ValueTree& removedSlot)
    {
        if (! removedSlot.isValid())
            return removedSlotBaseUnits;

        // The weight grows with the text, saved plug-in state included: a node whose XML is 1500
        // characters long weighs 2012. Without a kept node the base alone counts.
        return removedSlotBaseUnits + removedSlot.toXmlString().length();
    }

    std::shared_ptr<PluginSlot> findChannelSlotRecord (const SessionConfig& session, size_t mixerIndex, size_t channelIndex,
                                                       bool preFader, const juce::String& slotId)
    {
        // Index and pointer are both checked at each level, since the vectors may hold null
        // entries. The returned shared pointer keeps the record alive for the caller even if the
        // chain lets go of it.
        if (mixerIndex >= session.mixers.size() || session.mixers[mixerIndex] == nullptr)
            return nullptr;

        const auto& mixer = *session.mixers[mixerIndex];

        if (channelIndex >= mixer.channels.size() || mixer.channels[channelIndex] == nullptr)
            return nullptr;

        const auto& channel = *mixer.channels[channelIndex];
        return findInChain (preFader ? channel.preFaderInserts : channel.postFaderInserts, slotId);
    }

    std::shared_ptr<PluginSlot> findMainBusSlotRecord (const SessionConfig& session, size_t mixerIndex, bool preFader,
                                                       const juce::String& slotId)
    {
        if (mixerIndex >= session.mixers.size() || session.mixers[mixerIndex] == nullptr)
            return nullptr;

        const auto& mixer = *session.mixers[mixerIndex];
        return findInChain (preFader ? mixer.mainBusPreChain : mixer.mainBusPostChain, slotId);
    }

    void logInsertEdit (const juce::String& message)
    {
        AsyncLogger::getInstance().log (message.toStdString());
    }
} // namespace Okari
