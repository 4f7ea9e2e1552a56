#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <type_traits>

namespace Okari
{
    /** The tree keeps gains, pans and levels as doubles while the commands
        hold floats; these two do the conversion in one place. Writes pass no
        undo manager: inside a command the command is the unit of undo. */
    template <typename Value>
    Value readProperty (const juce::ValueTree& node, const juce::Identifier& property, const Value& fallback)
    {
        auto const stored = node.getProperty (property, juce::var (fallback));

        if constexpr (std::is_same_v<Value, float>)
            return static_cast<float> (static_cast<double> (stored));
        else if constexpr (std::is_same_v<Value, bool>)
            return static_cast<bool> (stored);
        else
            return stored.toString();
    }

    template <typename Value>
    void writeProperty (juce::ValueTree node, const juce::Identifier& property, const Value& value)
    {
        if constexpr (std::is_same_v<Value, float>)
            node.setProperty (property, static_cast<double> (value), nullptr);
        else
            node.setProperty (property, value, nullptr);
    }
} // namespace Okari
