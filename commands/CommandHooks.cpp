#include "commands/CommandHooks.h"

#include "engine/AudioEngine.h"

#include <memory>

namespace Okari
{
    namespace
    {
        /** One pause spans the rebuild of the records and the engine's
            runtime-state rebuild: records the audio thread walks may be
            dropped or their lists resized by the first. Whoever begins it,
            the structure hook ends it. */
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

        dispatcher.onBeforeStructuralRebuild = [pause]
        {
            // Without a sync manager nothing rebuilds the engine afterwards,
            // so there is nothing to pause for.
            if (pause->syncManager != nullptr)
                pause->beginIfRunning();
        };

        dispatcher.onStructureChanged = [pause]
        {
            if (pause->syncManager == nullptr)
                return;

            pause->beginIfRunning();
            pause->syncManager->syncNow();
            callIfSet (pause->bridge.recreateSessionPlugins);
            callIfSet (pause->bridge.onSessionStructureChanged);
            pause->end();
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
