#include "commands/CommandHooks.h"

#include <memory>

namespace Okari
{
    namespace
    {
        constexpr int deviceRunning = 2;
        constexpr int devicePaused = 3;

        /** One pause spans the rebuild of the records and the engine's
            runtime-state rebuild; whoever began it, the structure hook ends it. */
        struct StructuralPause
        {
            void beginIfRunning()
            {
                if (targets.deviceState == nullptr || paused)
                    return;

                auto expected = deviceRunning;

                if (targets.deviceState->compare_exchange_strong (expected, devicePaused))
                {
                    paused = true;

                    if (targets.waitForAudioCallbackToComplete)
                        targets.waitForAudioCallbackToComplete();
                }
            }

            void end()
            {
                if (paused)
                {
                    paused = false;
                    targets.deviceState->store (deviceRunning);
                }
            }

            CommandHookTargets targets;
            bool paused = false;
        };
    } // namespace

    void installCommandHooks (CommandDispatcher& dispatcher, CommandHookTargets targets)
    {
        auto pause = std::make_shared<StructuralPause>();
        pause->targets = std::move (targets);

        dispatcher.onCommandExecuted = [pause]
        {
            if (pause->targets.markSessionModified)
                pause->targets.markSessionModified();
        };

        dispatcher.onBeforeModelRebuild = [pause]
        {
            if (pause->targets.captureAllPluginStates)
                pause->targets.captureAllPluginStates();
        };

        dispatcher.onBeforeStructuralRebuild = [pause]
        {
            // Without a sync manager nothing rebuilds the engine afterwards,
            // so there is nothing to pause for.
            if (pause->targets.syncManager != nullptr)
                pause->beginIfRunning();
        };

        dispatcher.onStructureChanged = [pause]
        {
            auto& t = pause->targets;

            if (t.syncManager == nullptr)
                return;

            pause->beginIfRunning();
            t.syncManager->syncNow();

            if (t.recreateSessionPlugins)
                t.recreateSessionPlugins();

            if (t.onSessionStructureChanged)
                t.onSessionStructureChanged();

            pause->end();
        };
    }

    void installEngineRebuildHooks (std::function<void()>& beforeRebuild, std::function<void()>& afterRebuild,
                                    EngineRebuildHookTargets targets)
    {
        beforeRebuild = [onEngineEvent = targets.onEngineEvent]
        {
            if (onEngineEvent)
                onEngineEvent();
        };

        afterRebuild = [closeEditors = targets.closeEditorsOfInactivePlugins, cleaned = targets.onPluginWindowsCleaned]
        {
            if (closeEditors)
                closeEditors();

            if (cleaned)
                cleaned();
        };
    }
} // namespace Okari
