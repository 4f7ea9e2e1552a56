#pragma once

#include "commands/PropertyEdits.h"
#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Sets one live value of a mixer's main bus and remembers the one it found. */
    template <typename Value>
    class MainBusValueCommand : public UICommand
    {
    public:
        bool perform() override
        {
            auto node = sessionTree.getMainBusTree (static_cast<size_t> (mixerIndex));

            if (! node.isValid())
                return false;

            previousValue = readProperty<Value> (node, property, Value{});
            writeProperty (node, property, newValue);
            return true;
        }

        bool undo() override
        {
            auto node = sessionTree.getMainBusTree (static_cast<size_t> (mixerIndex));

            if (! node.isValid())
                return false;

            writeProperty (node, property, previousValue);
            return true;
        }

        std::uint64_t mixerIndex;
        Value newValue;
        Value previousValue{};

    protected:
        MainBusValueCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                             size_t mixer, Value value, const juce::Identifier& propertyToSet)
            : UICommand (tree, engineSession, manager)
            , mixerIndex (mixer)
            , newValue (value)
            , property (propertyToSet)
        {
        }

    private:
        juce::Identifier property;
    };
} // namespace Okari
