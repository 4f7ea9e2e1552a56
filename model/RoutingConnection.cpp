#include "model/RoutingConnection.h"

namespace Okari
{
    RoutingConnection::RoutingConnection (const RoutingConnection& other)
        : sourceType (other.sourceType)
        , sourceId (other.sourceId)
        , sourceChannelIndex (other.sourceChannelIndex)
        , destinationType (other.destinationType)
        , destinationId (other.destinationId)
        , destinationChannelIndex (other.destinationChannelIndex)
        , gainDb (other.gainDb.load())
        , enabled (other.enabled.load())
    {
    }

    RoutingConnection& RoutingConnection::operator= (const RoutingConnection& other)
    {
        sourceType = other.sourceType;
        sourceId = other.sourceId;
        sourceChannelIndex = other.sourceChannelIndex;
        destinationType = other.destinationType;
        destinationId = other.destinationId;
        destinationChannelIndex = other.destinationChannelIndex;
        gainDb = other.gainDb.load();
        enabled = other.enabled.load();
        return *this;
    }

    bool RoutingConnection::isValid() const
    {
        return ! sourceId.empty() && ! destinationId.empty()
               && sourceChannelIndex >= 0 && destinationChannelIndex >= 0;
    }

    bool isTypeCompatible (std::int32_t sourceType, std::int32_t destinationType)
    {
        auto const knownDestination = destinationType == MixerChannel || destinationType == DawSend
                                      || destinationType == HardwareOutput;

        switch (sourceType)
        {
            case HardwareInput:
            case MixerMainBus: return knownDestination;
            case DawReturn: return destinationType == MixerChannel || destinationType == HardwareOutput;
            default: return false;
        }
    }

    std::string sourceTypeToString (std::int32_t sourceType)
    {
        switch (sourceType)
        {
            case DawReturn: return "IPCOutput";
            case MixerMainBus: return "MixerMainBus";
            default: return "HardwareInput";
        }
    }

    std::int32_t sourceTypeFromString (const std::string& text)
    {
        if (text == "IPCOutput")
            return DawReturn;

        if (text == "MixerMainBus")
            return MixerMainBus;

        return HardwareInput;
    }

    std::string destinationTypeToString (std::int32_t destinationType)
    {
        switch (destinationType)
        {
            case MixerChannel: return "MixerChannelInput";
            case DawSend: return "IPCInput";
            default: return "HardwareOutput";
        }
    }

    std::int32_t destinationTypeFromString (const std::string& text)
    {
        if (text == "MixerChannelInput")
            return MixerChannel;

        if (text == "IPCInput")
            return DawSend;

        return HardwareOutput;
    }

    std::string makeHwOutId (int index)
    {
        return "hw_out_" + std::to_string (index);
    }
} // namespace Okari
