#pragma once

#include "commands/UICommand.h"

#include <memory>

namespace Okari
{
    class CommandDispatcher;

    /** What the undo manager keeps of a command the dispatcher ran. Whoever
        calls undo or redo (the Edit menu, a view, a test), the step runs
        through the dispatcher, which follows the tree's change once at its
        end instead of once per node the step adds or removes. Without the
        dispatcher the command runs on its own. */
    class DispatchedCommand : public juce::UndoableAction
    {
    public:
        DispatchedCommand (std::unique_ptr<UICommand> command, CommandDispatcher& dispatcher);
        ~DispatchedCommand() override;

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override;

    private:
        std::unique_ptr<UICommand> command;
        juce::WeakReference<CommandDispatcher> dispatcher;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DispatchedCommand)
    };
} // namespace Okari
