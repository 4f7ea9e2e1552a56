#pragma once

#include "model/SessionConfig.h"

#include <string>

namespace OkariTest
{
    /** An enabled route between two endpoints. */
    inline Okari::RoutingConnection makeRoute (int sourceType, const std::string& sourceId, int sourceChannel,
                                               int destinationType, const std::string& destinationId, int destinationChannel,
                                               float gainDb = 0.0f)
    {
        Okari::RoutingConnection connection;
        connection.sourceType = sourceType;
        connection.sourceId = sourceId;
        connection.sourceChannelIndex = sourceChannel;
        connection.destinationType = destinationType;
        connection.destinationId = destinationId;
        connection.destinationChannelIndex = destinationChannel;
        connection.gainDb = gainDb;
        return connection;
    }

    /** Appends a route (enabled, 0 dB) to the session and returns it, so a test
        can change its gain or switch it off. */
    inline Okari::RoutingConnection& addRoute (Okari::SessionConfig& session, int sourceType, const std::string& sourceId,
                                               int sourceChannel, int destinationType, const std::string& destinationId,
                                               int destinationChannel)
    {
        session.routing.connections.push_back (makeRoute (sourceType, sourceId, sourceChannel, destinationType, destinationId, destinationChannel));
        return session.routing.connections.back();
    }
} // namespace OkariTest
