#pragma once

#include "model/RoutingConnection.h"

#include <deque>

namespace Okari
{
    /** The session's routes in the order they were added. A deque, so that
        appending never moves the connections the engine points at. */
    struct RoutingConfig
    {
        /** Appends a copy of a valid, type-compatible connection. Duplicates
            and unknown ids are the validator's business. */
        bool addConnection (const RoutingConnection& connection);
        void clear();

        std::deque<RoutingConnection> connections;
    };
} // namespace Okari
