/*
 * Exercises the Windows registry calls on a POSIX system, where keys are kept as folders below a
 * root taken from the environment. The fixture points that root at a temporary folder, so a test
 * starts with no keys and leaves the user's own alone. Its helpers create keys, write and read
 * strings and list subkeys, checking the sizes and types the calls report on the way. Most tests
 * work through handles in this process; the permission test sends commands to a second,
 * unprivileged process, and the race test shares one handle among threads.
 */
#include "ChildProcess.h"

#include "platform/Registry.h"
#include "support/ReachableCopy.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace
{
    // GoogleTest builds a new fixture object for each test, so each has its own folder. The
    // variable is set before the test body runs and unset before the folder member is destroyed.
    class RegistryTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ::setenv ("OKARI_REGISTRY_ROOT", folder.get().c_str(), 1);
        }

        void TearDown() override
        {
            ::unsetenv ("OKARI_REGISTRY_ROOT");
        }

        // Opens the key if it exists and creates it otherwise; disposition tells which. A failure
        // is recorded without ending the test, and the caller closes the returned handle.
        static HKEY createKey (HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr)
        {
            HKEY key = nullptr;
            EXPECT_EQ (RegCreateKeyExA (root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition), ERROR_SUCCESS) << path;
            return key;
        }

        static LSTATUS setString (HKEY key, const char* name, const std::string& text)
        {
            // The size of a REG_SZ value counts its terminating null, so "Both" is stored as 5
            // bytes.
            return RegSetValueExA (key, name, 0, REG_SZ, reinterpret_cast<const BYTE*> (text.c_str()), static_cast<DWORD> (text.size() + 1));
        }

        // A missing value and an empty one both come back as "", so a caller that must tell them
        // apart passes status.
        static std::string queryString (HKEY key, const char* name, LSTATUS* status = nullptr)
        {
            char buffer[512] = {};
            DWORD size = sizeof (buffer);
            DWORD type = REG_NONE;
            auto const result = RegQueryValueExA (key, name, nullptr, &type, reinterpret_cast<BYTE*> (buffer), &size);

            if (status != nullptr)
                *status = result;

            if (result != ERROR_SUCCESS)
                return {};

            EXPECT_EQ (type, REG_SZ);
            EXPECT_EQ (size, std::string (buffer).size() + 1);
            return buffer;
        }

        static std::vector<std::string> subKeys (HKEY key)
        {
            std::vector<std::string> names;

            for (DWORD index = 0;; ++index)
            {
                char name[256];
                // The call overwrites size with the length of the name, so it has to be set back
                // to the full buffer for each index. Unlike the size of a string value, that
                // length leaves out the terminating null.
                DWORD size = sizeof (name);
                auto const status = RegEnumKeyExA (key, index, name, &size, nullptr, nullptr, nullptr, nullptr);

                if (status == static_cast<LSTATUS> (ERROR_NO_MORE_ITEMS))
                    break;

                EXPECT_EQ (status, ERROR_SUCCESS);
                EXPECT_EQ (size, std::string (name).size());
                names.push_back (name);
            }

            return names;
        }

        OkariTest::TempFolder folder;
    };

TEST_F (RegistryTest, KeysAndValuesRoundTrip)
{
    DWORD disposition = 0;
    HKEY key = createKey (HKEY_CLASSES_ROOT, "CLSID\\{ABC}\\InprocServer32", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ (disposition, REG_CREATED_NEW_KEY);

    EXPECT_EQ (setString (key, nullptr, "/opt/lib/driver.so"), ERROR_SUCCESS);
    EXPECT_EQ (setString (key, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
    // The second write under the same name has to replace the first: "Both" is what the reads
    // below expect.
    EXPECT_EQ (setString (key, "ThreadingModel", "Both"), ERROR_SUCCESS);
    EXPECT_EQ (RegCloseKey (key), ERROR_SUCCESS);

    HKEY reopened = createKey (HKEY_CLASSES_ROOT, "CLSID\\{ABC}\\InprocServer32", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ (disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey (reopened);

    // Names compare without case, as on Windows; nullptr and "" both mean the
    // default value.
    HKEY read = nullptr;
    ASSERT_EQ (RegOpenKeyExA (HKEY_CLASSES_ROOT, "clsid\\{abc}\\INPROCSERVER32", 0, KEY_READ, &read), ERROR_SUCCESS);
    EXPECT_EQ (queryString (read, nullptr), "/opt/lib/driver.so");
    EXPECT_EQ (queryString (read, ""), "/opt/lib/driver.so");
    EXPECT_EQ (queryString (read, "threadingmodel"), "Both");

    LSTATUS status = ERROR_SUCCESS;
    queryString (read, "Missing", &status);
    EXPECT_EQ (status, static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND));

    // Size alone, then a buffer one byte short.
    DWORD size = 0;
    DWORD type = REG_NONE;
    EXPECT_EQ (RegQueryValueExA (read, "ThreadingModel", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ (size, 5u);
    EXPECT_EQ (type, REG_SZ);
    // One byte less than "Both" with its null. The call must fail and still put the needed 5 in
    // size, so that a caller can allocate and try again.
    char shortBuffer[4];
    size = sizeof (shortBuffer);
    EXPECT_EQ (RegQueryValueExA (read, "ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*> (shortBuffer), &size), static_cast<LSTATUS> (ERROR_MORE_DATA));
    EXPECT_EQ (size, 5u);

    // A key opened for reading cannot write.
    EXPECT_EQ (setString (read, "ThreadingModel", "Free"), static_cast<LSTATUS> (ERROR_ACCESS_DENIED));
    RegCloseKey (read);

    HKEY absent = nullptr;
    EXPECT_EQ (RegOpenKeyExA (HKEY_CLASSES_ROOT, "CLSID\\{DEF}", 0, KEY_READ, &absent), static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND));
    EXPECT_EQ (absent, nullptr);
    // Even SOFTWARE is absent until something creates it: a new root has no preset keys.
    EXPECT_EQ (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &absent), static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND));
}

TEST_F (RegistryTest, SubkeysAreEnumeratedInNameOrder)
{
    // Created out of order and in mixed case. Plain byte order would put "Okari Console" before
    // "alpha", since capitals sort first; the list expected below ignores case.
    for (auto* name : { "SOFTWARE\\ASIO\\Zeta Interface", "SOFTWARE\\ASIO\\Okari Console", "SOFTWARE\\ASIO\\alpha" })
        RegCloseKey (createKey (HKEY_LOCAL_MACHINE, name));

    HKEY asio = nullptr;
    ASSERT_EQ (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", 0, KEY_READ, &asio), ERROR_SUCCESS);

    // Values are not subkeys.
    HKEY writable = createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO");
    EXPECT_EQ (setString (writable, "Note", "x"), ERROR_SUCCESS);
    RegCloseKey (writable);

    EXPECT_EQ (subKeys (asio), (std::vector<std::string>{ "alpha", "Okari Console", "Zeta Interface" }));

    char tiny[5];
    DWORD size = sizeof (tiny);
    // Index 1 is "Okari Console": 13 characters and a null do not fit in 5 bytes.
    EXPECT_EQ (RegEnumKeyExA (asio, 1, tiny, &size, nullptr, nullptr, nullptr, nullptr), static_cast<LSTATUS> (ERROR_MORE_DATA));
    RegCloseKey (asio);
}

TEST_F (RegistryTest, NamesWithSlashesDotsAndPercentSignsKeepTheirText)
{
    // Only the backslash separates keys, so this makes a single key below SOFTWARE. Taken as a
    // file path, the slash would split it in two, and a %20 decoded on the way back would turn
    // into a space.
    HKEY key = createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\.hidden/odd%20name");
    EXPECT_EQ (setString (key, "a/b", "slash"), ERROR_SUCCESS);
    EXPECT_EQ (setString (key, ".dot", "dot"), ERROR_SUCCESS);
    EXPECT_EQ (queryString (key, "a/b"), "slash");
    EXPECT_EQ (queryString (key, ".dot"), "dot");
    RegCloseKey (key);

    HKEY software = nullptr;
    ASSERT_EQ (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
    EXPECT_EQ (subKeys (software), (std::vector<std::string>{ ".hidden/odd%20name" }));
    RegCloseKey (software);
}

TEST_F (RegistryTest, DeleteTreeRemovesEverythingBelowAndReportsMissingTrees)
{
    // This handle stays open across the deletion, to be tried again once its key is gone.
    HKEY inner = createKey (HKEY_CLASSES_ROOT, "CLSID\\{ABC}\\InprocServer32");
    setString (inner, nullptr, "path");

    EXPECT_EQ (RegDeleteTreeA (HKEY_CLASSES_ROOT, "CLSID\\{abc}"), ERROR_SUCCESS);
    EXPECT_EQ (RegDeleteTreeA (HKEY_CLASSES_ROOT, "CLSID\\{ABC}"), static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND));
    EXPECT_EQ (RegDeleteTreeA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Okari Console"), static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND));

    // A handle to a deleted key no longer works.
    EXPECT_EQ (setString (inner, nullptr, "again"), static_cast<LSTATUS> (ERROR_KEY_DELETED));
    RegCloseKey (inner);

    HKEY gone = nullptr;
    EXPECT_EQ (RegOpenKeyExA (HKEY_CLASSES_ROOT, "CLSID\\{ABC}", 0, KEY_READ, &gone), static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND));

    HKEY clsid = nullptr;
    // The parent of the deleted tree must survive, with nothing left in it.
    ASSERT_EQ (RegOpenKeyExA (HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
    EXPECT_TRUE (subKeys (clsid).empty());
    RegCloseKey (clsid);

    // Without a subkey: everything below goes, the key stays.
    HKEY asio = createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO");
    // Creating Two makes One on the way, so the deletion has two levels to clear.
    RegCloseKey (createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\One\\Two"));
    setString (asio, "Value", "v");
    EXPECT_EQ (RegDeleteTreeA (asio, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE (subKeys (asio).empty());
    LSTATUS status = ERROR_SUCCESS;
    queryString (asio, "Value", &status);
    EXPECT_EQ (status, static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND));
    RegCloseKey (asio);
}

TEST_F (RegistryTest, WritingUnderAReadOnlyHiveIsAccessDenied)
{
    // The key has to be made while the folders can still be written to; the modes set next take
    // that away.
    RegCloseKey (createKey (HKEY_CLASSES_ROOT, "CLSID"));
    ::chmod (folder.get().c_str(), 0755);
    ::chmod ((folder / "HKEY_CLASSES_ROOT").c_str(), 0555);
    ::chmod ((folder / "HKEY_CLASSES_ROOT" / "CLSID").c_str(), 0555);

    // Run unprivileged in a second process: file permissions do not bind root.
    // Another user may not reach the build folder: it runs a copy.
    auto const asNobody = ::geteuid() == 0;
    OkariTest::TempFolder programs;
    OkariTest::ChildProcess child ({ asNobody ? OkariTest::copyReachableByAnyone (OKARI_PLATFORM_PROBE, programs.get()) : OKARI_PLATFORM_PROBE, "unused" }, asNobody,
                                   asNobody ? OkariTest::environmentReachableByAnyone (programs.get()) : std::vector<std::string>{});
    // Status 5 is ERROR_ACCESS_DENIED. The three commands try a new key below CLSID, a new key
    // directly in the hive, and CLSID itself, which already exists.
    EXPECT_EQ (child.command ("regcreate CLSID\\{ABC}"), "status 5");
    EXPECT_EQ (child.command ("regcreate Other"), "status 5");
    EXPECT_EQ (child.command ("regcreate CLSID"), "status 5");
    child.closeInput();
    EXPECT_EQ (child.waitForExit(), 0);

    ::chmod ((folder / "HKEY_CLASSES_ROOT" / "CLSID").c_str(), 0755);
    ::chmod ((folder / "HKEY_CLASSES_ROOT").c_str(), 0755);
}

TEST_F (RegistryTest, ConcurrentWritersNeverLeaveATornValue)
{
    // Each writer fills the whole 64 KiB with its own letter, 'A' to 'D', so a read that mixes two
    // writes shows more than one letter.
    constexpr DWORD valueSize = 64 * 1024;
    HKEY key = createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\Race");
    std::atomic<bool> stop{ false };
    std::atomic<int> torn{ 0 };
    std::atomic<int> reads{ 0 };
    std::vector<std::thread> threads;

    for (int writer = 0; writer < 4; ++writer)
    {
        // The writer number is captured by value because the loop changes it while the threads
        // run.
        threads.emplace_back ([key, writer]
                              {
            std::vector<BYTE> data (valueSize, static_cast<BYTE> ('A' + writer));

            for (int i = 0; i < 40; ++i)
                EXPECT_EQ (RegSetValueExA (key, "Blob", 0, REG_BINARY, data.data(), valueSize), ERROR_SUCCESS); });
    }

    for (int reader = 0; reader < 2; ++reader)
    {
        threads.emplace_back ([&]
                              {
            // The 16 spare bytes let a value that is slightly too long be read and counted as torn
            // by its size, instead of failing with ERROR_MORE_DATA and being retried.
            std::vector<BYTE> data (valueSize + 16);
            int ownReads = 0;

            // A reader that starts after the writers ended still reads once.
            while (! stop.load() || ownReads == 0)
            {
                DWORD size = static_cast<DWORD> (data.size());
                DWORD type = REG_NONE;

                // Until the first write is done there is no value to find, so a failed read is
                // tried again and not counted.
                if (RegQueryValueExA (key, "Blob", nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
                    continue;

                ++reads;
                ++ownReads;

                // An intact value has the right type and size, and its first byte repeated 65,536
                // times.
                if (type != REG_BINARY || size != valueSize || std::count (data.begin(), data.begin() + valueSize, data[0]) != valueSize)
                    ++torn;
            } });
    }

    // The writers take the first four places in the vector. They are joined before stop is set, so
    // the readers keep reading for as long as anything is being written.
    for (int writer = 0; writer < 4; ++writer)
        threads[static_cast<std::size_t> (writer)].join();

    stop = true;

    for (std::size_t reader = 4; reader < threads.size(); ++reader)
        threads[reader].join();

    EXPECT_EQ (torn.load(), 0);
    // Without a successful read, a torn count of zero would prove nothing.
    EXPECT_GT (reads.load(), 0);
    RegCloseKey (key);
}

TEST_F (RegistryTest, RootFollowsTheEnvironmentWithAPerUserDefault)
{
    OkariTest::TempFolder data;
    ::unsetenv ("OKARI_REGISTRY_ROOT");
    auto const* oldData = std::getenv ("XDG_DATA_HOME");
    // The text is copied because setenv may invalidate the pointer from getenv. From here on
    // oldData only tells whether the variable was set, which an empty savedData could not.
    std::string const savedData = oldData != nullptr ? oldData : "";
    ::setenv ("XDG_DATA_HOME", data.get().c_str(), 1);

    RegCloseKey (createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO"));
    struct stat info
    {
    };
    // With no root set, the keys must appear as nested folders below the data folder, one for each
    // part of the path.
    EXPECT_EQ (::stat ((data / "Okari/Registry/HKEY_LOCAL_MACHINE/SOFTWARE/ASIO").c_str(), &info), 0);

    if (oldData != nullptr)
        ::setenv ("XDG_DATA_HOME", savedData.c_str(), 1);
    else
        ::unsetenv ("XDG_DATA_HOME");
}

} // namespace
