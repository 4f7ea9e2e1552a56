#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>

namespace OkariTest
{
    // Real windows need JUCE's X error handlers, which it installs only in a
    // program that can make an application object.
    inline const bool windowsAllowed = []
    {
        if (juce::JUCEApplicationBase::createInstance == nullptr)
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase*
            { return nullptr; };

        return true;
    }();

    /** Runs the message loop until condition holds or the time is up. */
    inline bool pumpUntilTrue (const std::function<bool()>& condition, int timeoutMs = 10000)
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

    /** Runs every message queued so far: a later one arrives after them. */
    inline void drainMessages()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached]
                                         { reached = true; });
        pumpUntilTrue ([&reached]
                       { return reached; });
    }
} // namespace OkariTest
