#pragma once

#include "commands/CommandDispatcher.h"
#include "commands/SessionSyncManager.h"

#include <functional>

class AudioEngine;

namespace Okari
{
    /** What the application's hooks reach of the UI bridge and the plug-in
        editor windows; every entry is empty while there is no bridge. */
    struct BridgeHookTargets
    {
        std::function<void()> markSessionModified;
        std::function<void()> captureAllPluginStates;
        std::function<void()> recreateSessionPlugins;
        std::function<void()> onSessionStructureChanged;
        std::function<void()> onEngineEvent;
        /** Closes the editor windows whose plug-in the engine no longer runs. */
        std::function<void()> closeEditorsOfInactivePlugins;
        std::function<void()> onPluginWindowsCleaned;
    };

    /** The application's wiring of the edit road: on the dispatcher the
        modified mark after every command, the plug-in state capture before
        every rebuild and before every command step that copies plug-in
        states and, after every structural change, the session sync
        (the engine takes its new state in while blocks run), the plug-in
        recreation and the views' refresh; a running device is paused only
        where the records' rebuild would change in place what the callback
        reads. On the
        engine the two rebuild hooks. The engine may be null (nothing to
        pause or hook), as may the sync manager (then structural changes
        reach no engine). */
    void installApplicationHooks (CommandDispatcher& dispatcher, SessionSyncManager* syncManager, AudioEngine* engine,
                                  BridgeHookTargets bridge);
} // namespace Okari
