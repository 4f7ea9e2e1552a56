/*
 * Supplies the main-bus node to the generic value command, so a derived command only has to name
 * its property and value type. The node is looked up by mixer index at each call and not held.
 */
#pragma once

#include "commands/NodeValueCommand.h"

#include <cstdint>

namespace Okari
{
    /** Sets one live value of a mixer's main bus, on its "MainBus" node. */
    template <typename Value>
    class MainBusValueCommand : public NodeValueCommand<Value>
    {
    public:
        std::uint64_t mixerIndex;

    protected:
        MainBusValueCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                             size_t mixer, Value value, const juce::Identifier& propertyToSet)
            : NodeValueCommand<Value> (tree, engineSession, manager, value, propertyToSet)
            , mixerIndex (mixer)
        {
        }

        juce::ValueTree findNode() const override
        {
            // The base depends on the template parameter, so its member is only found through
            // this.
            return this->sessionTree.getMainBusTree (static_cast<size_t> (mixerIndex));
        }
    };
} // namespace Okari
