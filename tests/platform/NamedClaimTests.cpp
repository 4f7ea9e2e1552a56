// A claim that one holder has at a time, whether the others are in other
// processes or in the same one, and that its holder's death frees as surely
// as its release.

#include "PipedProcessTesting.h"

#include "platform/NamedClaim.h"
#include "platform/SharedMemory.h"

#if defined(_WIN32)
# include "platform/win/WindowsApi.h"
#else
# include "ChildProcess.h"

# include <csignal>
# include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// A namespace of its own: the test sources of an area may be compiled as one.
namespace ClaimTests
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

    /** A name of this run's own. */
    std::string nameOfThisRun()
    {
        static int counter = 0;
        return "Okari_ClaimTest_" + std::to_string (processId()) + "_" + std::to_string (++counter);
    }

    /** A named block held while this object lives, as the console holds its block. */
    class HeldBlock
    {
    public:
        explicit HeldBlock (const std::string& name)
            : mapping (CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str()))
        {
        }

        ~HeldBlock()
        {
            if (mapping != nullptr)
                CloseHandle (mapping);
        }

        bool isHeld() const { return mapping != nullptr; }

    private:
        HANDLE mapping;

        HeldBlock (const HeldBlock&) = delete;
        HeldBlock& operator= (const HeldBlock&) = delete;
    };

    bool anotherCouldTake (const std::string& name)
    {
        NamedClaim another;
        return another.take (name.c_str()) == NamedClaim::Result::taken;
    }

    /** A block of the run's own, held as the console holds its block, and a
        claim of this process for it. */
    class NamedClaimTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (block.isHeld()); }

        std::string const name = nameOfThisRun();
        HeldBlock const block{ name };
        NamedClaim here;
    };

TEST_F (NamedClaimTest, OneHolderAtATimeInAnyProcessFreedByItsReleaseOrItsHoldersDeath)
{
    auto const child = OkariTest::pipedChild();

    PipedProcess holder;
    ASSERT_TRUE (holder.start ({ child, "claim", name }));
    ASSERT_EQ (firstLine (holder), "claimed");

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
}

// A take that fails says which step failed and the system's error.
TEST_F (NamedClaimTest, AClaimThatCannotBeMadeSaysWhy)
{
    for (auto const* unusable : { "", "a/b", "a\\b" })
    {
        EXPECT_EQ (here.take (unusable), NamedClaim::Result::failed) << "\"" << unusable << "\"";
        EXPECT_STREQ (here.lastFailure().step, "naming the block");
        EXPECT_EQ (here.lastFailure().systemError, static_cast<std::uint32_t> (ERROR_INVALID_NAME));
    }

    auto const absent = nameOfThisRun();
#if defined(_WIN32)
    // The claim's name taken by an object of another kind.
    HANDLE const squatter = CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, (absent + "_Claim").c_str());
    ASSERT_NE (squatter, nullptr);
    EXPECT_EQ (here.take (absent.c_str()), NamedClaim::Result::failed);
    EXPECT_STREQ (here.lastFailure().step, "creating the claim's named event");
    EXPECT_EQ (here.lastFailure().systemError, static_cast<std::uint32_t> (ERROR_INVALID_HANDLE));
    CloseHandle (squatter);
#else
    // No block of that name.
    EXPECT_EQ (here.take (absent.c_str()), NamedClaim::Result::failed);
    EXPECT_STREQ (here.lastFailure().step, "opening the block's shared-memory object");
    EXPECT_EQ (here.lastFailure().systemError, static_cast<std::uint32_t> (ERROR_FILE_NOT_FOUND));
#endif
    EXPECT_FALSE (here.isHeld());

    // A take that works says nothing of the failure before it.
    EXPECT_EQ (here.take (name.c_str()), NamedClaim::Result::taken);
    EXPECT_STREQ (here.lastFailure().step, "");
    EXPECT_EQ (here.lastFailure().systemError, 0u);
}

TEST_F (NamedClaimTest, NoChildKeepsItOnceItsHolderLetsItGoOrDies)
{
    ASSERT_EQ (here.take (name.c_str()), NamedClaim::Result::taken);

    // A program started while it is held (Windows hands such a child every
    // inheritable handle; here it keeps the descriptors exec leaves open).
    PipedProcess started;
    ASSERT_TRUE (started.start ({ OkariTest::pipedChild(), "ready" }));
    ASSERT_EQ (firstLine (started), "ready");

#if ! defined(_WIN32)
    // A child forked without starting another program, as a DAW forks a helper.
    OkariTest::ForkedChild forked;
    ASSERT_TRUE (forked.started());
#endif

    EXPECT_FALSE (anotherCouldTake (name));
    here.release();
    EXPECT_TRUE (anotherCouldTake (name)) << "a child kept the claim its holder let go";
    EXPECT_EQ (here.take (name.c_str()), NamedClaim::Result::taken) << "the holder could not take it again";
    here.release();
    EXPECT_TRUE (started.kill());

#if ! defined(_WIN32)
    EXPECT_TRUE (forked.letGoAndWait()) << "the forked child ended before the test let it go";

    // A holder killed while the child it forked lives.
    PipedProcess holder;
    ASSERT_TRUE (holder.start ({ OkariTest::pipedChild(), "claim-and-fork", name }));
    auto const line = firstLine (holder);
    ASSERT_EQ (line.rfind ("claimed ", 0), 0u) << line;
    auto const grandchild = static_cast<pid_t> (std::stol (line.substr (8)));
    EXPECT_FALSE (anotherCouldTake (name));
    ASSERT_TRUE (holder.kill());
    EXPECT_TRUE (anotherCouldTake (name)) << "the dead holder's child kept the claim";
    ::kill (grandchild, SIGKILL);
#endif
}

TEST_F (NamedClaimTest, ItsStateMayBeLookedAtWhileAnotherThreadReleasesIt)
{
    ASSERT_EQ (here.take (name.c_str()), NamedClaim::Result::taken);
    std::atomic<bool> looking{ false };
    std::thread looker ([&]
                        {
                            looking = true;

                            while (here.isHeld())
                                std::this_thread::yield();
                        });

    while (! looking.load())
        std::this_thread::yield();

    here.release();
    looker.join();
    EXPECT_FALSE (here.isHeld());
    EXPECT_TRUE (anotherCouldTake (name));
}

#if ! defined(_WIN32)
// The claim reaches as far as the block does: a program in a network
// namespace of its own (as a sandbox without network runs one) opens the
// same block, so it meets the claim.
TEST_F (NamedClaimTest, AProgramInANetworkNamespaceOfItsOwnMeetsIt)
{
    ASSERT_EQ (here.take (name.c_str()), NamedClaim::Result::taken);

    PipedProcess sandboxed;
    ASSERT_TRUE (sandboxed.start ({ OkariTest::pipedChild(), "claim-in-own-network", name }));
    auto const line = firstLine (sandboxed);

    if (line == "no namespace")
        GTEST_SKIP() << "this machine lets the test make no network namespace";

    EXPECT_EQ (line, "busy");
    EXPECT_TRUE (sandboxed.kill());

    // Let go, it is the sandboxed program's.
    here.release();
    PipedProcess again;
    ASSERT_TRUE (again.start ({ OkariTest::pipedChild(), "claim-in-own-network", name }));
    EXPECT_EQ (firstLine (again), "claimed");
    EXPECT_FALSE (anotherCouldTake (name));
    EXPECT_TRUE (again.kill());
}
#endif
} // namespace ClaimTests
