/*
 * Generates ids in bulk and checks that they have the shape of a version 4 UUID and do not repeat,
 * first on one thread, then on eight at once. The channel id test strips the prefix and applies
 * the same pattern to the rest.
 */
#include "model/UniqueId.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace
{
    // 32 lowercase hex digits without hyphens: 12 + 1 + 3 + 1 + 15. The 13th is the version, the
    // 17th holds the variant bits.
    const std::regex uuidV4Pattern ("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
}

TEST (UniqueId, HasVersionFourShapeAndNeverRepeats)
{
    std::set<std::string> seen;

    for (int i = 0; i < 20000; ++i)
    {
        auto const id = Okari::generateUniqueId();
        ASSERT_TRUE (std::regex_match (id, uuidV4Pattern)) << id;
        ASSERT_TRUE (seen.insert (id).second) << "repeated " << id;
    }
}

TEST (UniqueId, StaysUniqueAcrossThreads)
{
    constexpr int threadCount = 8;
    constexpr int perThread = 5000;
    // Sized before the threads start, so each one appends to its own entry without a lock.
    std::vector<std::vector<std::string>> results (threadCount);
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([&results, t]
        {
            for (int i = 0; i < perThread; ++i)
                results[static_cast<size_t> (t)].push_back (Okari::generateUniqueId());
        });

    for (auto& thread : threads)
        thread.join();

    std::set<std::string> all;

    for (auto const& list : results)
        for (auto const& id : list)
        {
            EXPECT_TRUE (std::regex_match (id, uuidV4Pattern)) << id;
            all.insert (id);
        }

    // The set drops duplicates, so one repeat among the 40000 ids would make it smaller.
    EXPECT_EQ (all.size(), static_cast<size_t> (threadCount * perThread));
}

TEST (UniqueId, ChannelIdsCarryPrefix)
{
    auto const id = Okari::generateChannelId();
    ASSERT_EQ (id.size(), 35u);
    EXPECT_EQ (id.substr (0, 3), "ch_");
    EXPECT_TRUE (std::regex_match (id.substr (3), uuidV4Pattern));
    EXPECT_NE (id, Okari::generateChannelId());
}
