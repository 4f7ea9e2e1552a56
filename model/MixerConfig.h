#pragma once

#include "model/ChannelConfig.h"
#include "model/InsertChain.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Okari
{
    /** One mixer: its channel strips in display order, its main bus and the
        main bus's insert chains. */
    struct MixerConfig
    {
        MixerConfig();
        MixerConfig (std::string id, std::string name);

        std::shared_ptr<ChannelConfig> findChannel (const std::string& channelId) const;

        /** Takes the channel unless the mixer already has one with its id,
            and keeps every regular channel sending to every aux channel. */
        bool addChannel (std::shared_ptr<ChannelConfig> channel);

        /** Takes new channels as addChannel takes them one by one, in time
            proportional to the channels and sends made. For channels not yet
            sending anywhere (as read from a file); each regular channel's
            sends then follow the order of the aux channels. */
        void addNewChannels (const std::vector<std::shared_ptr<ChannelConfig>>& newChannels);

        std::vector<std::shared_ptr<ChannelConfig>> getAuxChannels() const;
        std::shared_ptr<ChannelConfig> getChannel (size_t index) const;

        std::string id;
        std::string name{ "Mixer" };
        std::string mixerColour;
        std::vector<std::shared_ptr<ChannelConfig>> channels;
        std::atomic<float> mainBusGainDb{ 0.0f };
        std::atomic<bool> mainBusMute{ false };
        std::shared_ptr<InsertChain> mainBusPreChain;
        std::shared_ptr<InsertChain> mainBusPostChain;
    };
} // namespace Okari
