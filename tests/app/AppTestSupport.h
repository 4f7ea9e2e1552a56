/*
 * Gives a test an application object whose home and configuration folders lie in a temporary
 * folder. The environment variables are set first and the application is created after them, so
 * paths it derives from them point into that folder. Destruction runs the other way: the
 * application goes before the variables are restored.
 */
#pragma once

#include "app/Okari_ConsoleApplication.h"
#include "support/ApplicationFixture.h"
#include "support/GuiTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
                // Copied before setenv runs, because setenv may invalidate the pointer getenv
                // returned. An empty old value still counts as set and comes back as empty.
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

    /** The application object with a home and configuration folder of the test's own. */
    struct AppFixture : ::testing::Test
    {
        AppFixture()
            : home ("HOME", folder.get().string())
            , config ("XDG_CONFIG_HOME", (folder / "config").string())
            , fixture (std::make_unique<ApplicationFixture>())
            , app (&fixture->applicationAs<Okari_ConsoleApplication>())
        {
        }

        juce::File path (const std::string& relative) const
        {
            return juce::File (juce::String ((folder / relative).string()));
        }

        // The order of these members matters: home and config read folder, and fixture must be
        // built after both. app points into fixture and owns nothing.
        TempFolder folder;
        ScopedEnv home, config;
        std::unique_ptr<ApplicationFixture> fixture;
        Okari_ConsoleApplication* app = nullptr;
    };
} // namespace OkariTest
