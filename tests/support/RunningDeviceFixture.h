#pragma once

#include "asio/SimulatedInterfaceFixture.h"
#include "engine/AsioDrivers.h"
#include "engine/AudioEngine.h"
#include "ipc/IPCBlockMapping.h"
#include "ipc/IPCSharedMemory.h"
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace OkariTest
{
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
            return runMessagesUntil (condition, timeoutMs);
        }

        /** The real-time settings with these counts, rate and block size. */
        static std::string realTimeSettingsWith (int inputs, int outputs, int sampleRate = 48000, int bufferSize = 256)
        {
            return "clock = realtime\ninputs = " + std::to_string (inputs) + "\noutputs = " + std::to_string (outputs)
                   + "\nsampleRate = " + std::to_string (sampleRate) + "\nbufferSize = " + std::to_string (bufferSize) + "\n";
        }

        /** Opens a device on the engine as the shell does and waits for the
            answer; a failure says whether none came or what the engine said.
            inCompletion runs inside the completion, where the owners set the
            DAW channel counts. */
        static ::testing::AssertionResult openDeviceOn (AudioEngine& engine, const juce::String& name = interfaceName,
                                                        int bufferSize = 256, std::function<void (bool)> inCompletion = {})
        {
            bool done = false, success = false;
            juce::String message;
            engine.openDeviceAsync (name, bufferSize, [&, inCompletion] (bool ok, const juce::String& text)
                                    {
                                        done = true;
                                        success = ok;
                                        message = text;

                                        if (inCompletion)
                                            inCompletion (ok); });

            if (! pumpUntil ([&]
                             { return done; }))
                return ::testing::AssertionFailure() << "no answer from opening " << name.toStdString();

            if (! success)
                return ::testing::AssertionFailure() << "opening " << name.toStdString() << " failed: " << message.toStdString();

            return ::testing::AssertionSuccess();
        }

        /** Waits for the console to hand the drivers count more blocks. Past
            a stall the interface moves on, and in that block the console
            leaps the block sequence beyond what a driver makes up for: a
            step that large between two looks counts as one block. */
        static void blocksPass (std::uint64_t count)
        {
            DriverView driver;
            ASSERT_NE (driver.view, nullptr);
            auto const& block = *driver.view;
            auto last = block.blockSequence.load();
            std::uint64_t passed = 0;

            ASSERT_TRUE (pumpUntil ([&]
                                    {
                                        auto const now = block.blockSequence.load();
                                        auto const step = now >= last ? now - last : now; // a console's start counts from 0
                                        auto const leap = IPCLayout::catchUpLimit ((std::uint64_t)std::max (block.sampleRate.load(), 0),
                                                                                   (std::uint64_t)std::max (block.blockSize.load(), 0));
                                        last = now;
                                        passed += step > leap ? 1 : step;
                                        return passed >= count; }));
        }

        /** The blocks the console counted as not delivered since the engine
            started that reach the outputs as silence: those the interface
            played without it (its position skipped them past a stall) and
            those that found the engine paused. */
        static std::uint64_t countedSilentBlocksOf (AudioEngine& engine)
        {
            auto const& counts = engine.getCallbackProcessor().getDropoutCounts();
            return counts.skippedBlocks.load() + counts.pausedCallbacks.load();
        }

        /** Lists the simulated interface once more under another name. */
        static void registerAlias (const std::string& name)
        {
            registerDriverName (name, guidToString (listAsioDrivers().front().classId));
        }
    };

    /** The running device with an engine of the test's own (no session, no
        device open), made once the interface is set up and deleted before it
        is taken down; a test's own TearDown deletes its views first. */
    class RunningEngineFixture : public RunningDeviceFixture
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            engine = std::make_unique<AudioEngine>();
        }

        void TearDown() override
        {
            engine.reset();
            RunningDeviceFixture::TearDown();
        }

        std::unique_ptr<AudioEngine> engine;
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
