/*
 * Passes perform, undo and size requests on to the command it owns. The first two run inside the
 * dispatcher's followOnce() while the dispatcher exists, and directly otherwise.
 */
#include "commands/DispatchedCommand.h"

#include "commands/CommandDispatcher.h"

namespace Okari
{
    DispatchedCommand::DispatchedCommand (std::unique_ptr<UICommand> wrapped, CommandDispatcher& owner)
        : command (std::move (wrapped))
        , dispatcher (&owner)
    {
    }

    DispatchedCommand::~DispatchedCommand() = default;

    bool DispatchedCommand::perform()
    {
        // The weak reference reads null once the dispatcher is destroyed, which can happen while
        // the undo history still holds this action.
        if (auto* owner = dispatcher.get())
            return owner->followOnce ([this]
                                      { return command->perform(); },
                                      command->copiesPluginStates());

        return command->perform();
    }

    bool DispatchedCommand::undo()
    {
        if (auto* owner = dispatcher.get())
            return owner->followOnce ([this]
                                      { return command->undo(); },
                                      command->copiesPluginStates());

        return command->undo();
    }

    int DispatchedCommand::getSizeInUnits()
    {
        return command->getSizeInUnits();
    }
} // namespace Okari
