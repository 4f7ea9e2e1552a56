#pragma once

#include "commands/PropertyEdits.h"
#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Sets one live value of a channel strip and remembers the one it found. */
    template <typename Value>
    class ChannelValueCommand : public UICommand
    {
    public:
        bool perform() override
        {
            auto node = sessionTree.getChannelTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex));

            if (! node.isValid())
                return false;

            previousValue = readProperty<Value> (node, property, Value{});
            writeProperty (node, property, newValue);
            return true;
        }

        bool undo() override
        {
            auto node = sessionTree.getChannelTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex));

            if (! node.isValid())
                return false;

            writeProperty (node, property, previousValue);
            return true;
        }

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        Value newValue;
        Value previousValue{};

    protected:
        ChannelValueCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                             size_t mixer, size_t channel, Value value, const juce::Identifier& propertyToSet)
            : UICommand (tree, engineSession, manager)
            , mixerIndex (mixer)
            , channelIndex (channel)
            , newValue (value)
            , property (propertyToSet)
        {
        }

    private:
        juce::Identifier property;
    };
} // namespace Okari
