#pragma once

#include "asio/SimulatedInterfaceFixture.h"
#include "engine/AsioDrivers.h"
#include "ipc/IPCBlockMapping.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace OkariTest
{
    /** The simulated interface at 48 kHz / 256 on a real-time clock, 8 in and
        8 out, and a shared-memory namespace of the test's own. */
    class RunningDeviceFixture : public SimulatedInterfaceFixture
    {
    protected:
        static constexpr const char* realTimeSettings = "clock = realtime\ninputs = 8\noutputs = 8\nsampleRate = 48000\n"
                                                        "bufferSize = 256\n";

        void SetUp() override
        {
            SimulatedInterfaceFixture::SetUp();
            static int counter = 0;
            auto const prefix = "okari_audio_" + std::to_string (::getpid()) + "_" + std::to_string (++counter) + "_";
            ::setenv ("OKARI_SHM_PREFIX", prefix.c_str(), 1);
            writeSettings (realTimeSettings);
        }

        void TearDown() override
        {
            // Results still queued for an object of this test must not reach the next one.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            SimulatedInterfaceFixture::TearDown();
        }

        /** Runs the message loop until condition holds or the time is up. */
        static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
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

        /** Lists the simulated interface once more under another name. */
        static void registerAlias (const std::string& name)
        {
            registerDriverName (name, guidToString (listAsioDrivers().front().classId));
        }
    };

    /** The block as a driver sees it: opened by name, mapped whole. */
    struct DriverView
    {
        DriverView()
        {
            mapping = IPCBlockMapping::openMapping();
            view = mapping != nullptr ? IPCBlockMapping::mapWholeBlock (mapping) : nullptr;
        }

        ~DriverView() { IPCBlockMapping::release (view, mapping); }

        HANDLE mapping = nullptr;
        IPCSharedMemory* view = nullptr;
    };

    /** Status pairs as reported, from any thread. */
    struct StatusRecorder
    {
        void add (const juce::String& status, const juce::String& message)
        {
            std::lock_guard<std::mutex> lock (mutex);
            pairs.emplace_back (status.toStdString(), message.toStdString());
        }

        std::vector<std::pair<std::string, std::string>> get()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return pairs;
        }

        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
} // namespace OkariTest
