/*
 * Exercises the COM layer against a real server library, from the text form of ids and the mapping
 * of error codes to registration, object creation, unloading and module names. Registration
 * through regsvr32 runs in a separate process, while lookup and creation happen in the test
 * process; the two meet in a registry in a temporary folder, which the ComTest fixture names
 * through the environment. Whether the library is mapped is state of the whole process, so a test
 * has to give up its objects and handles before it can check that the server is gone.
 */
#include "ChildProcess.h"
#include "fixtures/TestComServer.h"

#include "platform/Com.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "support/ReachableCopy.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
    #include <sanitizer/lsan_interface.h>
#endif

namespace
{
    // Module names are compared in this resolved form, since a configured path may pass through
    // symbolic links; a path that cannot be resolved comes back unchanged.
    std::string realPath (const char* path)
    {
        char resolved[PATH_MAX];
        return ::realpath (path, resolved) != nullptr ? resolved : path;
    }

    bool serverIsLoaded()
    {
        // RTLD_NOLOAD gives a handle only when the library is already mapped. Even so it adds a
        // reference, which has to be closed or the question itself would keep the server loaded.
        void* handle = ::dlopen (OKARI_TEST_COM_SERVER, RTLD_NOW | RTLD_NOLOAD);

        if (handle != nullptr)
            ::dlclose (handle);

        return handle != nullptr;
    }

    class ComTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ::setenv ("OKARI_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
            ::setenv ("OKARI_TEST_COM_EVENTS", eventsFile().c_str(), 1);
        }

        void TearDown() override
        {
            CoFreeUnusedLibraries();
            ::unsetenv ("OKARI_REGISTRY_ROOT");
            ::unsetenv ("OKARI_TEST_COM_EVENTS");
        }

        std::string eventsFile() const { return (folder / "events.txt").string(); }

        /** Runs the regsvr32 tool; returns its exit code and keeps its output. */
        int regsvr32 (bool unregister, bool asNobody = false)
        {
            // Another user may not reach the build folder: it runs copies.
            OkariTest::TempFolder programs;
            auto const program = [&] (const char* file)
            { return asNobody ? OkariTest::copyReachableByAnyone (file, programs.get()) : std::string (file); };

            std::vector<std::string> arguments{ program (OKARI_REGSVR32) };

            if (unregister)
                arguments.push_back ("/u");

            arguments.push_back (program (OKARI_TEST_COM_SERVER));
            // With an empty list the tool inherits this process's environment, and with it the
            // registry root set in SetUp.
            OkariTest::ChildProcess tool (arguments, asNobody,
                                          asNobody ? OkariTest::environmentReachableByAnyone (programs.get()) : std::vector<std::string>{});
            // The output is drained to its end before the wait; a tool blocked on a full pipe
            // would otherwise never exit.
            toolOutput = tool.readAll();
            return tool.waitForExit();
        }

        OkariTest::TempFolder folder;
        std::string toolOutput;
    };

TEST (Guid, TextFormIsBracedUpperCaseAndParsesBack)
{
    EXPECT_EQ (guidToString (IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ (guidToString (IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
    EXPECT_EQ (guidToString (CLSID_TestComServer), "{6A1C2E0B-53D4-4F7A-9B0E-2C8D41F3A715}");

    GUID parsed{};
    ASSERT_TRUE (guidFromString ("{6a1c2e0b-53d4-4f7a-9b0e-2c8d41f3a715}", parsed));
    EXPECT_EQ (parsed, CLSID_TestComServer);

    // In order: empty, no braces, one digit short, a dash lost while the length stays 38, a letter
    // that is no hex digit, and text after the closing brace.
    for (auto* bad : { "", "6A1C2E0B-53D4-4F7A-9B0E-2C8D41F3A715", "{6A1C2E0B-53D4-4F7A-9B0E-2C8D41F3A71}",
                       "{6A1C2E0B-53D4-4F7A-9B0E2C8D41F3A7150}", "{6A1C2E0B-53D4-4F7A-9B0E-2C8D41F3A71G}",
                       "{6A1C2E0B-53D4-4F7A-9B0E-2C8D41F3A715}x" })
    {
        // Starts as a known id, so a parser that wrote part of its result before failing would be
        // noticed.
        GUID unchanged = IID_IUnknown;
        EXPECT_FALSE (guidFromString (bad, unchanged)) << bad;
        EXPECT_EQ (unchanged, IID_IUnknown);
    }
}

TEST (HResult, Win32CodesBecomeFailuresOfTheWin32Facility)
{
    struct Case
    {
        std::int32_t code;
        std::uint32_t expected;
    };

    // Positive codes keep their low 16 bits under 0x80070000, so 0x12345 loses its leading 1 and
    // becomes 0x80072345. Zero and negative values pass unchanged, which keeps a value that is
    // already a failing HRESULT from being wrapped twice.
    for (auto [code, expected] : { Case{ 0, 0 }, Case{ 2, 0x80070002u }, Case{ 5, 0x80070005u }, Case{ 13, 0x8007000Du },
                                   Case{ 0x12345, 0x80072345u }, Case{ -5, static_cast<std::uint32_t> (-5) },
                                   Case{ static_cast<std::int32_t> (0x80004005u), 0x80004005u } })
        EXPECT_EQ (static_cast<std::uint32_t> (HRESULT_FROM_WIN32 (code)), expected) << code;

    EXPECT_TRUE (SUCCEEDED (S_FALSE));
    EXPECT_TRUE (FAILED (CLASS_E_CLASSNOTAVAILABLE));
    EXPECT_EQ (static_cast<std::uint32_t> (CLASS_E_CLASSNOTAVAILABLE), 0x80040111u);
    EXPECT_EQ (static_cast<std::uint32_t> (CLASS_E_NOAGGREGATION), 0x80040110u);
}

TEST_F (ComTest, ServerIsRegisteredCreatedCountedUnloadedAndUnregistered)
{
    ASSERT_FALSE (serverIsLoaded());
    ASSERT_EQ (regsvr32 (false), 0) << toolOutput;
    EXPECT_NE (toolOutput.find ("DllRegisterServer"), std::string::npos);
    EXPECT_NE (toolOutput.find ("0x00000000"), std::string::npos) << toolOutput;

    // The server registered its own full path through GetModuleFileNameA.
    HKEY key = nullptr;
    auto const classKey = "CLSID\\" + guidToString (CLSID_TestComServer) + "\\InprocServer32";
    ASSERT_EQ (RegOpenKeyExA (HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    char path[PATH_MAX] = {};
    DWORD size = sizeof (path);
    // A null value name reads the key's default value, where the library's path is kept.
    EXPECT_EQ (RegQueryValueExA (key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*> (path), &size), ERROR_SUCCESS);
    EXPECT_EQ (std::string (path), realPath (OKARI_TEST_COM_SERVER));
    RegCloseKey (key);

    ITestCounter* counter = nullptr;
    ASSERT_EQ (CoCreateInstance (CLSID_TestComServer, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, reinterpret_cast<void**> (&counter)), S_OK);
    ASSERT_NE (counter, nullptr);
    EXPECT_EQ (counter->increment(), 1);
    EXPECT_EQ (counter->increment(), 2);
    ASSERT_TRUE (serverIsLoaded());

    // While the object lives the server says S_FALSE and stays loaded.
    void* handle = ::dlopen (OKARI_TEST_COM_SERVER, RTLD_NOW | RTLD_NOLOAD);
    // The function pointer is valid only while the library is mapped; the handle above keeps it so
    // even after the object is released.
    auto const canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction> (::dlsym (handle, "DllCanUnloadNow"));
    ASSERT_NE (canUnloadNow, nullptr);
    EXPECT_EQ (canUnloadNow(), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE (serverIsLoaded());

    EXPECT_EQ (counter->Release(), 0u);
    EXPECT_EQ (canUnloadNow(), S_OK);
    ::dlclose (handle);

    // Comes after dlclose, because the test's own handle would keep the library mapped even if the
    // COM layer let it go.
    CoFreeUnusedLibraries();
    EXPECT_FALSE (serverIsLoaded());
    // The first pair comes from the tool's process during registration, the second from the load
    // and unload in this process.
    EXPECT_EQ (OkariTest::readLines (eventsFile()), (std::vector<std::string>{ "attach", "detach", "attach", "detach" }));

    ASSERT_EQ (regsvr32 (true), 0) << toolOutput;
    EXPECT_NE (toolOutput.find ("DllUnregisterServer"), std::string::npos);
    EXPECT_EQ (RegOpenKeyExA (HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, &key), static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND));

    IUnknown* object = nullptr;
    EXPECT_EQ (CoCreateInstance (CLSID_TestComServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**> (&object)), REGDB_E_CLASSNOTREG);
    EXPECT_EQ (object, nullptr);

    // Unregistering twice succeeds.
    EXPECT_EQ (regsvr32 (true), 0) << toolOutput;
}

TEST_F (ComTest, AServerThatUsedTheRegistryLeavesNothingBehindWhenUnloaded)
{
#if ! defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the leak checker of the address-sanitizer build";
#else
    // Each round maps the library anew, lets it write to the registry and unmaps it. Memory it
    // still holds at that point has no owner left and shows as a leak; a library that stayed
    // mapped could hide it, hence the check after dlclose.
    for (int round = 0; round < 3; ++round)
    {
        void* handle = ::dlopen (OKARI_TEST_COM_SERVER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr);
        auto const registerServer = reinterpret_cast<HRESULT (*)()> (::dlsym (handle, "DllRegisterServer"));
        ASSERT_NE (registerServer, nullptr);
        EXPECT_EQ (registerServer(), S_OK);
        ::dlclose (handle);
        ASSERT_FALSE (serverIsLoaded());
    }

    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST_F (ComTest, ServerAnswersFlowBackToTheCaller)
{
    ASSERT_EQ (regsvr32 (false), 0) << toolOutput;

    // A class id that leads to the library but that the library does not
    // serve: its DllGetClassObject answers CLASS_E_CLASSNOTAVAILABLE.
    GUID unknown{};
    ASSERT_TRUE (guidFromString ("{11111111-2222-3333-4444-555555555555}", unknown));
    HKEY key = nullptr;
    auto const unknownKey = "CLSID\\" + guidToString (unknown) + "\\InprocServer32";
    ASSERT_EQ (RegCreateKeyExA (HKEY_CLASSES_ROOT, unknownKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    std::string const library = OKARI_TEST_COM_SERVER;
    // The size of REG_SZ data includes the terminating null, hence the added one.
    RegSetValueExA (key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*> (library.c_str()), static_cast<DWORD> (library.size() + 1));
    RegCloseKey (key);

    struct Case
    {
        CLSID clsid;
        IUnknown* outer;
        const IID* iid;
        HRESULT expected;
    };

    // Only compared with nullptr by the server, never called.
    IUnknown* const someOuter = reinterpret_cast<IUnknown*> (&unknown);

    // Each refusal comes from a later step than the one before: getting the class object, creating
    // with an outer object, then asking the new product for an interface it lacks.
    for (auto const& [clsid, outer, iid, expected] : { Case{ unknown, nullptr, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE },
                                                       Case{ CLSID_TestComServer, someOuter, &IID_IUnknown, CLASS_E_NOAGGREGATION },
                                                       Case{ CLSID_TestComServer, nullptr, &IID_IClassFactory, E_NOINTERFACE } })
    {
        void* object = reinterpret_cast<void*> (1);
        EXPECT_EQ (CoCreateInstance (clsid, outer, CLSCTX_INPROC_SERVER, *iid, &object), expected) << guidToString (clsid);
        EXPECT_EQ (object, nullptr);
    }

    // The factory can be had on its own and holds the library while it lives.
    IClassFactory* factory = nullptr;
    ASSERT_EQ (CoGetClassObject (CLSID_TestComServer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**> (&factory)), S_OK);
    EXPECT_EQ (factory->LockServer (TRUE), E_NOTIMPL);
    // LockServer was refused and no product exists, so the factory's own reference is what has to
    // keep the server loaded here.
    CoFreeUnusedLibraries();
    EXPECT_TRUE (serverIsLoaded());
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE (serverIsLoaded());
}

TEST_F (ComTest, MissingLibraryAndMissingExportHaveTheirOwnResults)
{
    GUID clsid{};
    ASSERT_TRUE (guidFromString ("{22222222-2222-3333-4444-555555555555}", clsid));
    auto const keyPath = "CLSID\\" + guidToString (clsid) + "\\InprocServer32";

    // The first file does not exist, so loading fails. The second is the C math library, which
    // loads but exports no DllGetClassObject. Both passes use the same key, and the second
    // overwrites the first path.
    for (auto const& [library, expected] : { std::pair<std::string, HRESULT>{ (folder / "missing.so").string(), HRESULT_FROM_WIN32 (ERROR_MOD_NOT_FOUND) },
                                             std::pair<std::string, HRESULT>{ "libm.so.6", CO_E_ERRORINDLL } })
    {
        HKEY key = nullptr;
        ASSERT_EQ (RegCreateKeyExA (HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
        RegSetValueExA (key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*> (library.c_str()), static_cast<DWORD> (library.size() + 1));
        RegCloseKey (key);

        IUnknown* object = nullptr;
        EXPECT_EQ (CoCreateInstance (clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**> (&object)), expected) << library;
    }
}

TEST_F (ComTest, RegistrationWithoutWriteAccessFailsWithAccessDenied)
{
    // The registry keeps this root key as a directory; with mode 0555 it can be read and entered,
    // but nothing can be created in it. The folders above stay open to other users, so the refusal
    // comes from the hive itself.
    auto const hive = folder / "registry" / "HKEY_CLASSES_ROOT";
    std::filesystem::create_directories (hive);
    ::chmod (folder.get().c_str(), 0755);
    ::chmod ((folder / "registry").c_str(), 0755);
    ::chmod (hive.c_str(), 0555);

    // Permission bits do not hold root back, so when the tests run as root the tool runs as
    // nobody. Exit code 5 is the Win32 access-denied code, which the output shows as 0x80070005.
    EXPECT_EQ (regsvr32 (false, ::geteuid() == 0), 5) << toolOutput;
    EXPECT_NE (toolOutput.find ("0x80070005"), std::string::npos) << toolOutput;

    ::chmod (hive.c_str(), 0755);
}

TEST (ModuleFileName, NamesLibrariesAndTheProgramByFullPath)
{
    void* handle = ::dlopen (OKARI_TEST_COM_SERVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr);

    HMODULE module = nullptr;
    // The second flag leaves the library's reference count alone, so module needs no release but
    // is good only until the dlclose below.
    ASSERT_TRUE (GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     reinterpret_cast<LPCSTR> (::dlsym (handle, "DllCanUnloadNow")), &module));

    char path[PATH_MAX];
    auto const expected = realPath (OKARI_TEST_COM_SERVER);
    EXPECT_EQ (GetModuleFileNameA (module, path, sizeof (path)), expected.size());
    EXPECT_EQ (std::string (path), expected);

    // Too small: truncated, terminated, the size is returned.
    char small[8];
    // Eight bytes hold seven characters and the terminator; a return equal to the buffer size
    // tells the caller that the path was cut.
    EXPECT_EQ (GetModuleFileNameA (module, small, sizeof (small)), sizeof (small));
    EXPECT_EQ (GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ (std::string (small), expected.substr (0, 7));

    EXPECT_EQ (reinterpret_cast<void*> (GetProcAddress (module, "DllRegisterServer")), ::dlsym (handle, "DllRegisterServer"));
    EXPECT_EQ (GetProcAddress (module, "NoSuchExport"), nullptr);
    EXPECT_EQ (GetLastError(), ERROR_PROC_NOT_FOUND);
    ::dlclose (handle);

    // A null module stands for the running program, and so does the module found from the address
    // of a function compiled into it.
    ASSERT_GT (GetModuleFileNameA (nullptr, path, sizeof (path)), 0u);
    EXPECT_EQ (std::string (path), realPath ("/proc/self/exe"));
    ASSERT_GT (GetModuleFileNameA (moduleFromAddress (reinterpret_cast<const void*> (&realPath)), path, sizeof (path)), 0u);
    EXPECT_EQ (std::string (path), realPath ("/proc/self/exe"));

    // The stack belongs to no loaded module, so the lookup has nothing to name.
    int onTheStack = 0;
    EXPECT_EQ (GetModuleFileNameA (&onTheStack, path, sizeof (path)), 0u);
    EXPECT_EQ (GetLastError(), ERROR_MOD_NOT_FOUND);
}

} // namespace
