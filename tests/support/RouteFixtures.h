#pragma once

#include "model/SessionConfig.h"

#include <string>

namespace OkariTest
{
    /** Appends a route (enabled, 0 dB) to the session and returns it, so a test
        can change its gain or switch it off. */
    inline Okari::RoutingConnection& addRoute (Okari::SessionConfig& session, int sourceType, const std::string& sourceId,
                                               int sourceChannel, int destinationType, const std::string& destinationId,
                                               int destinationChannel)
    {
        Okari::RoutingConnection connection;
        connection.sourceType = sourceType;
        connection.sourceId = sourceId;
        connection.sourceChannelIndex = sourceChannel;
        connection.destinationType = destinationType;
        connection.destinationId = destinationId;
        connection.destinationChannelIndex = destinationChannel;
        session.routing.connections.push_back (connection);
        return session.routing.connections.back();
    }
} // namespace OkariTest
