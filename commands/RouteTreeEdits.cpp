/*
 * Finds, removes, restores and reads the route nodes of the session's routing tree. Matching
 * compares a node with a connection field by field, and a route's destination is traced to a
 * channel node by unique id. Removal hands back copies in the order they were taken out, and
 * restoring expects that same order, since it walks the list backwards. Edits go straight to the
 * tree without an undo manager, so a caller that wants to undo them must keep the returned copies.
 */
#include "commands/RouteTreeEdits.h"

#include "model/SessionIdentifiers.h"

namespace Okari
{
    namespace
    {
        juce::String textOf (const juce::ValueTree& node, const juce::Identifier& property)
        {
            return node.getProperty (property, juce::String()).toString();
        }

        int numberOf (const juce::ValueTree& node, const juce::Identifier& property)
        {
            // A missing property reads as -1, so it can't be mistaken for type or index 0.
            return static_cast<int> (node.getProperty (property, -1));
        }
    } // namespace

    bool routeMatches (const juce::ValueTree& route, const RoutingConnection& connection)
    {
        // The type test comes first, so a node of another type is turned down before its
        // properties are read.
        return route.hasType (IDs::Route)
               && textOf (route, IDs::sourceId) == juce::String (connection.sourceId)
               && textOf (route, IDs::destinationId) == juce::String (connection.destinationId)
               && numberOf (route, IDs::sourceType) == connection.sourceType
               && numberOf (route, IDs::sourceChannelIndex) == connection.sourceChannelIndex
               && numberOf (route, IDs::destinationType) == connection.destinationType
               && numberOf (route, IDs::destinationChannelIndex) == connection.destinationChannelIndex;
    }

    juce::ValueTree findMatchingRoute (const juce::ValueTree& routing, const RoutingConnection& connection)
    {
        for (const auto& route : routing)
            if (routeMatches (route, connection))
                return route;

        return {};
    }

    juce::ValueTree findFedChannel (const SessionTree& sessionTree, const RoutingConnection& connection)
    {
        // Destination ids of other types don't name mixer channels, so they are not searched for.
        if (connection.destinationType != MixerChannel)
            return {};

        auto const wanted = juce::String (connection.destinationId);

        for (const auto& mixer : sessionTree.root)
        {
            if (! mixer.hasType (IDs::Mixer))
                continue;

            for (const auto& channel : mixer)
                if (channel.hasType (IDs::Channel) && textOf (channel, IDs::uniqueId) == wanted)
                    return channel;
        }

        return {};
    }

    std::vector<juce::ValueTree> removeRoutesWhere (SessionTree& sessionTree, const std::function<bool (const juce::ValueTree&)>& goes)
    {
        std::vector<juce::ValueTree> removed;

        // Never more steps than routes, whatever a follow-up puts back.
        for (auto steps = sessionTree.getRoutingTree().getNumChildren(); steps > 0; --steps)
        {
            auto routing = sessionTree.getRoutingTree();
            int found = -1;

            // Searched from the end, so with routes A, B, C, D where B and D go, D is taken first
            // and B second, and the result is [D, B].
            for (int i = routing.getNumChildren(); --i >= 0;)
            {
                auto const route = routing.getChild (i);

                if (route.hasType (IDs::Route) && goes (route))
                {
                    found = i;
                    break;
                }
            }

            // Nothing left that goes, so the remaining steps are not needed.
            if (found < 0)
                break;

            removed.push_back (routing.getChild (found).createCopy());
            routing.removeChild (found, nullptr);
        }

        return removed;
    }

    void appendRemovedRoutes (SessionTree& sessionTree, const std::vector<juce::ValueTree>& removedRoutes)
    {
        // Walking the removal list backwards restores the old order: [D, B] is appended as B, then
        // D, and a tree left with A, C becomes A, C, B, D. Copies are appended so the caller's
        // list stays detached and can be used again.
        for (auto route = removedRoutes.rbegin(); route != removedRoutes.rend(); ++route)
        {
            auto routing = sessionTree.getRoutingTree();

            if (! routing.isValid())
                return;

            routing.appendChild (route->createCopy(), nullptr);
        }
    }

    std::vector<RoutingConnection> routesInto (const juce::ValueTree& routing, const juce::String& channelId)
    {
        std::vector<RoutingConnection> routes;

        for (auto const& node : routing)
        {
            // An empty id is turned down because a route without a destination id also reads as
            // empty and would match.
            if (channelId.isEmpty() || ! node.hasType (IDs::Route) || node[IDs::destinationId].toString() != channelId
                || (int)node.getProperty (IDs::destinationType, -1) != MixerChannel)
                continue;

            RoutingConnection route;
            // Unlike in numberOf, a missing source type or channel index becomes 0 here, the
            // integer value of an empty var.
            route.sourceType = (int)node[IDs::sourceType];
            route.sourceId = node[IDs::sourceId].toString().toStdString();
            route.sourceChannelIndex = (int)node[IDs::sourceChannelIndex];
            route.destinationType = MixerChannel;
            route.destinationId = channelId.toStdString();
            route.destinationChannelIndex = (int)node[IDs::destinationChannelIndex];
            // The tree keeps the gain as a double, the connection as a float. A route without
            // these properties counts as 0 dB and enabled.
            route.gainDb.store ((float)(double)node.getProperty (IDs::gainDb, 0.0));
            route.enabled.store ((bool)node.getProperty (IDs::enabled, true));
            routes.push_back (route);
        }

        return routes;
    }
} // namespace Okari
