/*
 * Checks that Okari::forEachChannel walks mixers and their channels in list order, hands the
 * callback the owning mixer along with each channel, and passes over null entries at both levels.
 * The first test runs a table of mixer lists, built by mixerWith and flattened to text by visited,
 * so that one vector comparison covers order, pairing and skipping. The second runs the same
 * template over local unique_ptr records, which have nothing but a vector of pointers in common
 * with the session types, and writes through the references it is given.
 */
#include "model/ForEachChannel.h"
#include "model/SessionConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ForEachChannelTests
{
    std::shared_ptr<Okari::MixerConfig> mixerWith (const std::string& id, const std::vector<std::string>& channelIds)
    {
        auto mixer = std::make_shared<Okari::MixerConfig> (id, id);

        // Empty names stand for empty entries, as a half-done edit leaves them.
        for (auto const& channelId : channelIds)
            mixer->channels.push_back (channelId.empty() ? nullptr : std::make_shared<Okari::ChannelConfig> (channelId, channelId, 0, 0));

        return mixer;
    }

    // Each visit becomes mixer id, slash, channel id, so a channel handed over with the wrong
    // mixer changes the text: channel 1 of mixer a gives "a/1".
    std::vector<std::string> visited (const Okari::SessionConfig& session)
    {
        std::vector<std::string> seen;
        Okari::forEachChannel (session.mixers, [&] (auto const& mixer, auto const& channel)
                               { seen.push_back (mixer.id + "/" + channel.id); });
        return seen;
    }

    // Stand-ins for the engine's records: owned, not shared.
    struct Channel
    {
        int touched = 0;
    };

    struct Mixer
    {
        std::vector<std::unique_ptr<Channel>> channels;
    };
} // namespace ForEachChannelTests

using namespace ForEachChannelTests;

TEST (ForEachChannel, VisitsEveryChannelInOrderWithItsMixerAndSkipsEmptyEntries)
{
    using Mixers = std::vector<std::shared_ptr<Okari::MixerConfig>>;
    using Seen = std::vector<std::string>;

    const struct
    {
        const char* what;
        Mixers mixers;
        Seen expected;
    } cases[] = {
        { "no mixers", {}, {} },
        { "a mixer without channels", { mixerWith ("a", {}) }, {} },
        { "two mixers in list order", { mixerWith ("a", { "1", "2" }), mixerWith ("b", { "3" }) }, { "a/1", "a/2", "b/3" } },
        { "empty mixer entries", { nullptr, mixerWith ("a", { "1" }), nullptr, mixerWith ("b", { "2" }), nullptr }, { "a/1", "b/2" } },
        { "empty channel entries", { mixerWith ("a", { "", "1", "", "2", "" }), mixerWith ("b", { "" }) }, { "a/1", "a/2" } },
    };

    for (auto const& c : cases)
    {
        Okari::SessionConfig session;
        session.mixers = c.mixers;
        EXPECT_EQ (visited (session), c.expected) << c.what;
    }
}

TEST (ForEachChannel, ReachesOwnedRecordsForWriting)
{
    // A unique_ptr cannot be copied, so this compiles only while the walk takes the list and its
    // entries by reference.
    std::vector<std::unique_ptr<Mixer>> mixers;
    mixers.push_back (std::make_unique<Mixer>());
    mixers.push_back (nullptr);
    mixers.push_back (std::make_unique<Mixer>());
    mixers[0]->channels.push_back (std::make_unique<Channel>());
    mixers[0]->channels.push_back (nullptr);
    mixers[2]->channels.push_back (std::make_unique<Channel>());
    mixers[2]->channels.push_back (std::make_unique<Channel>());

    // One owner is stored per visit, not per mixer, so the mixer at index 2 must appear twice for
    // its two channels.
    std::vector<const Mixer*> owners;
    Okari::forEachChannel (mixers, [&] (Mixer& mixer, Channel& channel)
                           {
                               owners.push_back (&mixer);
                               ++channel.touched; });

    EXPECT_EQ (owners, (std::vector<const Mixer*>{ mixers[0].get(), mixers[2].get(), mixers[2].get() }));
    EXPECT_EQ (mixers[0]->channels[0]->touched, 1);
    EXPECT_EQ (mixers[2]->channels[0]->touched, 1);
    EXPECT_EQ (mixers[2]->channels[1]->touched, 1);
}
