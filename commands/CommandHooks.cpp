#include "commands/CommandHooks.h"

#include "engine/AudioEngine.h"
#include "model/SessionTree.h"

#include <memory>

namespace Okari
{
    namespace
    {
        /** A structural edit hands the engine its new state while blocks run
            (the engine prepares it beside the state in use, plug-ins
            included); a pause is kept only where the records' own rebuild
            would change in place what the callback reads (a channel's width
            or kind, an existing mixer's aux channels and so its sends).
            Whoever begins it, the structure hook ends it. */
        struct StructuralPause
        {
            void beginIfRunning()
            {
                if (engine == nullptr || paused)
                    return;

                // An open on the device worker prepares what the rebuild changes.
                engine->getDeviceManager().waitUntilNoOperationRuns();
                paused = engine->pauseAudio() == DeviceManager::running;
            }

            void end()
            {
                if (paused)
                {
                    paused = false;
                    engine->resumeAudio (DeviceManager::running);
                }
            }

            AudioEngine* engine = nullptr;
            SessionSyncManager* syncManager = nullptr;
            BridgeHookTargets bridge;
            bool paused = false;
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
        auto pause = std::make_shared<StructuralPause>();
        pause->engine = engine;
        pause->syncManager = syncManager;
        pause->bridge = std::move (bridge);

        dispatcher.onCommandExecuted = [pause]
        { callIfSet (pause->bridge.markSessionModified); };
        dispatcher.onBeforeModelRebuild = [pause]
        { callIfSet (pause->bridge.captureAllPluginStates); };

        auto* const road = &dispatcher;

        dispatcher.onBeforeStructuralRebuild = [pause, road]
        {
            // Without a sync manager nothing rebuilds the engine afterwards,
            // so there is nothing to pause for.
            if (pause->syncManager != nullptr && road->sessionTree != nullptr && road->session != nullptr
                && road->sessionTree->wouldRewriteRecordsInPlace (*road->session))
                pause->beginIfRunning();
        };

        dispatcher.onStructureChanged = [pause]
        {
            if (pause->syncManager == nullptr)
                return;

            // The engine takes its new state in while blocks run; the views
            // and plug-in windows follow once it has. Plug-ins the rebuild
            // could not make are brought up into the running chains, each
            // published in one step.
            pause->syncManager->syncNow();
            callIfSet (pause->bridge.recreateSessionPlugins);
            pause->end();
            callIfSet (pause->bridge.onSessionStructureChanged);
        };

        if (engine != nullptr)
        {
            engine->beforeRebuildHook = [pause]
            { callIfSet (pause->bridge.onEngineEvent); };
            engine->afterRebuildHook = [pause]
            {
                callIfSet (pause->bridge.closeEditorsOfInactivePlugins);
                callIfSet (pause->bridge.onPluginWindowsCleaned);
            };
        }
    }
} // namespace Okari
