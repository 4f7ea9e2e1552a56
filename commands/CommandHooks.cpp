#include "commands/CommandHooks.h"

#include "engine/AudioEngine.h"

#include <memory>

namespace Okari
{
    namespace
    {
        /** What the hooks reach. A structural edit hands the engine its new
            state while blocks run (the engine prepares it beside the state in
            use: records that change width, kind or sends as new records,
            insert chains and plug-ins as new lists), so no hook pauses the
            device. */
        struct HookTargets
        {
            AudioEngine* engine = nullptr;
            SessionSyncManager* syncManager = nullptr;
            BridgeHookTargets bridge;
        };

        void callIfSet (const std::function<void()>& function)
        {
            if (function)
                function();
        }
    } // namespace

    void installApplicationHooks (CommandDispatcher& dispatcher, SessionSyncManager* syncManager, AudioEngine* engine,
                                  BridgeHookTargets bridge)
    {
        auto targets = std::make_shared<HookTargets>();
        targets->engine = engine;
        targets->syncManager = syncManager;
        targets->bridge = std::move (bridge);

        dispatcher.onCommandExecuted = [targets]
        { callIfSet (targets->bridge.markSessionModified); };
        dispatcher.onBeforeModelRebuild = [targets]
        { callIfSet (targets->bridge.captureAllPluginStates); };
        dispatcher.onBeforePluginStatesCopied = [targets]
        { callIfSet (targets->bridge.captureAllPluginStates); };

        dispatcher.onStructureChanged = [targets]
        {
            if (targets->syncManager == nullptr)
                return;

            // The engine takes its new state in while blocks run; the views
            // and plug-in windows follow once it has. Plug-ins the rebuild
            // could not make are brought up into the running chains, each
            // published in one step.
            targets->syncManager->syncNow();
            callIfSet (targets->bridge.recreateSessionPlugins);
            callIfSet (targets->bridge.onSessionStructureChanged);
        };

        if (engine != nullptr)
        {
            engine->beforeRebuildHook = [targets]
            { callIfSet (targets->bridge.onEngineEvent); };
            engine->afterRebuildHook = [targets]
            {
                callIfSet (targets->bridge.closeEditorsOfInactivePlugins);
                callIfSet (targets->bridge.onPluginWindowsCleaned);
            };
        }
    }
} // namespace Okari
