#pragma once

#include "app/Okari_ConsoleApplication.h"
#include "engine/AudioEngine.h"
#include "engine/IPCManager.h"
#include "logging/ConsoleLogger.h"
#include "persistence/PreferencesManager.h"
#include "plugins/PluginManager.h"
#include "support/ApplicationFixture.h"
#include "support/GuiTestSupport.h"
#include "support/RunningDeviceFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace OkariTest
{
    /** The console started in the test process the way the program starts
        it: its own home, configuration folder and working folder (where the
        log goes), the simulated interface registered, no update server and
        no plug-in folders to scan. */
    class LifecycleFixture : public RunningDeviceFixture
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            ::setenv ("HOME", folder.get().c_str(), 1);
            ::setenv ("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
            // The program started as a child scans none of the machine's plug-ins either.
            ::setenv ("OKARI_SYSTEM_VST3_FOLDERS", "", 1);
            previousFolder = juce::File::getCurrentWorkingDirectory();
            juce::File (folder.get().string()).setAsCurrentWorkingDirectory();
            PreferencesManager::getInstance().createDefaults();
            PluginManager::getInstance().setSystemVst3FoldersForTesting ({});
        }

        void TearDown() override
        {
            stopDaw();
            app.reset();
            PreferencesManager::getInstance().createDefaults();
            previousFolder.setAsCurrentWorkingDirectory();
            RunningDeviceFixture::TearDown();
        }

        /** Writes the preferences file start-up will load: the defaults with
            the given changes. */
        void savePreferences (const std::function<void (juce::ValueTree&)>& change)
        {
            auto& preferences = PreferencesManager::getInstance();
            preferences.createDefaults();
            change (preferences.getPreferences());
            ASSERT_TRUE (preferences.save());
            preferences.createDefaults();
        }

        void saveDevice (const juce::String& deviceName, const juce::var& bufferSizeId = {})
        {
            savePreferences ([&] (juce::ValueTree& tree)
                             {
                                 auto audio = tree.getChildWithName ("Audio");
                                 audio.setProperty ("deviceName", deviceName, nullptr);
                                 audio.removeProperty ("ipcInputChannels", nullptr);
                                 audio.removeProperty ("ipcOutputChannels", nullptr);

                                 if (bufferSizeId.isVoid())
                                     audio.removeProperty ("bufferSizeId", nullptr);
                                 else
                                     audio.setProperty ("bufferSizeId", bufferSizeId, nullptr);
                             });
        }

        /** Makes the application object and runs its initialise. */
        void start (const juce::String& commandLine = {})
        {
            app = std::make_unique<ApplicationFixture>();
            console().updateHttpGet = [] (const juce::String&)
            { return Okari::Updates::HttpGetResult {}; };
            app->initialise (commandLine);
        }

        Okari_ConsoleApplication& console() { return app->applicationAs<Okari_ConsoleApplication>(); }

        /** Starts with the simulated interface saved and waits until it runs. */
        void startWithDevice()
        {
            saveDevice ("Simulated Interface");
            start();
            ASSERT_TRUE (waitForLog ("[INFO]    Audio device initialized successfully"));
            ASSERT_EQ (console().getAudioEngine()->getDeviceState(), DeviceManager::running);
        }

        juce::File logFile() const { return juce::File ((folder / "Okari_Console_Log.txt").string()); }

        /** The level logger's lines so far, without time stamps. */
        std::vector<std::string> logLines() const
        {
            ConsoleLogger::getInstance().flush();
            std::vector<std::string> lines;

            for (auto const& line : readLines (folder / "Okari_Console_Log.txt"))
                lines.push_back (line.size() >= 26 ? line.substr (26) : line);

            return lines;
        }

        /** The level logger's lines of one level ("[INFO]   " etc.) in order, tag removed. */
        std::vector<std::string> logLinesTagged (const std::string& tag) const
        {
            std::vector<std::string> result;

            for (auto const& line : logLines())
                if (line.rfind (tag, 0) == 0)
                    result.push_back (line.substr (10));

            return result;
        }

        bool hasLogLine (const std::string& line) const
        {
            auto const lines = logLines();
            return std::find (lines.begin(), lines.end(), line) != lines.end();
        }

        /** Lets the message loop run until the log has that line. */
        bool waitForLog (const std::string& line, int timeoutMs = 20000)
        {
            return pumpUntil ([&] { return hasLogLine (line); }, timeoutMs);
        }

        /** A DAW running the driver: its callback counter keeps moving. */
        void startDaw()
        {
            dawView = std::make_unique<DriverView>();
            auto* block = dawView->view;
            ASSERT_NE (block, nullptr);
            dawRunning = true;
            daw = std::thread ([this, block]
                               {
                                   while (dawRunning)
                                   {
                                       block->incrementDriverCallbackCount();
                                       std::this_thread::sleep_for (std::chrono::milliseconds (2));
                                   }
                               });
        }

        void stopDaw()
        {
            dawRunning = false;

            if (daw.joinable())
                daw.join();

            dawView.reset();
        }

        std::unique_ptr<ApplicationFixture> app;
        juce::File previousFolder;
        std::atomic<bool> dawRunning { false };
        std::thread daw;
        std::unique_ptr<DriverView> dawView;
    };
} // namespace OkariTest
