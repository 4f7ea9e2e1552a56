#pragma once

#include "model/LiveSetting.h"

#include <cstdint>
#include <string>

namespace Okari
{
    /** Kinds of route source, as stored in "sourceType". */
    enum SourceType : std::int32_t
    {
        HardwareInput = 0,
        DawReturn = 1,
        MixerMainBus = 2
    };

    /** Kinds of route destination, as stored in "destinationType". */
    enum DestinationType : std::int32_t
    {
        MixerChannel = 0,
        DawSend = 1,
        HardwareOutput = 2
    };

    /** One route from a source channel to a destination channel. Gain and
        switch are read by the audio thread while the user edits them; their
        writes advance the count of live changes, so a block can tell with one
        load that no route's level moved. */
    struct RoutingConnection
    {
        RoutingConnection() = default;
        RoutingConnection (const RoutingConnection& other);
        RoutingConnection& operator= (const RoutingConnection& other);

        /** Both ids given and both channel indexes non-negative. */
        bool isValid() const;

        std::int32_t sourceType = HardwareInput;
        std::string sourceId;
        std::int32_t sourceChannelIndex = 0;
        std::int32_t destinationType = HardwareOutput;
        std::string destinationId;
        std::int32_t destinationChannelIndex = 0;
        LiveSetting<float> gainDb{ 0.0f };
        LiveSetting<bool> enabled{ true };
    };

    /** Hardware inputs and mixer buses may feed every destination kind; DAW
        returns may not feed DAW sends; unknown sources feed nothing. */
    bool isTypeCompatible (std::int32_t sourceType, std::int32_t destinationType);

    // Text forms of the types in the session file.
    std::string sourceTypeToString (std::int32_t sourceType);
    std::int32_t sourceTypeFromString (const std::string& text);
    std::string destinationTypeToString (std::int32_t destinationType);
    std::int32_t destinationTypeFromString (const std::string& text);

    /** Endpoint id of a hardware output: "hw_out_<index>". */
    std::string makeHwOutId (int index);
} // namespace Okari

using Okari::RoutingConnection;
