#pragma once

#include "model/SessionConfig.h"
#include "model/SessionTree.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>

namespace Okari
{
    /** Where an insert chain lives: a channel's pre- or post-fader chain, or,
        with no channel, the mixer's main-bus chain. The insert commands work
        on a location, so a channel and the main bus share one body. */
    struct InsertChainLocation
    {
        size_t mixerIndex = 0;
        std::optional<size_t> channelIndex; // none for the main bus
        bool preFader = true;

        /** The chain's node, or an invalid tree when any step is missing. */
        juce::ValueTree findChainTree (const SessionTree& sessionTree) const;

        /** The engine's record of the slot, or null when any step is missing. */
        std::shared_ptr<PluginSlot> findSlotRecord (const SessionConfig& session, const juce::String& slotId) const;
    };
} // namespace Okari
