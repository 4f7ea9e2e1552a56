#pragma once

// No gtest here: benchmark programs include it.

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace OkariTest
{
    /** Runs the message loop until condition holds or the time is up. */
    inline bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }
} // namespace OkariTest
