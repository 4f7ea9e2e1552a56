/*
 * Resolves a location to its chain's tree node or to a slot's engine record. Both lookups branch
 * on channelIndex: without one they go to the mixer's main bus, otherwise to that channel, with
 * preFader passed along either way.
 */
#include "commands/InsertChainLocation.h"

#include "commands/InsertTreeEdits.h"

namespace Okari
{
    juce::ValueTree InsertChainLocation::findChainTree (const SessionTree& sessionTree) const
    {
        if (! channelIndex.has_value())
            return findMainBusChainTree (sessionTree, mixerIndex, preFader);

        return getInsertChainTree (sessionTree.getChannelTree (mixerIndex, *channelIndex), preFader);
    }

    std::shared_ptr<PluginSlot> InsertChainLocation::findSlotRecord (const SessionConfig& session, const juce::String& slotId) const
    {
        if (! channelIndex.has_value())
            return findMainBusSlotRecord (session, mixerIndex, preFader, slotId);

        return findChannelSlotRecord (session, mixerIndex, *channelIndex, preFader, slotId);
    }
} // namespace Okari
