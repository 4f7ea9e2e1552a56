#pragma once

#include "model/PluginSlot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Okari
{
    /** An ordered list of plug-in slots: a channel's or a main bus's pre- or
        post-fader inserts. The slot list is changed on the message thread
        only while no audio block walks it; the bypass flag is read by the
        audio thread once per block. */
    struct InsertChain
    {
        enum ChainType : std::int32_t
        {
            PreFader = 0,
            PostFader = 1
        };

        InsertChain (std::string id, ChainType chainType);

        void addSlot (std::shared_ptr<PluginSlot> slot);
        bool removeSlot (const std::string& slotId);
        std::shared_ptr<PluginSlot> findSlot (const std::string& slotId) const;
        std::shared_ptr<PluginSlot> getSlot (size_t index) const;
        size_t getNumSlots() const;
        bool isEmpty() const;
        void clear();

        void markChanged();
        std::int64_t getChangeCounter() const;

        void setBypassed (bool shouldBeBypassed);
        bool isBypassed() const;

        /** Gives the chain and every slot in it their owner's id, so slots
            never keep an owner that a stored or copied tree named. */
        void setParentChannelId (const std::string& channelId);

        std::shared_ptr<InsertChain> clone() const;

        juce::ValueTree toValueTree() const;
        static std::shared_ptr<InsertChain> fromValueTree (const juce::ValueTree& tree);

        std::string id;
        std::vector<std::shared_ptr<PluginSlot>> slots;
        // Written on the message thread while the audio thread reads it.
        std::atomic<bool> chainBypassed{ false };
        std::atomic<std::int64_t> changeCounter{ 0 };
        std::string parentChannelId;
        ChainType chainType = PreFader;
    };
} // namespace Okari
