#include "model/RoutingRules.h"

namespace Okari
{
    ConnectionCheck validateConnection (std::int32_t sourceType, const std::string& sourceId,
                                        std::int32_t destinationType, const std::string& destinationId,
                                        const std::string& sourceMixerKey, const std::string& destinationMixerKey)
    {
        if (sourceId.empty())
            return { false, "Source ID cannot be empty" };

        if (destinationId.empty())
            return { false, "Destination ID cannot be empty" };

        if (! isTypeCompatible (sourceType, destinationType))
            return { false, checkTypeCompatibility (sourceType, destinationType) };

        if (isSameMixerFeedback (sourceType, sourceMixerKey, destinationType, destinationMixerKey))
            return { false, "Cannot route mixer bus to a channel in the same mixer (would create feedback loop)" };

        return { true, {} };
    }

    std::string checkTypeCompatibility (std::int32_t sourceType, std::int32_t destinationType)
    {
        if (sourceType == DawReturn && destinationType == DawSend)
            return "Cannot route a DAW return directly to a DAW send (inter-DAW routing is not supported)";

        return "Cannot route from " + sourceTypeName (sourceType) + " to " + destinationTypeName (destinationType)
               + " (incompatible types)";
    }

    std::string sourceTypeName (std::int32_t sourceType)
    {
        switch (sourceType)
        {
            case HardwareInput: return "Hardware Input";
            case DawReturn: return "DAW Return";
            case MixerMainBus: return "Mixer Main Bus";
            default: return "Unknown";
        }
    }

    std::string destinationTypeName (std::int32_t destinationType)
    {
        switch (destinationType)
        {
            case MixerChannel: return "Mixer Channel";
            case DawSend: return "DAW Send";
            case HardwareOutput: return "Hardware Output";
            default: return "Unknown";
        }
    }

    bool isSameMixerFeedback (std::int32_t sourceType, const std::string& sourceMixerKey,
                              std::int32_t destinationType, const std::string& destinationMixerKey)
    {
        return sourceType == MixerMainBus && destinationType == MixerChannel
               && ! sourceMixerKey.empty() && sourceMixerKey == destinationMixerKey;
    }
} // namespace Okari
