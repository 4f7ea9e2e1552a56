#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace Okari
{
    /** Bounds for value-tree streams from outside the program. The framework's
        reader recurses once per nesting level and trusts every count it reads,
        so a stream is checked against these before it is handed over. */
    struct ValueTreeStreamLimits
    {
        std::size_t maxBytes = 256 * 1024 * 1024;
        int maxDepth = 64; // nodes and nested arrays together
        std::size_t maxNodes = 400000; // one mixer at the channel limit with all its sends fits
        std::size_t maxValues = 2000000; // properties and array elements
    };

    /** True when the bytes hold exactly one value tree in the framework's
        binary form, ending where the root node ends, within the limits: no
        truncation, nothing after it, no empty type or property name, no
        negative or impossible count, only value kinds the framework writes,
        each with its exact size, and every text strict UTF-8. Never recurses. */
    bool isWellFormedValueTreeStream (const void* data, std::size_t size, const ValueTreeStreamLimits& limits = {});

    /** The tree read from the bytes, or an invalid tree when they fail the
        check above. */
    juce::ValueTree readCheckedValueTree (const void* data, std::size_t size, const ValueTreeStreamLimits& limits = {});
} // namespace Okari
