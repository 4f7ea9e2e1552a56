/*
 * Builds in-memory channel and mixer configs for tests: channels from makeChannel go into
 * makeMixer, which links them to their mixer.
 */
#pragma once

#include "model/SessionConfig.h"

#include <memory>
#include <string>
#include <vector>

namespace OkariTest
{
    // The flags are independent: true, true gives a stereo aux channel.
    inline std::shared_ptr<Okari::ChannelConfig> makeChannel (const std::string& id, const std::string& name, bool stereo, bool aux = false)
    {
        return std::make_shared<Okari::ChannelConfig> (id, name, stereo ? Okari::ChannelConfig::Stereo : Okari::ChannelConfig::Mono,
                                                       aux ? Okari::ChannelConfig::Aux : Okari::ChannelConfig::Regular);
    }

    /** A mixer owning these channels. */
    inline std::shared_ptr<Okari::MixerConfig> makeMixer (const std::string& id, const std::string& name,
                                                          std::vector<std::shared_ptr<Okari::ChannelConfig>> channels)
    {
        auto mixer = std::make_shared<Okari::MixerConfig> (id, name);

        for (auto& channel : channels)
        {
            // Writes through the shared pointer, so the caller's channel changes too, and one
            // given to two mixers names the later. Entries must not be null.
            channel->parentMixerId = id;
            mixer->addChannel (channel);
        }

        return mixer;
    }
} // namespace OkariTest
