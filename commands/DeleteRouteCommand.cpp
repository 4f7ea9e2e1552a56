/*
 * Takes one route out of the live routing tree and can put it back where it was. For a route that
 * feeds a mixer channel, the channel's input source is blanked and restored with it. perform()
 * stores the route's copy, its position and the old source for undo().
 */
#include "commands/DeleteRouteCommand.h"

#include "commands/RouteTreeEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    DeleteRouteCommand::DeleteRouteCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, const RoutingConnection& connectionToRemove)
        : UICommand (tree, engineSession, manager)
        , connection (connectionToRemove)
    {
    }

    bool DeleteRouteCommand::perform()
    {
        auto routing = sessionTree.getRoutingTree();

        if (! routing.isValid())
            return false;

        if (connection.destinationType == MixerChannel)
            savedInputSource = captureInputSource();

        auto const route = findMatchingRoute (routing, connection);

        if (! route.isValid())
            return false;

        // Copy and position are taken first, because indexOf() no longer finds the node once it is
        // removed.
        removedRoute = route.createCopy();
        removedIndex = routing.indexOf (route);
        routing.removeChild (route, nullptr);

        if (connection.destinationType == MixerChannel)
            applyInputSource ({});

        return true;
    }

    bool DeleteRouteCommand::undo()
    {
        auto routing = sessionTree.getRoutingTree();

        if (! routing.isValid() || ! removedRoute.isValid())
            return false;

        // With a saved index of 5 and only 3 routes left, the index no longer fits; addChild()
        // appends on -1.
        auto const fits = removedIndex >= 0 && removedIndex <= routing.getNumChildren();
        routing.addChild (removedRoute.createCopy(), fits ? removedIndex : -1, nullptr);

        if (connection.destinationType == MixerChannel)
            applyInputSource (savedInputSource);

        return true;
    }

    juce::String DeleteRouteCommand::captureInputSource() const
    {
        return findFedChannel (sessionTree, connection).getProperty (IDs::inputSourceId, juce::String()).toString();
    }

    void DeleteRouteCommand::applyInputSource (const juce::String& value)
    {
        auto channel = findFedChannel (sessionTree, connection);

        // A channel that has gone is skipped, and the route edit still counts as done.
        if (channel.isValid())
            channel.setProperty (IDs::inputSourceId, value, nullptr);
    }
} // namespace Okari
