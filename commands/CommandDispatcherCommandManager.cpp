// The dispatcher's calls into the application's command manager, kept apart
// so the rest of the commands layer compiles without the GUI module.
#include "commands/CommandDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Okari
{
    void CommandDispatcher::notifyCommandStatus()
    {
        if (commandManager != nullptr)
            commandManager->commandStatusChanged();
    }

    bool CommandDispatcher::invokeCommand (int commandId)
    {
        if (commandManager == nullptr)
            return false;

        return commandManager->invoke (juce::ApplicationCommandTarget::InvocationInfo (commandId), false);
    }
} // namespace Okari
