/*
 * Tests the built driver library from outside, as a COM host or regsvr32 would: registration and
 * removal, object lifetime, exported names and unloading. Most tests use a library the fixture has
 * already loaded and registered, so those needing an empty registry unregister first. Registry
 * contents are read back through readString, whose "<no key>" and "<no value>" texts let a missing
 * entry be compared like any string. The read-only hive test runs regsvr32 in a child process,
 * because it needs another user's rights. The last test loads and frees the library itself, so
 * nothing else in the process may hold it by then.
 */
#include "driver/DriverTestSupport.h"

#include "platform/Registry.h"
#include "support/ReachableCopy.h"
#include "support/TempFolder.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
    #include <sanitizer/lsan_interface.h>
#endif

using OkariTest::DriverTest;

namespace
{
    // Passing null as the value name reads the key's default value. A missing key and a missing or
    // non-string value give different texts, so a test can tell a removed key from an incomplete
    // one.
    std::string readString (HKEY root, const std::string& key, const char* value)
    {
        HKEY handle = nullptr;
        if (RegOpenKeyExA (root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
            return "<no key>";

        // Zero-filled, so a value shorter than the buffer ends in a zero even if it was stored
        // without one.
        char data[512] = {};
        DWORD size = sizeof (data);
        DWORD type = 0;
        auto const result = RegQueryValueExA (handle, value, nullptr, &type, reinterpret_cast<BYTE*> (data), &size);
        RegCloseKey (handle);
        return result == ERROR_SUCCESS && type == REG_SZ ? std::string (data) : "<no value>";
    }

    // The path is relative to HKEY_CLASSES_ROOT; callers append "\\InprocServer32" for the subkey.
    std::string classKey()
    {
        return "CLSID\\" + guidToString (DriverModule::classId);
    }

    constexpr const char* asioKey = "SOFTWARE\\ASIO\\Okari Console";

    /** Runs the regsvr32 tool on the driver in another process as the given
        user, in the given working folder; returns the tool's exit code. */
    int runRegsvr32As (uid_t user, const std::string& folder, bool unregister)
    {
        // Another user may not reach the build folder: it runs copies.
        OkariTest::TempFolder programs;
        // The same user runs the built files in place. Copies live in the programs folder, which
        // must outlast the child; it does, because the function waits for the child before
        // returning.
        auto const program = [&] (const char* file)
        { return user != ::geteuid() ? OkariTest::copyReachableByAnyone (file, programs.get()) : std::string (file); };
        auto const tool = program (OKARI_REGSVR32);
        auto const library = program (OKARI_DRIVER_LIBRARY);
        auto const environment = user != ::geteuid() ? OkariTest::environmentReachableByAnyone (programs.get()) : std::vector<std::string>{};
        // These pointers lead into the strings of environment, which must stay unchanged until
        // execve. All of this is built before fork so that the child has only system calls left to
        // make.
        std::vector<char*> envp;

        for (auto& variable : environment)
            envp.push_back (const_cast<char*> (variable.c_str()));

        envp.push_back (nullptr);
        // Registering gives tool, library, null; unregistering gives tool, "/u", library, null.
        // Either way the list ends at a null, as execve requires.
        char const* const argv[] = { tool.c_str(), unregister ? "/u" : library.c_str(), unregister ? library.c_str() : nullptr, nullptr };
        auto const pid = ::fork();

        if (pid == 0)
        {
            // The folder is entered before the user changes. The exit codes 120, 121 and 127 tell
            // a failed setup step or launch from the tool's own result.
            if (::chdir (folder.c_str()) != 0)
                ::_exit (120);
            // The group goes first: once setuid has given up root, setgid would be refused.
            if (user != ::geteuid() && (::setgid (user) != 0 || ::setuid (user) != 0))
                ::_exit (121);
            ::execve (tool.c_str(), const_cast<char* const*> (argv), environment.empty() ? ::environ : envp.data());
            ::_exit (127);
        }

        int status = 0;
        ::waitpid (pid, &status, 0);
        // A child ended by a signal has no exit code and gives -1, which no normal exit can
        // produce.
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
} // namespace

// The body never registers anything; it expects the entries to exist when it starts, so it relies
// on the fixture's setup.
TEST_F (DriverTest, RegistrationWritesTheFiveEntries)
{
    EXPECT_EQ (readString (HKEY_CLASSES_ROOT, classKey(), nullptr), "Okari Console");
    EXPECT_EQ (readString (HKEY_CLASSES_ROOT, classKey() + "\\InprocServer32", nullptr), OKARI_DRIVER_LIBRARY);
    EXPECT_EQ (readString (HKEY_CLASSES_ROOT, classKey() + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ (readString (HKEY_LOCAL_MACHINE, asioKey, "CLSID"), guidToString (DriverModule::classId));
    EXPECT_EQ (readString (HKEY_LOCAL_MACHINE, asioKey, "Description"), "Okari Console");

    char text[64];
    ASSERT_TRUE (DriverModule::formatClsidString (DriverModule::classId, text, sizeof (text)));
    // The literal pins the class ID itself. The registry checks above take both sides from
    // DriverModule::classId and would still pass if it changed.
    EXPECT_EQ (std::string (text), "{6A1F3C2E-8B4D-4E71-9C2A-5D0E7B3F9A14}");

    EXPECT_EQ (library.unregisterServer(), S_OK);
    EXPECT_EQ (readString (HKEY_CLASSES_ROOT, classKey(), nullptr), "<no key>");
    EXPECT_EQ (readString (HKEY_LOCAL_MACHINE, asioKey, "CLSID"), "<no key>");
    EXPECT_EQ (library.unregisterServer(), S_OK); // nothing left to remove
}

// Without write access to a hive, registration stops at the first entry in
// it with "access denied" and tells the user to elevate. Entries are written
// in order, so a read-only HKEY_LOCAL_MACHINE leaves the three class entries.
TEST_F (DriverTest, RegistrationIntoAReadOnlyHiveFailsAtItsFirstEntry)
{
    // Removes the fixture's registration before the cases switch to registry roots of their own.
    ASSERT_EQ (library.unregisterServer(), S_OK);
    uid_t const user = ::geteuid() == 0 ? 65534 : ::geteuid(); // root ignores permissions

    struct Case
    {
        const char* readOnlyHive;
        // The entry's name as the log gives it after "failed at ".
        const char* step;
        bool classEntriesWritten;
    };

    for (auto const& c : { Case{ "HKEY_CLASSES_ROOT", "CLSID", false }, Case{ "HKEY_LOCAL_MACHINE", "ASIO\\CLSID", true } })
    {
        SCOPED_TRACE (c.readOnlyHive);
        // A new root for each case, so entries written by one cannot satisfy the checks of the
        // next.
        OkariTest::TempFolder root;
        // The tool runs in this folder, and the driver's log is then read from it.
        OkariTest::TempFolder work;
        ::setenv ("OKARI_REGISTRY_ROOT", root.get().c_str(), 1);

        for (auto const* hive : { "HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE" })
        {
            auto const folder = root / hive;
            ASSERT_EQ (::mkdir (folder.c_str(), 0755), 0);
            ASSERT_EQ (::chown (folder.c_str(), std::string (hive) == c.readOnlyHive ? 0 : user, 0), 0);
            if (std::string (hive) == c.readOnlyHive && user == ::geteuid())
                ::chmod (folder.c_str(), 0555);
        }
        ::chmod (root.get().c_str(), 0755);
        ::chmod (work.get().c_str(), 0755);
        ASSERT_EQ (::chown (work.get().c_str(), user, 0), 0);

        EXPECT_EQ (runRegsvr32As (user, work.get(), false), 5); // the call failed

        // initialised, the failure, shutting down
        auto const lines = OkariTest::readLines (work / "Okari_Driver_Log.txt");
        ASSERT_EQ (lines.size(), 3u);
        auto const expected = std::string (" - DllRegisterServer: failed at ") + c.step
                              + ", err=5 (ACCESS_DENIED - run regsvr32 from an elevated / Administrator prompt)";
        // Only the end of the line is compared, since what precedes the " - " varies. The size
        // test must come first: on a shorter line the subtraction would wrap around and compare
        // would throw.
        EXPECT_TRUE (lines[1].size() > expected.size() && lines[1].compare (lines[1].size() - expected.size(), expected.size(), expected) == 0) << lines[1];

        struct stat info
        {
        };
        ASSERT_EQ (::stat ((work / "Okari_Driver_Log.txt").c_str(), &info), 0);
        // The mask drops the file type bits; what remains must let the owner alone read and write
        // the log.
        EXPECT_EQ (info.st_mode & 0777, 0600u);

        EXPECT_EQ (readString (HKEY_CLASSES_ROOT, classKey() + "\\InprocServer32", "ThreadingModel"), c.classEntriesWritten ? "Apartment" : "<no key>");
        EXPECT_EQ (readString (HKEY_LOCAL_MACHINE, asioKey, "CLSID"), "<no key>");

        ::chmod ((root / c.readOnlyHive).c_str(), 0755);
    }
}

// Follows canUnloadNow through each step: S_OK while no object is held, S_FALSE as long as a
// factory or a driver lives. Failed requests must leave the answer at S_OK.
TEST_F (DriverTest, ClassFactoryKeepsTheLibraryLoadedWhileItLives)
{
    EXPECT_EQ (library.canUnloadNow(), S_OK);

    void* object = nullptr;
    // IID_IUnknown serves here as a class ID the library does not offer.
    EXPECT_EQ (library.getClassObject (IID_IUnknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ (library.canUnloadNow(), S_OK);

    EXPECT_EQ (library.getClassObject (DriverModule::classId, IID_IUnknown, &object), S_OK);
    static_cast<IUnknown*> (object)->Release();

    // A non-null start value, so the null check below proves that the failing call cleared the
    // pointer.
    object = reinterpret_cast<void*> (1);
    EXPECT_EQ (library.getClassObject (DriverModule::classId, DriverModule::classId, &object), E_NOINTERFACE);
    EXPECT_EQ (object, nullptr);
    EXPECT_EQ (library.canUnloadNow(), S_OK);

    ASSERT_EQ (library.getClassObject (DriverModule::classId, IID_IClassFactory, &object), S_OK);
    auto* factory = static_cast<IClassFactory*> (object);
    EXPECT_EQ (library.canUnloadNow(), S_FALSE);
    EXPECT_EQ (factory->LockServer (TRUE), E_NOTIMPL);

    void* driver = nullptr;
    // A non-null outer object asks for aggregation, which is refused; the factory is just a
    // convenient pointer to pass.
    EXPECT_EQ (factory->CreateInstance (factory, DriverModule::classId, &driver), CLASS_E_NOAGGREGATION);
    EXPECT_EQ (factory->CreateInstance (nullptr, IID_IClassFactory, &driver), E_NOINTERFACE);
    EXPECT_EQ (driver, nullptr);

    // The class ID doubles as the interface ID of the driver, which is why the result is cast to
    // IASIO.
    ASSERT_EQ (factory->CreateInstance (nullptr, DriverModule::classId, &driver), S_OK);
    // Released before the driver on purpose: the driver alone must now keep the library loaded.
    EXPECT_EQ (factory->Release(), 0u);
    EXPECT_EQ (library.canUnloadNow(), S_FALSE); // the driver object still lives
    EXPECT_EQ (static_cast<IASIO*> (driver)->Release(), 0u);
    EXPECT_EQ (library.canUnloadNow(), S_OK);
}

TEST_F (DriverTest, OnlyTheFourComExportsLeaveTheLibrary)
{
    // RTLD_NOLOAD finds the library only if it is already loaded, so this checks the fixture's
    // copy. It still adds a reference, which the dlclose at the end gives back.
    auto* handle = ::dlopen (OKARI_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE (handle, nullptr);

    for (auto const* name : { "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer" })
        EXPECT_NE (::dlsym (handle, name), nullptr) << name;

    // The logger, the platform stand-ins and the driver's own code stay inside.
    for (auto const* name : { "_ZN11AsyncLogger11getInstanceEv", "_Z18CreateFileMappingAPvP19SECURITY_ATTRIBUTESjjjPKc",
                              "_ZN15OkariAsioDriver4initEPv", "_ZN12DriverModule11objectCountE" })
        EXPECT_EQ (::dlsym (handle, name), nullptr) << name;

    ::dlclose (handle);
}

TEST_F (DriverTest, RegistrationRefusesALibraryPathThatDoesNotFitInsteadOfCuttingIt)
{
    // With the earlier entries gone, "<no key>" at the end shows that the refused registration
    // wrote no path.
    ASSERT_EQ (library.unregisterServer(), S_OK);

    OkariTest::TempFolder deep;
    auto folder = deep.get();
    // Six names of 40 characters with their separators make 246, and "/Okari_Driver.so" adds 16:
    // 262 characters even before the temporary folder's own path. Each single name stays short
    // enough for the file system.
    for (int i = 0; i < 6; ++i)
        folder /= std::string (40, static_cast<char> ('a' + i));
    std::filesystem::create_directories (folder);
    auto const copy = folder / "Okari_Driver.so";
    std::filesystem::copy_file (OKARI_DRIVER_LIBRARY, copy);
    ASSERT_GT (copy.string().size(), 260u);

    // Loaded through the long path, so that this is the path the library finds for itself when it
    // registers.
    auto* module = LoadLibraryA (copy.c_str());
    ASSERT_NE (module, nullptr);
    auto const registerServer = reinterpret_cast<DllRegisterServerFunction> (GetProcAddress (module, "DllRegisterServer"));
    ASSERT_NE (registerServer, nullptr);

    OkariTest::TempFolder work;
    auto const previous = std::filesystem::current_path();
    std::filesystem::current_path (work.get());
    // EXPECT rather than ASSERT, so a failure still reaches the lines that restore the working
    // folder and free the module.
    EXPECT_EQ (registerServer(), HRESULT_FROM_WIN32 (ERROR_INSUFFICIENT_BUFFER));
    std::filesystem::current_path (previous);
    FreeLibrary (module);

    EXPECT_EQ (readString (HKEY_CLASSES_ROOT, classKey() + "\\InprocServer32", nullptr), "<no key>");
}

// A host that streamed and then let the library go keeps nothing of it: the
// driver's own copies of the platform tables (handles, views, open keys) are
// freed with the library instead of being lost when it unloads.
TEST (DriverUnload, AHostThatStreamedAndLetTheLibraryGoKeepsNothingOfIt)
{
#if ! defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the leak checker of the address-sanitizer build";
#else
    OkariTest::TempFolder registry;
    // The process ID keeps the shared-memory names apart from those of test processes running at
    // the same time.
    auto const prefix = "okari_drv_unload_" + std::to_string (::getpid()) + "_";
    ::setenv ("OKARI_SHM_PREFIX", prefix.c_str(), 1);
    ::setenv ("OKARI_REGISTRY_ROOT", registry.get().c_str(), 1);

    // Asks without loading anything. A successful look adds a reference, which must be dropped at
    // once or the check itself would keep the library in memory.
    auto const isLoaded = []
    {
        void* handle = ::dlopen (OKARI_DRIVER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);

        if (handle != nullptr)
            ::dlclose (handle);

        return handle != nullptr;
    };

    {
        // Registers, then lets the library go at the end of the block. The registry folder
        // outlives it, so CoCreateInstance can find the entries and load the library afresh.
        OkariTest::DriverLibrary library;
        ASSERT_NE (library.get(), nullptr);
        ASSERT_EQ (library.registerServer(), S_OK);
    }

    ASSERT_FALSE (isLoaded()) << "something in this process still holds the library";
    OkariTest::ConsoleBlock console;
    ASSERT_TRUE (console.isValid());

    // Each round loads, streams and unloads anew, so every round after the first also shows that
    // the library works again after an unload.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        void* object = nullptr;
        ASSERT_EQ (CoCreateInstance (DriverModule::classId, nullptr, CLSCTX_INPROC_SERVER, DriverModule::classId, &object), S_OK);
        auto* driver = static_cast<IASIO*> (object);

        // init maps the block, start makes the stop event and the worker.
        EXPECT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
        EXPECT_EQ (driver->start(), ASE_OK);
        EXPECT_EQ (driver->stop(), ASE_OK);
        EXPECT_EQ (driver->Release(), 0u);

        // COM frees a library only when its DllCanUnloadNow agrees, so the driver must have been
        // released before this call.
        CoFreeUnusedLibraries();
        ASSERT_FALSE (isLoaded());
    }

    // Checked after the last unload: while the library is loaded, its globals still point to its
    // memory and the checker would not count that as lost. This form reports leaks as a return
    // value and lets the process go on.
    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0);
    ::unsetenv ("OKARI_SHM_PREFIX");
    ::unsetenv ("OKARI_REGISTRY_ROOT");
#endif
}
