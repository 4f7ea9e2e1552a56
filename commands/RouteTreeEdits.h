#pragma once

#include "model/RoutingConnection.h"
#include "model/SessionTree.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace Okari
{
    /** A "Route" node names a connection when its six endpoint properties
        equal the connection's; gain and switch take no part. */
    bool routeMatches (const juce::ValueTree& route, const RoutingConnection& connection);

    /** The first "Route" child of routing that names the connection, or an invalid tree. */
    juce::ValueTree findMatchingRoute (const juce::ValueTree& routing, const RoutingConnection& connection);

    /** The first "Channel" node, mixers in order, whose "uniqueId" is the
        connection's destination id; invalid unless the route feeds a mixer
        channel. */
    juce::ValueTree findFedChannel (const SessionTree& sessionTree, const RoutingConnection& connection);

    /** Every route into the mixer channel with this unique id, as the
        "Routing" node holds them, in order. */
    std::vector<RoutingConnection> routesInto (const juce::ValueTree& routing, const juce::String& channelId);

    /** Removes every "Route" that goes, last to first, and hands back deep
        copies in removal order. Outside a command each removal makes the
        dispatcher replace the "Routing" node, so the node is looked up again
        for every step. */
    std::vector<juce::ValueTree> removeRoutesWhere (SessionTree& sessionTree, const std::function<bool (const juce::ValueTree&)>& goes);

    /** Appends copies of routes removed by removeRoutesWhere from the last to
        the first, each to the "Routing" node in the tree at that moment, so
        they follow the routes now present in their old relative order. */
    void appendRemovedRoutes (SessionTree& sessionTree, const std::vector<juce::ValueTree>& removedRoutes);
} // namespace Okari
