#pragma once

#include <juce_core/juce_core.h>

namespace OkariTest
{
    /** What one open request answered, and the state its completion saw. */
    struct DeviceAnswer
    {
        bool done = false;
        bool success = false;
        juce::String message;
        int stateSeen = -1;
    };
} // namespace OkariTest
