#pragma once

#include "app/Okari_ConsoleApplication.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace OkariTest
{
    /** Sets an environment variable for the scope and restores it after. */
    class ScopedEnv
    {
    public:
        ScopedEnv (const char* variable, const std::string& value)
            : name (variable)
        {
            if (auto const* old = std::getenv (variable))
            {
                hadValue = true;
                previous = old;
            }

            ::setenv (variable, value.c_str(), 1);
        }

        ~ScopedEnv()
        {
            if (hadValue)
                ::setenv (name.c_str(), previous.c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

    private:
        std::string name, previous;
        bool hadValue = false;
    };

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

    /** The application object with a home and configuration folder of the test's own. */
    struct AppFixture : ::testing::Test
    {
        AppFixture()
            : home ("HOME", folder.get().string())
            , config ("XDG_CONFIG_HOME", (folder / "config").string())
        {
            // JUCE accepts an application object only in a program that can make one.
            previousCreate = juce::JUCEApplicationBase::createInstance;

            if (previousCreate == nullptr)
                juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase*
                { return nullptr; };

            app = std::make_unique<Okari_ConsoleApplication>();
            app->configureSettings();
        }

        ~AppFixture() override
        {
            app.reset();
            juce::JUCEApplicationBase::createInstance = previousCreate;
        }

        juce::File path (const std::string& relative) const
        {
            return juce::File (juce::String ((folder / relative).string()));
        }

        TempFolder folder;
        ScopedEnv home, config;
        std::unique_ptr<Okari_ConsoleApplication> app;
        juce::JUCEApplicationBase::CreateInstanceFunction previousCreate = nullptr;
    };
} // namespace OkariTest
