/*
 * Ties a value command to a channel by storing two positions, which findNode turns into the
 * channel's node.
 */
#pragma once

#include "commands/NodeValueCommand.h"

#include <cstdint>

namespace Okari
{
    /** Sets one live value of a channel strip. */
    template <typename Value>
    class ChannelValueCommand : public NodeValueCommand<Value>
    {
    public:
        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;

    protected:
        ChannelValueCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                             size_t mixer, size_t channel, Value value, const juce::Identifier& propertyToSet)
            : NodeValueCommand<Value> (tree, engineSession, manager, value, propertyToSet)
            , mixerIndex (mixer)
            , channelIndex (channel)
        {
        }

        juce::ValueTree findNode() const override
        {
            // Looked up at each call, so no node is held here between calls. this-> is needed
            // because the base class depends on Value.
            return this->sessionTree.getChannelTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex));
        }
    };
} // namespace Okari
