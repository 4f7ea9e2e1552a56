#pragma once

#include "commands/CommandDispatcher.h"
#include "commands/SessionSyncManager.h"

#include <atomic>
#include <functional>

namespace Okari
{
    /** What the application's dispatcher hooks reach. Every entry may be
        empty: the bridge's entries while there is no UI bridge, the engine's
        while there is no engine. */
    struct CommandHookTargets
    {
        /** The engine's device state: 0 idle, 1 opening, 2 running, 3 paused, 4 error. */
        std::atomic<int>* deviceState = nullptr;
        std::function<void()> waitForAudioCallbackToComplete;

        SessionSyncManager* syncManager = nullptr;

        std::function<void()> markSessionModified;
        std::function<void()> captureAllPluginStates;
        std::function<void()> recreateSessionPlugins;
        std::function<void()> onSessionStructureChanged;
    };

    /** Installs the application's hooks on the dispatcher: the modified mark
        after every command, the plug-in state capture before every rebuild,
        and around every structural change a pause of a running device, the
        session sync, the plug-in recreation and the views' refresh. */
    void installCommandHooks (CommandDispatcher& dispatcher, CommandHookTargets targets);

    /** What the engine's two rebuild hooks reach. */
    struct EngineRebuildHookTargets
    {
        std::function<void()> onEngineEvent;
        std::function<void()> closeEditorsOfInactivePlugins;
        std::function<void()> onPluginWindowsCleaned;
    };

    /** Fills the engine's before- and after-rebuild hooks. */
    void installEngineRebuildHooks (std::function<void()>& beforeRebuild, std::function<void()>& afterRebuild,
                                    EngineRebuildHookTargets targets);
} // namespace Okari
