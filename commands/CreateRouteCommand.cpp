/*
 * Adds a connection to the routing tree and, when it ends in a mixer channel, writes the source's
 * id into that channel's input source. perform() makes the checks that can refuse the route before
 * it changes the tree. applyInputSource() serves both directions, with the new source on perform
 * and the remembered one on undo. Undo finds the route again by its connection values, since no
 * node is kept.
 */
#include "commands/CreateRouteCommand.h"

#include "commands/RouteTreeEdits.h"
#include "commands/RoutingCycleCheck.h"
#include "logging/ConsoleLogger.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    CreateRouteCommand::CreateRouteCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, const RoutingConnection& connectionToAdd)
        : UICommand (tree, engineSession, manager)
        , connection (connectionToAdd)
    {
    }

    std::unique_ptr<CreateRouteCommand> makeCreateRouteCommand (SessionTree& tree, SessionConfig& engineSession,
                                                                juce::UndoManager& manager, const RoutingConnection& connection)
    {
        return std::make_unique<CreateRouteCommand> (tree, engineSession, manager, connection);
    }

    bool CreateRouteCommand::perform()
    {
        auto routing = sessionTree.getRoutingTree();

        if (! routing.isValid())
            return false;

        // A saved session with a cycle could never be opened again.
        if (auto const cycle = findRouteCycle (sessionTree, connection); ! cycle.empty())
        {
            ConsoleLogger::getInstance().log (Warning, "CreateRouteCommand: refused, " + cycle);
            return false;
        }

        routing.appendChild (SessionTree::createRouteTree (connection), nullptr);

        if (connection.destinationType == MixerChannel)
            applyInputSource (juce::String (connection.sourceId));

        return true;
    }

    void CreateRouteCommand::applyInputSource (const juce::String& value)
    {
        auto channel = findFedChannel (sessionTree, connection);

        // The route stays in place even when no channel is found; only the input source is left
        // alone.
        if (! channel.isValid())
            return;

        // Captured once, on perform. In undo() the value refers to previousInputSource itself, so
        // a second capture would overwrite it: with old input A and route source B, undo would
        // read B from the channel and write B back instead of A.
        if (! inputSourceCaptured)
        {
            previousInputSource = channel.getProperty (IDs::inputSourceId, juce::String()).toString();
            inputSourceCaptured = true;
        }

        channel.setProperty (IDs::inputSourceId, value, nullptr);
    }

    bool CreateRouteCommand::undo()
    {
        auto routing = sessionTree.getRoutingTree();

        if (! routing.isValid())
            return false;

        auto const route = findMatchingRoute (routing, connection);

        if (! route.isValid())
            return false;

        routing.removeChild (route, nullptr);

        if (connection.destinationType == MixerChannel)
            applyInputSource (previousInputSource);

        return true;
    }
} // namespace Okari
