/*
 * Builds channel configurations and derives new ones from existing ones. copyOfValues carries over
 * the plain values, and its two callers differ in what they do with the rest: clone makes an
 * independent channel with its own insert chains, while successor makes a replacement for the same
 * channel that shares chains and sends with it. The remaining methods look up, add and clear the
 * aux sends.
 */
#include "model/ChannelConfig.h"

#include "model/UniqueId.h"

namespace Okari
{
    ChannelConfig::ChannelConfig()
        : preFaderInserts (std::make_shared<InsertChain> ("", InsertChain::PreFader))
        , postFaderInserts (std::make_shared<InsertChain> ("", InsertChain::PostFader))
    {
    }

    ChannelConfig::ChannelConfig (std::string newId, std::string newName, std::int32_t type, std::int32_t kind)
        : id (std::move (newId))
        , name (std::move (newName))
        , channelType (type)
        , channelKind (kind)
        , preFaderInserts (std::make_shared<InsertChain> (id + "_pre", InsertChain::PreFader))
        , postFaderInserts (std::make_shared<InsertChain> (id + "_post", InsertChain::PostFader))
    {
        preFaderInserts->parentChannelId = id;
        postFaderInserts->parentChannelId = id;
    }

    std::shared_ptr<ChannelConfig> ChannelConfig::copyOfValues (const std::string& newId, const std::string& newParentMixerId) const
    {
        // Starts with the default constructor's empty chains, which the callers replace. Meter and
        // aux sends are not carried over here.
        auto copy = std::make_shared<ChannelConfig>();
        copy->id = newId;
        copy->name = name;
        copy->channelColour = channelColour;
        copy->channelType = channelType;
        copy->channelKind = channelKind;
        copy->gainDb = gainDb.load();
        copy->pan = pan.load();
        copy->mute = mute.load();
        copy->solo = solo.load();
        copy->inputSourceId = inputSourceId;
        copy->inputChannelIndex = inputChannelIndex;
        copy->parentMixerId = newParentMixerId;
        return copy;
    }

    // The new channel starts without aux sends. Where the source has no chain, the copy keeps the
    // empty default one.
    std::shared_ptr<ChannelConfig> ChannelConfig::clone (const std::string& newId, const std::string& newParentMixerId) const
    {
        auto copy = copyOfValues (newId, newParentMixerId);

        // The cloned slots keep the source channel's id as their parent; only
        // the chains themselves move to the new channel.
        if (preFaderInserts != nullptr)
        {
            copy->preFaderInserts = preFaderInserts->clone();
            copy->preFaderInserts->parentChannelId = newId;
        }

        if (postFaderInserts != nullptr)
        {
            copy->postFaderInserts = postFaderInserts->clone();
            copy->postFaderInserts->parentChannelId = newId;
        }

        return copy;
    }

    std::shared_ptr<ChannelConfig> ChannelConfig::successor() const
    {
        auto next = copyOfValues (id, parentMixerId);
        next->meter.copyFrom (meter);

        // The same chains, so the running insert processors keep holding them.
        next->preFaderInserts = preFaderInserts;
        next->postFaderInserts = postFaderInserts;
        // The list is copied but its sends are shared: a level changed through either
        // configuration shows in both, while a send added later appears only in the one it was
        // added to.
        next->auxSends = auxSends;
        return next;
    }

    std::shared_ptr<AuxSend> ChannelConfig::findAuxSend (const std::string& targetAuxId) const
    {
        for (auto const& send : auxSends)
            if (send != nullptr && send->targetAuxId == targetAuxId)
                return send;

        return {};
    }

    std::shared_ptr<AuxSend> ChannelConfig::addAuxSend (const std::string& targetAuxId)
    {
        // An empty result means that a send to this target already exists.
        if (findAuxSend (targetAuxId) != nullptr)
            return {};

        return appendAuxSend (targetAuxId);
    }

    // Does not look for duplicates; if a target occurs twice, findAuxSend returns the earlier
    // send.
    std::shared_ptr<AuxSend> ChannelConfig::appendAuxSend (const std::string& targetAuxId)
    {
        auto send = std::make_shared<AuxSend> ("send_" + generateUniqueId(), targetAuxId);
        auxSends.push_back (send);
        return send;
    }

    void ChannelConfig::clearAuxSends()
    {
        // Sends still held elsewhere, as by a successor, stay alive.
        auxSends.clear();
    }
} // namespace Okari
