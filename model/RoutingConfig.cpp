#include "model/RoutingConfig.h"

namespace Okari
{
    bool RoutingConfig::addConnection (const RoutingConnection& connection)
    {
        if (! connection.isValid() || ! isTypeCompatible (connection.sourceType, connection.destinationType))
            return false;

        connections.push_back (connection);
        return true;
    }

    void RoutingConfig::clear()
    {
        connections.clear();
    }
} // namespace Okari
