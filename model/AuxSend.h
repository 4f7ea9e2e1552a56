#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Okari
{
    /** One send from a regular channel to an aux channel of the same mixer.
        Level, switch and tap point are read by the audio thread every block. */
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
        }

        std::string sendId;
        std::string targetAuxId;
        std::atomic<float> sendLevel{ silentLevelDb };
        std::atomic<bool> sendEnabled{ true };
        std::atomic<std::int32_t> tapPoint{ PreFader };
    };
} // namespace Okari
