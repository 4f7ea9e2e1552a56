#include "ChildProcess.h"
#include "support/ChildrenSince.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <sys/wait.h>

namespace TempFolderTests
{
    // Writes a cache file into the folder given as $1 once the folder has gone
    // (recreating it, as gsettings does with $HOME/.cache/dconf), or after
    // a fifth of a second while it stays.
    const std::string lateWriter = "i=0; while [ -d \"$1\" ] && [ $i -lt 20 ]; do sleep 0.01; i=$((i + 1)); done; "
                                   "mkdir -p \"$1/.cache/dconf\" && : > \"$1/.cache/dconf/user\"";
} // namespace TempFolderTests

TEST (TempFolder, GoesOnlyOnceWhatWasStartedInItHasEnded)
{
    struct Case
    {
        const char* name;
        std::string script;
    };

    for (auto const& c : { Case{ "a program writing into it", TempFolderTests::lateWriter },
                           Case{ "a helper left behind by a program that ended", "(" + TempFolderTests::lateWriter + ") & echo $!" } })
    {
        SCOPED_TRACE (c.name);
        std::optional<OkariTest::TempFolder> folder (std::in_place);
        auto const path = folder->get();
        OkariTest::ChildProcess program ({ "/bin/sh", "-c", c.script, "sh", path.string() });
        ASSERT_TRUE (program.started());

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
