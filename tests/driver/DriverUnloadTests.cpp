// A host that releases its driver must be able to let the library go and
// carry on (or exit): the driver's threads end with its last object, so
// unloading the library has nothing left to join, which on Windows would
// wait forever under the loader's lock.

#include "driver/DriverTestSupport.h"
#include "platform/Module.h"

#include <thread>

using OkariTest::ConsoleBlock;

namespace
{
    class DriverUnloadTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            static int counter = 0;
            auto const prefix = "okari_drv_unload_" + std::to_string (OkariTest::currentProcessId()) + "_" + std::to_string (++counter) + "_";
            OkariTest::setEnvironment ("OKARI_SHM_PREFIX", prefix);
            OkariTest::setEnvironment ("OKARI_REGISTRY_ROOT", FilePaths::toUtf8 (registry.get()));

            // Registered, then let go: only COM holds the library from here.
            OkariTest::DriverLibrary library;
            ASSERT_NE (library.get(), nullptr);
            ASSERT_EQ (library.registerServer(), S_OK);
        }

        void TearDown() override
        {
            OkariTest::unsetEnvironment ("OKARI_SHM_PREFIX");
            OkariTest::unsetEnvironment ("OKARI_REGISTRY_ROOT");
        }

        static IASIO* create()
        {
            void* object = nullptr;
            EXPECT_EQ (CoCreateInstance (DriverModule::classId, nullptr, CLSCTX_INPROC_SERVER, DriverModule::classId, &object), S_OK);
            return static_cast<IASIO*> (object);
        }

        /** The library an object's code lives in, or null once it is gone. */
        static HMODULE libraryOf (const void* code) { return moduleFromAddress (code); }

        OkariTest::TempFolder registry;
    };

TEST_F (DriverUnloadTest, ReleasingTheLastDriverEndsItsThreadsAndTheLibraryUnloads)
{
    ConsoleBlock console;
    ASSERT_TRUE (console.isValid());
    // A sanitizer runtime starts a helper thread of its own with the first
    // thread of the process; that one is not the driver's.
    std::thread ([] {}).join();

    // Where threads cannot be counted, the unload below is the proof: with a
    // thread of the library left it would never return (Windows) or crash.
    auto const threadsBefore = OkariTest::threadIds();

    // Both ways a host uses a driver: one that streamed (worker and logger
    // writer running) and one that only asked (logger writer only).
    for (bool const stream : { true, false, true })
    {
        SCOPED_TRACE (stream ? "streamed" : "only asked");
        auto* driver = create();
        ASSERT_NE (driver, nullptr);
        void const* code = *reinterpret_cast<void* const*> (driver);
        ASSERT_NE (libraryOf (code), nullptr);

        if (stream)
        {
            ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
            EXPECT_EQ (driver->start(), ASE_OK);
            EXPECT_EQ (driver->stop(), ASE_OK);
        }
        else
        {
            LONG inputs = 0, outputs = 0;
            driver->getChannels (&inputs, &outputs);
        }

        EXPECT_EQ (driver->Release(), 0u);
        if (threadsBefore)
        {
            EXPECT_TRUE (OkariTest::threadsSettleAmong (*threadsBefore)) << "a thread of the driver outlived its last object";
        }

        CoFreeUnusedLibraries();
        EXPECT_EQ (libraryOf (code), nullptr) << "COM kept the library although nothing of it was in use";
    }
}

TEST_F (DriverUnloadTest, AFactoryOrADriverStillHeldKeepsTheLibraryAndItsLogger)
{
    void* factoryObject = nullptr;
    ASSERT_EQ (CoGetClassObject (DriverModule::classId, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &factoryObject), S_OK);
    auto* factory = static_cast<IClassFactory*> (factoryObject);
    void const* factoryCode = *reinterpret_cast<void* const*> (factory);

    auto* first = create();
    auto* second = create();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    auto const threadsWithBoth = OkariTest::threadIds();

    // One of two drivers gone: the other still logs, nothing may stop.
    EXPECT_EQ (first->Release(), 0u);

    if (threadsWithBoth)
    {
        EXPECT_EQ (OkariTest::threadIds(), threadsWithBoth);
    }
    CoFreeUnusedLibraries();
    EXPECT_NE (libraryOf (factoryCode), nullptr);

    // No driver left, but the host still holds the factory.
    EXPECT_EQ (second->Release(), 0u);
    CoFreeUnusedLibraries();
    EXPECT_NE (libraryOf (factoryCode), nullptr);

    // A new driver after the logger stopped starts it again.
    auto* third = create();
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (third->Release(), 0u);

    EXPECT_EQ (factory->Release(), 0u);
    CoFreeUnusedLibraries();
    EXPECT_EQ (libraryOf (factoryCode), nullptr);
}

} // namespace
