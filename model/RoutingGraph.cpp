#include "model/RoutingGraph.h"

namespace Okari
{
    void RoutingGraph::addNode (const RoutingNode& node)
    {
        nodes[node.id] = node;
    }

    namespace
    {
        // The length prefix keeps ("ab", "c") and ("a", "bc") apart.
        std::string edgeKey (const std::string& source, const std::string& destination)
        {
            return std::to_string (source.size()) + ':' + source + destination;
        }
    } // namespace

    bool RoutingGraph::hasEdge (const std::string& source, const std::string& destination) const
    {
        for (; indexedEdges < edges.size(); ++indexedEdges)
            edgeKeys.insert (edgeKey (edges[indexedEdges].source, edges[indexedEdges].destination));

        return edgeKeys.count (edgeKey (source, destination)) != 0;
    }

    bool RoutingGraph::addEdge (const std::string& source, const std::string& destination, float gainDb)
    {
        return addEdge (RoutingEdge{ source, destination, gainDb, true });
    }

    bool RoutingGraph::addEdge (const RoutingEdge& edge)
    {
        if (hasEdge (edge.source, edge.destination))
            return false;

        edges.push_back (edge);
        return true;
    }

    bool hasRoutingCycle (const RoutingGraph& graph)
    {
        std::unordered_map<std::string, std::vector<std::string>> adjacency;

        for (auto const& edge : graph.edges)
            adjacency[edge.source].push_back (edge.destination);

        enum Colour
        {
            unvisited = 0,
            onPath = 1,
            finished = 2
        };

        std::unordered_map<std::string, int> colours;

        struct Frame
        {
            const std::string* id;
            const std::vector<std::string>* children;
            size_t nextChild;
        };

        std::vector<Frame> stack;

        auto push = [&] (const std::string& id)
        {
            colours[id] = onPath;
            auto const found = adjacency.find (id);
            stack.push_back ({ &id, found != adjacency.end() ? &found->second : nullptr, 0 });
        };

        for (auto const& entry : graph.nodes)
        {
            if (colours[entry.first] != unvisited)
                continue;

            push (entry.first);

            while (! stack.empty())
            {
                auto& top = stack.back();

                if (top.children == nullptr || top.nextChild >= top.children->size())
                {
                    colours[*top.id] = finished;
                    stack.pop_back();
                    continue;
                }

                auto const& child = (*top.children)[top.nextChild++];
                auto const colour = colours[child];

                if (colour == onPath)
                    return true;

                if (colour == unvisited)
                    push (child);
            }
        }

        return false;
    }
} // namespace Okari
