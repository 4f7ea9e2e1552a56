// A claim that one holder has at a time, whether the others are in other
// processes or in the same one, and that its holder's death frees as surely
// as its release.

#include "PipedProcessTesting.h"

#include "platform/NamedClaim.h"

#if defined(_WIN32)
# include "platform/win/WindowsApi.h"
#else
# include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <string>

namespace
{
    unsigned long processId()
    {
#if defined(_WIN32)
        return GetCurrentProcessId();
#else
        return static_cast<unsigned long> (::getpid());
#endif
    }

    std::string firstLine (PipedProcess& process)
    {
        auto const output = OkariTest::drain (process, "\n");
        return output.substr (0, output.find_first_of ("\r\n"));
    }
} // namespace

TEST (NamedClaim, OneHolderAtATimeInAnyProcessFreedByItsReleaseOrItsHoldersDeath)
{
    // A name of this run's own.
    auto const name = "Okari_ClaimTest_" + std::to_string (processId());
    auto const child = OkariTest::pipedChild();

    PipedProcess holder;
    ASSERT_TRUE (holder.start ({ child, "claim", name }));
    ASSERT_EQ (firstLine (holder), "claimed");

    NamedClaim here;
    EXPECT_EQ (here.take (name.c_str()), NamedClaim::Result::heldElsewhere);
    EXPECT_FALSE (here.isHeld());

    ASSERT_TRUE (holder.kill());
    EXPECT_EQ (here.take (name.c_str()), NamedClaim::Result::taken);
    EXPECT_TRUE (here.isHeld());

    NamedClaim sameProcess;
    EXPECT_EQ (sameProcess.take (name.c_str()), NamedClaim::Result::heldElsewhere);

    PipedProcess second;
    ASSERT_TRUE (second.start ({ child, "claim", name }));
    EXPECT_EQ (firstLine (second), "busy");
    EXPECT_TRUE (second.kill());

    here.release();
    EXPECT_FALSE (here.isHeld());
    EXPECT_EQ (sameProcess.take (name.c_str()), NamedClaim::Result::taken);
    sameProcess.release();

    for (auto const* unusable : { "", "a/b", "a\\b" })
        EXPECT_EQ (here.take (unusable), NamedClaim::Result::failed) << "\"" << unusable << "\"";
}
