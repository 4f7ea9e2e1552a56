#include "model/MixerConfig.h"

namespace Okari
{
    MixerConfig::MixerConfig()
        : mainBusPreChain (std::make_shared<InsertChain> ("", InsertChain::PreFader))
        , mainBusPostChain (std::make_shared<InsertChain> ("", InsertChain::PostFader))
    {
    }

    MixerConfig::MixerConfig (std::string newId, std::string newName)
        : id (std::move (newId))
        , name (std::move (newName))
        , mainBusPreChain (std::make_shared<InsertChain> (id + "_bus_pre", InsertChain::PreFader))
        , mainBusPostChain (std::make_shared<InsertChain> (id + "_bus_post", InsertChain::PostFader))
    {
    }

    std::shared_ptr<ChannelConfig> MixerConfig::findChannel (const std::string& channelId) const
    {
        for (auto const& channel : channels)
            if (channel != nullptr && channel->id == channelId)
                return channel;

        return {};
    }

    bool MixerConfig::addChannel (std::shared_ptr<ChannelConfig> channel)
    {
        if (channel == nullptr || findChannel (channel->id) != nullptr)
            return false;

        channel->parentMixerId = id;

        if (channel->channelKind == ChannelConfig::Aux)
        {
            for (auto const& existing : channels)
                if (existing != nullptr && existing->channelKind != ChannelConfig::Aux)
                    existing->addAuxSend (channel->id);
        }
        else
        {
            for (auto const& existing : channels)
                if (existing != nullptr && existing->channelKind == ChannelConfig::Aux)
                    channel->addAuxSend (existing->id);
        }

        channels.push_back (std::move (channel));
        return true;
    }

    std::vector<std::shared_ptr<ChannelConfig>> MixerConfig::getAuxChannels() const
    {
        std::vector<std::shared_ptr<ChannelConfig>> result;

        for (auto const& channel : channels)
            if (channel != nullptr && channel->channelKind == ChannelConfig::Aux)
                result.push_back (channel);

        return result;
    }

    std::shared_ptr<ChannelConfig> MixerConfig::getChannel (size_t index) const
    {
        return index < channels.size() ? channels[index] : nullptr;
    }
} // namespace Okari
