#pragma once

#include "commands/UICommand.h"
#include "model/RoutingConnection.h"

#include <memory>

namespace Okari
{
    /** Adds one route to the live tree and points the fed channel's input
        source at the route's source. A route that would let a mixer feed
        itself, directly or through other mixers, is refused. */
    class CreateRouteCommand : public UICommand
    {
    public:
        CreateRouteCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, const RoutingConnection& connectionToAdd);

        bool perform() override;
        bool undo() override;

        void applyInputSource (const juce::String& value);

        RoutingConnection connection;
        juce::String previousInputSource;
        bool inputSourceCaptured = false;
    };

    std::unique_ptr<CreateRouteCommand> makeCreateRouteCommand (SessionTree& tree, SessionConfig& engineSession,
                                                                juce::UndoManager& manager, const RoutingConnection& connection);
} // namespace Okari
