#pragma once

#include "model/RoutingConnection.h"

#include <cstdint>
#include <string>

namespace Okari
{
    /** Whether a proposed route may be made, and if not, why. */
    struct ConnectionCheck
    {
        bool valid = false;
        std::string error;
    };

    /** The checks shared by the routing matrix and the session validator, in
        order: both ids given, compatible types, no mixer bus feeding a channel
        of its own mixer. Neither existence nor duplicates are checked here. */
    ConnectionCheck validateConnection (std::int32_t sourceType, const std::string& sourceId,
                                        std::int32_t destinationType, const std::string& destinationId,
                                        const std::string& sourceMixerKey, const std::string& destinationMixerKey);

    /** The refusal message for a pair of types that isTypeCompatible refuses. */
    std::string checkTypeCompatibility (std::int32_t sourceType, std::int32_t destinationType);

    std::string sourceTypeName (std::int32_t sourceType);
    std::string destinationTypeName (std::int32_t destinationType);

    bool isSameMixerFeedback (std::int32_t sourceType, const std::string& sourceMixerKey,
                              std::int32_t destinationType, const std::string& destinationMixerKey);
} // namespace Okari
