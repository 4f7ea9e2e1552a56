#pragma once

#include "model/LiveSetting.h"

#include <cstdint>
#include <string>

namespace Okari
{
    /** One send from a regular channel to an aux channel of the same mixer.
        Level, switch and tap point are read by the audio thread every block;
        a new send counts as a change of them too, so a channel whose sends
        were replaced compares them again. */
    struct AuxSend
    {
        enum TapPoint : std::int32_t
        {
            PreFader = 0,
            PostFader = 1
        };

        static constexpr float silentLevelDb = -100.0f;

        AuxSend (std::string newSendId, std::string newTargetAuxId)
            : sendId (std::move (newSendId))
            , targetAuxId (std::move (newTargetAuxId))
        {
            LiveSettingChanges::note();
        }

        std::string sendId;
        std::string targetAuxId;
        LiveSetting<float> sendLevel{ silentLevelDb };
        LiveSetting<bool> sendEnabled{ true };
        LiveSetting<std::int32_t> tapPoint{ PreFader };
    };
} // namespace Okari
