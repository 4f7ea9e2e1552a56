#pragma once

#include "commands/UICommand.h"
#include "model/RoutingConnection.h"

namespace Okari
{
    /** Removes one route from the live tree and empties the fed channel's
        input source; undo puts both back. */
    class DeleteRouteCommand : public UICommand
    {
    public:
        DeleteRouteCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, const RoutingConnection& connectionToRemove);

        bool perform() override;
        bool undo() override;

        juce::String captureInputSource() const;
        void applyInputSource (const juce::String& value);

        RoutingConnection connection;
        juce::ValueTree removedRoute;
        int removedIndex = -1;
        juce::String savedInputSource;
    };
} // namespace Okari
