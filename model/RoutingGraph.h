#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Okari
{
    /** A routing endpoint. The graph itself uses only the id; the rest is the
        caller's. */
    struct RoutingNode
    {
        std::string id;
        std::int32_t kind = 0;
        std::int32_t channelCount = 0;
        std::string label;
    };

    struct RoutingEdge
    {
        std::string source;
        std::string destination;
        float gainDb = 0.0f;
        bool enabled = true;
    };

    /** A directed graph of routing endpoints, for duplicate and cycle checks. */
    struct RoutingGraph
    {
        /** Inserts the node, or overwrites the one with the same id. */
        void addNode (const RoutingNode& node);

        bool hasEdge (const std::string& source, const std::string& destination) const;

        /** Appends an enabled edge unless the pair is already there. */
        bool addEdge (const std::string& source, const std::string& destination, float gainDb);
        bool addEdge (const RoutingEdge& edge);

        std::unordered_map<std::string, RoutingNode> nodes;

        /** Edges are only ever appended, here or by a caller. */
        std::vector<RoutingEdge> edges;

    private:
        // Source and destination pairs of edges[0 .. indexedEdges), so the
        // duplicate test costs the same for the ten-thousandth edge as the first.
        mutable std::unordered_set<std::string> edgeKeys;
        mutable std::size_t indexedEdges = 0;
    };

    /** Whether the edges, enabled or not, hold a directed cycle reachable
        from a registered node. Iterative, so long chains cannot exhaust the
        stack. */
    bool hasRoutingCycle (const RoutingGraph& graph);
} // namespace Okari
