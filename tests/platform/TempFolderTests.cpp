#include "ChildProcess.h"
#include "support/ChildrenSince.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace TempFolderTests
{
    // Writes a cache file into the folder given as $1 once the folder has gone
    // (recreating it, as gsettings does with $HOME/.cache/dconf), or after
    // a fifth of a second while it stays.
    const std::string lateWriter = "i=0; while [ -d \"$1\" ] && [ $i -lt 20 ]; do sleep 0.01; i=$((i + 1)); done; "
                                   "mkdir -p \"$1/.cache/dconf\" && : > \"$1/.cache/dconf/user\"";

    /** Whether the kernel shows the process's main thread as ended (a
        zombie), as it does while other threads of the process still run. */
    bool mainThreadEnded (int pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        auto const fields = text.rfind (')');
        return fields != std::string::npos && fields + 2 < text.size() && text[fields + 2] == 'Z';
    }
} // namespace TempFolderTests

TEST (TempFolder, GoesOnlyOnceWhatWasStartedInItHasEnded)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> program; // the folder's path is its last argument
        const char* command;              // a line the program answers "ok", with the path after it; or none
    };

    for (auto const& c : { Case{ "a program writing into it", { "/bin/sh", "-c", TempFolderTests::lateWriter, "sh" }, nullptr },
                           Case{ "a helper left behind by a program that ended",
                                 { "/bin/sh", "-c", "(" + TempFolderTests::lateWriter + ") & echo $!", "sh" },
                                 nullptr },
                           // The kernel shows such a process's main thread as a zombie.
                           Case{ "a program whose main thread ended while another writes", { OKARI_PLATFORM_PROBE, "unused" }, "outlive-main" } })
    {
        SCOPED_TRACE (c.name);
        std::optional<OkariTest::TempFolder> folder (std::in_place);
        auto const path = folder->get();
        auto arguments = c.program;

        if (c.command == nullptr)
            arguments.push_back (path.string());

        OkariTest::ChildProcess program (arguments);
        ASSERT_TRUE (program.started());

        if (c.command != nullptr)
        {
            ASSERT_EQ (program.command (std::string (c.command) + " " + path.string()), "ok");

            while (! TempFolderTests::mainThreadEnded (program.processId()))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        folder.reset();
        // The writer holds the program's output open until it has ended.
        auto const output = program.readAll();
        EXPECT_FALSE (std::filesystem::exists (path)) << "written into after it had gone";
        EXPECT_EQ (program.waitForExit(), 0) << "the program's end was not left to its owner";

        if (! output.empty())
        {
            auto const helper = std::stoi (output);
            EXPECT_EQ (::waitpid (helper, nullptr, 0), helper) << "the orphaned helper was not taken over";
        }

        std::error_code ignored; // what a failure left
        std::filesystem::remove_all (path, ignored);
    }
}

TEST (ChildrenSince, WaitsOnlyForChildrenStartedSinceAndLeavesTheirEndToTheirOwner)
{
    OkariTest::ChildProcess earlier ({ "/bin/cat" });
    ASSERT_TRUE (earlier.started());
    OkariTest::ChildrenSince since;
    EXPECT_TRUE (since.waitUntilEnded (0).empty()) << "a child started before was counted";

    OkariTest::ChildProcess later ({ "/bin/cat" });
    ASSERT_TRUE (later.started());
    EXPECT_EQ (since.waitUntilEnded (0), std::vector<int>{ later.processId() });

    later.closeInput();
    EXPECT_TRUE (since.waitUntilEnded (120000).empty());
    EXPECT_EQ (later.waitForExit(), 0);

    earlier.closeInput();
    EXPECT_EQ (earlier.waitForExit(), 0);
}
