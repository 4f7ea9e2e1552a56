#pragma once

// A host's view of the driver: a temporary registry and shared-memory
// namespace per test, the driver registered there and created through COM,
// and a block standing for the console's.

#include "driver/DriverModule.h"
#include "ipc/IPCBlockMapping.h"
#include "platform/Asio.h"
#include "platform/FilePaths.h"
#include "platform/Module.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace OkariTest
{
    /** The console's side of the block, as far as the driver can tell. */
    class ConsoleBlock
    {
    public:
        explicit ConsoleBlock (bool ready = true)
        {
            mapping = IPCBlockMapping::createMapping();
            block = mapping != nullptr ? IPCBlockMapping::mapWholeBlock (mapping) : nullptr;

            if (block == nullptr)
                return;

            block->structureVersion.store (2);
            block->sampleRate.store (48000);
            block->blockSize.store (256);
            block->numInputChannels.store (8);
            block->numOutputChannels.store (6);
            block->hwInputLatency.store (100);
            block->hwOutputLatency.store (120);
            block->serverReady.store (ready ? 1 : 0);
        }

        ~ConsoleBlock() { IPCBlockMapping::release (block, mapping); }

        IPCSharedMemory* operator->() const { return block; }
        IPCSharedMemory* get() const { return block; }
        bool isValid() const { return block != nullptr; }

    private:
        HANDLE mapping = nullptr;
        IPCSharedMemory* block = nullptr;
    };

    /** A console that started again while no driver seemed to stream: the
        whole block wiped and set up afresh with the same format and DAW
        channel counts, its clock from 0. */
    inline void startConsoleAgain (IPCSharedMemory& block)
    {
        auto const rate = block.sampleRate.load();
        auto const size = block.blockSize.load();
        auto const inputs = block.numInputChannels.load();
        auto const outputs = block.numOutputChannels.load();
        std::memset (static_cast<void*> (&block), 0, IPCLayout::totalSize);
        block.structureVersion.store (IPCLayout::structureVersion);
        block.sampleRate.store (rate);
        block.blockSize.store (size);
        block.numInputChannels.store (inputs);
        block.numOutputChannels.store (outputs);
        block.serverReady.store (1);
    }

    /** A host that stalls: the switch that finds `holdNext` set stays in
        the host's callback until the test releases it, while the console
        goes on. Each release lets one hold go, so a test may hold the host
        again at once. */
    struct SwitchHold
    {
        std::atomic<bool> holdNext{ false };
        std::atomic<bool> holding{ false };
        std::atomic<bool> released{ false };
        std::atomic<int> holds{ 0 }; // holds begun

        void resetHold()
        {
            holdNext = false;
            holding = false;
            released = false;
            holds = 0;
        }

        /** Inside the switch. */
        void holdIfAsked()
        {
            if (! holdNext.exchange (false))
                return;

            holding = true;
            holds.fetch_add (1);

            while (! released.exchange (false))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            holding = false;
        }
    };

    /** Moves the block's sequence as a console with a running device does,
        for as long as it lives. */
    class RunningClock
    {
    public:
        /** Returns once the clock has moved: what the test does next may
            count on a console that streams, however late the thread started. */
        explicit RunningClock (const ConsoleBlock& console)
            : block (console.get())
            , startedAt (block->loadBlockSequence())
            , thread ([this]
                      { run(); })
        {
            while (block->loadBlockSequence() == startedAt)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ~RunningClock()
        {
            stopping.store (true);
            thread.join();
        }

    private:
        void run()
        {
            while (! stopping.load())
            {
                block->incrementBlockSequence();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        IPCSharedMemory* block;
        std::uint64_t startedAt;
        std::atomic<bool> stopping{ false };
        std::thread thread;
    };

    /** init as a host calls it while the console streams; the clock stops
        again before the test goes on. */
    inline ASIOBool initWhileStreaming (IASIO* driver, const ConsoleBlock& console)
    {
        RunningClock clock (console);
        return driver->init (nullptr);
    }

    /** The driver's error text, as a host reads it. */
    inline std::string errorMessage (IASIO* driver)
    {
        char text[124] = {};
        driver->getErrorMessage (text);
        return text;
    }

    /** Ends a stream as a host ends it, also when an assertion leaves the test. */
    struct HostEndsStream
    {
        void operator() (IASIO* driver) const
        {
            driver->stop();
            driver->disposeBuffers();
            driver->Release();
        }
    };

    /** The driver library loaded by path, for its exports. */
    class DriverLibrary
    {
    public:
        DriverLibrary()
            : module (LoadLibraryA (OKARI_DRIVER_LIBRARY))
        {
        }
        ~DriverLibrary()
        {
            if (module != nullptr)
                FreeLibrary (module);
        }

        HRESULT registerServer() const { return call<DllRegisterServerFunction> ("DllRegisterServer")(); }
        HRESULT unregisterServer() const { return call<DllRegisterServerFunction> ("DllUnregisterServer")(); }
        HRESULT canUnloadNow() const { return call<DllCanUnloadNowFunction> ("DllCanUnloadNow")(); }
        HRESULT getClassObject (REFCLSID clsid, REFIID riid, void** object) const
        {
            return call<DllGetClassObjectFunction> ("DllGetClassObject") (clsid, riid, object);
        }

        HMODULE get() const { return module; }

    private:
        template <typename Function>
        Function call (const char* name) const
        {
            // Through the generic function type, which any function pointer
            // converts to without a warning on either platform.
            return reinterpret_cast<Function> (reinterpret_cast<void (*)()> (GetProcAddress (module, name)));
        }

        HMODULE module;
    };

    /** Each test gets its own registry and block namespace, with the driver
        registered in that registry. */
    class DriverTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            static int counter = 0;
            // Windows has one namespace and one registry per Wine prefix,
            // which the test run gets to itself; these name the stand-ins'.
            auto const prefix = "okari_drv_test_" + std::to_string (currentProcessId()) + "_" + std::to_string (++counter) + "_";
            setEnvironment ("OKARI_SHM_PREFIX", prefix);
            setEnvironment ("OKARI_REGISTRY_ROOT", FilePaths::toUtf8 (registry.get()));
            ASSERT_NE (library.get(), nullptr);
            ASSERT_EQ (library.registerServer(), S_OK);
        }

        void TearDown() override
        {
            // Done as a host is: every driver released, so COM lets go of the
            // library and no later test in this process finds it loaded.
            EXPECT_EQ (library.canUnloadNow(), S_OK) << "a driver object of this test is still alive";
            CoFreeUnusedLibraries();
            unsetEnvironment ("OKARI_SHM_PREFIX");
            unsetEnvironment ("OKARI_REGISTRY_ROOT");
        }

        /** A new driver object, created by class id as a host creates it. */
        IASIO* createDriver()
        {
            void* object = nullptr;
            auto const result = CoCreateInstance (DriverModule::classId, nullptr, CLSCTX_INPROC_SERVER, DriverModule::classId, &object);
            EXPECT_EQ (result, S_OK);
            return static_cast<IASIO*> (object);
        }

        static std::string errorMessage (IASIO* driver) { return OkariTest::errorMessage (driver); }

        template <typename Function>
        static double millisecondsOf (Function&& function)
        {
            auto const start = std::chrono::steady_clock::now();
            function();
            return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        }

        TempFolder registry;
        DriverLibrary library;
    };
} // namespace OkariTest
