/*
 * Keeps a mixer's list of channels and the sends that run from its regular channels to its aux
 * channels. Both ways of adding refuse null and an id already in the list, set the channel's
 * parent to this mixer, link it with the channels of the other kind, and append it last. Position
 * in the list is therefore the order of adding, and it is what getChannel indexes. Searches step
 * over null entries, since the list is public, and return shared ownership.
 */
#include "model/MixerConfig.h"

#include <unordered_set>

namespace Okari
{
    MixerConfig::MixerConfig()
        : mainBusPreChain (std::make_shared<InsertChain> ("", InsertChain::PreFader))
        , mainBusPostChain (std::make_shared<InsertChain> ("", InsertChain::PostFader))
    {
    }

    // The chain ids read the member id, which is declared before the chains and so is already set;
    // newId has been moved from by then. An id of "m1" gives "m1_bus_pre" and "m1_bus_post".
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
        // Both refusals come before any write, so a rejected channel keeps its parent and no send
        // is added.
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

    void MixerConfig::addNewChannels (const std::vector<std::shared_ptr<ChannelConfig>>& newChannels)
    {
        // Grows with each channel taken, so when newChannels repeats an id the first one wins.
        std::unordered_set<std::string> ids;
        std::vector<ChannelConfig*> regular;
        // These point into the channel objects, not into the vector's elements, so appending to
        // channels leaves them valid.
        std::vector<const std::string*> auxIds;

        for (auto const& channel : channels)
        {
            if (channel == nullptr)
                continue;

            ids.insert (channel->id);

            if (channel->channelKind == ChannelConfig::Aux)
                auxIds.push_back (&channel->id);
            else
                regular.push_back (channel.get());
        }

        channels.reserve (channels.size() + newChannels.size());

        // A new aux id is unknown to every existing send and a new regular
        // channel sends nowhere yet, so no send needs looking up first.
        for (auto const& channel : newChannels)
        {
            if (channel == nullptr || ! ids.insert (channel->id).second)
                continue;

            channel->parentMixerId = id;

            if (channel->channelKind == ChannelConfig::Aux)
            {
                // Channels taken earlier in this call are linked too. For new channels A
                // (regular), X (aux), B (regular), A gets its send to X here, and B gets its own
                // from auxIds on its turn.
                for (auto* existing : regular)
                    existing->appendAuxSend (channel->id);

                auxIds.push_back (&channel->id);
            }
            else
            {
                channel->auxSends.reserve (auxIds.size());

                for (auto const* auxId : auxIds)
                    channel->appendAuxSend (*auxId);

                regular.push_back (channel.get());
            }

            channels.push_back (channel);
        }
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
