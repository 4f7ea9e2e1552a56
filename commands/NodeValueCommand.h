#pragma once

#include "commands/PropertyEdits.h"
#include "commands/UICommand.h"

namespace Okari
{
    /** Sets one property of one node and remembers the value it found there;
        a redo captures the value in place anew. The node is looked up again
        for every perform and undo, and a missing one changes nothing. */
    template <typename Value>
    class NodeValueCommand : public UICommand
    {
    public:
        bool setsOnlyLiveValues() const override { return true; }

        bool perform() override
        {
            auto node = findNode();

            if (! node.isValid())
                return false;

            previousValue = readProperty<Value> (node, property, Value{});
            writeProperty (node, property, newValue);
            return true;
        }

        bool undo() override
        {
            auto node = findNode();

            if (! node.isValid())
                return false;

            writeProperty (node, property, previousValue);
            return true;
        }

        Value newValue;
        Value previousValue{};

    protected:
        NodeValueCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                          Value value, const juce::Identifier& propertyToSet)
            : UICommand (tree, engineSession, manager)
            , newValue (value)
            , property (propertyToSet)
        {
        }

        virtual juce::ValueTree findNode() const = 0;

    private:
        juce::Identifier property;
    };
} // namespace Okari
