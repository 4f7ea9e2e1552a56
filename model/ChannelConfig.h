#pragma once

#include "model/AuxSend.h"
#include "model/InsertChain.h"
#include "model/LiveSetting.h"
#include "model/MeterState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Okari
{
    /** One channel strip. The fader values are live settings read by the
        audio thread while the user edits; everything else changes on the
        message thread only, as a structural change. */
    struct ChannelConfig
    {
        enum ChannelType : std::int32_t
        {
            Mono = 0,
            Stereo = 1
        };

        enum ChannelKind : std::int32_t
        {
            Regular = 0,
            Aux = 1
        };

        ChannelConfig();
        ChannelConfig (std::string id, std::string name, std::int32_t channelType, std::int32_t channelKind);

        /** A copy under a new id for another (or the same) mixer: chains are
            cloned, sends are not copied and the meter starts silent. */
        std::shared_ptr<ChannelConfig> clone (const std::string& newId, const std::string& newParentMixerId) const;

        /** A new record of this same channel (same id, values, chains and
            send objects) for an edit that changes its width, kind or send
            list: the audio thread may still read this one, so it must not
            change in place. */
        std::shared_ptr<ChannelConfig> successor() const;

        std::shared_ptr<AuxSend> findAuxSend (const std::string& targetAuxId) const;

        /** Adds a silent, enabled, pre-fader send to the aux channel; empty
            when the channel already sends to it. */
        std::shared_ptr<AuxSend> addAuxSend (const std::string& targetAuxId);

        /** addAuxSend without the search, for a caller that knows the
            channel does not send to that aux channel yet. */
        std::shared_ptr<AuxSend> appendAuxSend (const std::string& targetAuxId);
        void clearAuxSends();

        std::string id;
        std::string name{ "Channel" };
        std::string channelColour;
        std::int32_t channelType = Mono;
        std::int32_t channelKind = Regular;
        LiveSetting<float> gainDb{ 0.0f };
        LiveSetting<float> pan{ 0.0f };
        LiveSetting<bool> mute{ false };
        LiveSetting<bool> solo{ false };
        std::string inputSourceId;
        std::int32_t inputChannelIndex = 0;
        std::string parentMixerId;
        MeterState meter;
        std::shared_ptr<InsertChain> preFaderInserts;
        std::shared_ptr<InsertChain> postFaderInserts;
        std::vector<std::shared_ptr<AuxSend>> auxSends;

    private:
        /** A record with this one's plain and live values under that id and
            mixer, with chains of its own, no sends and a silent meter. */
        std::shared_ptr<ChannelConfig> copyOfValues (const std::string& newId, const std::string& newParentMixerId) const;
    };
} // namespace Okari
