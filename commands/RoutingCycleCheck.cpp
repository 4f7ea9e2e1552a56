/*
 * Tells whether a new route, or moving channels to another mixer, would make mixers feed each
 * other in a circle. The tree is reduced to a graph with one node per mixer and an edge for each
 * main bus that feeds a channel, pointing to the mixer holding that channel. A proposed route is
 * tested as an extra edge; a channel move is tested by building the graph as if the channels had
 * already moved. The session tree is only read.
 */
#include "commands/RoutingCycleCheck.h"

#include "model/SessionIdentifiers.h"

#include <unordered_map>

namespace Okari
{
    namespace
    {
        std::string propertyText (const juce::ValueTree& node, const juce::Identifier& property)
        {
            return node.getProperty (property, juce::String()).toString().toStdString();
        }

        std::string mixerKey (const juce::ValueTree& mixer, int position)
        {
            auto const id = propertyText (mixer, IDs::uniqueId);
            // A mixer without an id still needs a distinct key, so its position stands in: the
            // first mixer becomes "mixer-0".
            return id.empty() ? "mixer-" + std::to_string (position) : id;
        }
    } // namespace

    namespace
    {
        /** The mixer graph, and the mixer that holds each channel id (the
            first in tree order when an id repeats). */
        RoutingGraph buildGraph (const SessionTree& sessionTree, const juce::StringArray& movedChannelIds, const juce::String& movedToMixerId,
                                 std::unordered_map<std::string, std::string>& ownerOfChannel)
        {
            RoutingGraph graph;
            int position = 0;

            for (const auto& mixer : sessionTree.root)
            {
                if (! mixer.hasType (IDs::Mixer))
                    continue;

                // The position advances for mixers alone, since other children of the root are
                // skipped above.
                auto const key = mixerKey (mixer, position++);
                graph.addNode ({ key, 0, 0, propertyText (mixer, IDs::name) });

                for (const auto& channel : mixer)
                {
                    if (! channel.hasType (IDs::Channel))
                        continue;

                    auto const id = channel.getProperty (IDs::uniqueId, juce::String()).toString();
                    auto const moved = movedToMixerId.isNotEmpty() && movedChannelIds.contains (id);
                    // emplace keeps the first entry when an id repeats. A moved channel is entered
                    // under the target mixer, so routes into it become edges to that mixer in the
                    // loop below.
                    ownerOfChannel.emplace (id.toStdString(), moved ? movedToMixerId.toStdString() : key);
                }
            }

            for (const auto& route : sessionTree.getRoutingTree())
            {
                // Routes from other sources or to other destinations add no edge between mixers. A
                // missing type reads as -1 and is skipped too.
                if (! route.hasType (IDs::Route)
                    || static_cast<int> (route.getProperty (IDs::sourceType, -1)) != MixerMainBus
                    || static_cast<int> (route.getProperty (IDs::destinationType, -1)) != MixerChannel)
                    continue;

                // The owners must be complete by now, as a route may lead to a channel of any
                // mixer. A route to an id that no mixer holds adds no edge.
                auto const owner = ownerOfChannel.find (propertyText (route, IDs::destinationId));

                if (owner != ownerOfChannel.end())
                    graph.addEdge (propertyText (route, IDs::sourceId), owner->second, 0.0f);
            }

            return graph;
        }
    } // namespace

    RoutingGraph buildMixerFeedGraph (const SessionTree& sessionTree, const juce::StringArray& movedChannelIds, const juce::String& movedToMixerId)
    {
        std::unordered_map<std::string, std::string> ownerOfChannel;
        return buildGraph (sessionTree, movedChannelIds, movedToMixerId, ownerOfChannel);
    }

    // Graph and owners are a snapshot: later edits to the tree don't reach them, so a changed tree
    // needs a new index.
    RouteCycleIndex::RouteCycleIndex (const SessionTree& sessionTree)
    {
        graph = buildGraph (sessionTree, {}, {}, ownerOfChannel);
    }

    bool RouteCycleIndex::closesCycle (const RoutingConnection& connection)
    {
        if (connection.sourceType != MixerMainBus || connection.destinationType != MixerChannel)
            return false;

        auto const owner = ownerOfChannel.find (connection.destinationId);

        // A channel no mixer holds feeds nothing further.
        if (owner == ownerOfChannel.end())
            return false;

        // The answer depends only on the two mixers; ids hold no line breaks.
        auto const key = connection.sourceId + "\n" + owner->second;
        // With 4 source mixers and 100 channels in one target mixer, 400 questions need at most 4
        // graph tests, as channels of the same mixer share a key.
        auto const known = answers.find (key);

        if (known != answers.end())
            return known->second;

        // The edge is added to a copy, so a route that was merely asked about doesn't count in
        // later answers. If mixer A already feeds a channel in B, asking for B into a channel of A
        // gives the edges A to B and B to A, which is a cycle.
        auto withRoute = graph;
        withRoute.addEdge (connection.sourceId, owner->second, 0.0f);
        auto const cycle = hasRoutingCycle (withRoute);
        answers.emplace (key, cycle);
        return cycle;
    }

    std::string findRouteCycle (const SessionTree& sessionTree, const RoutingConnection& connection)
    {
        if (connection.sourceType != MixerMainBus || connection.destinationType != MixerChannel)
            return {};

        if (! RouteCycleIndex (sessionTree).closesCycle (connection))
            return {};

        return "the route from the main bus of mixer '" + connection.sourceId + "' into channel '" + connection.destinationId
               + "' would close a routing cycle";
    }

    std::string findChannelMoveCycle (const SessionTree& sessionTree, const juce::StringArray& channelIds, const juce::String& targetMixerId)
    {
        // Say A's bus feeds channel c in mixer B, and C's bus feeds a channel in A. Moving c into
        // C turns the edge A to B into A to C, and together with C to A that closes a cycle.
        if (! hasRoutingCycle (buildMixerFeedGraph (sessionTree, channelIds, targetMixerId)))
            return {};

        return "moving the channels into mixer '" + targetMixerId.toStdString() + "' would close a routing cycle";
    }
} // namespace Okari
