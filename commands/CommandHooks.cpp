#include "commands/CommandHooks.h"

#include "engine/AudioEngine.h"
#include "plugins/InsertChainProcessor.h"

#include <memory>

namespace Okari
{
    namespace
    {
        /** A structural edit hands the engine its new state while blocks run
            (the engine prepares it beside the state in use); a pause is kept
            only around bringing up plug-ins into slots the callback already
            runs. The structure hook begins and ends it. */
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

        /** Whether a slot of the session holds a plug-in its running processor
            has no instance for: the plug-ins' recreation then sets instances
            into lists the callback reads. */
        bool pluginsWaitToComeUp (AudioEngine& engine)
        {
            auto* const session = engine.getSession();

            if (session == nullptr)
                return false;

            auto waiting = [] (const std::shared_ptr<InsertChain>& chain, InsertChainProcessor* processor)
            {
                if (chain == nullptr)
                    return false;

                for (std::size_t i = 0; i < chain->getNumSlots(); ++i)
                {
                    auto const slot = chain->getSlot (i);

                    if (slot == nullptr || ! slot->hasPlugin())
                        continue;

                    auto* const state = processor != nullptr ? processor->getSlot (i) : nullptr;

                    if (state == nullptr || state->instance == nullptr)
                        return true;
                }

                return false;
            };

            for (std::size_t m = 0; m < session->mixers.size(); ++m)
            {
                auto const& mixer = session->mixers[m];

                if (mixer == nullptr)
                    continue;

                if (waiting (mixer->mainBusPreChain, engine.getMainBusPreChain (m))
                    || waiting (mixer->mainBusPostChain, engine.getMainBusPostChain (m)))
                    return true;

                for (std::size_t c = 0; c < mixer->channels.size(); ++c)
                {
                    auto const& channel = mixer->channels[c];

                    if (channel != nullptr
                        && (waiting (channel->preFaderInserts, engine.getChannelPreFaderChain (m, c))
                            || waiting (channel->postFaderInserts, engine.getChannelPostFaderChain (m, c))))
                        return true;
                }
            }

            return false;
        }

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

        dispatcher.onStructureChanged = [pause]
        {
            if (pause->syncManager == nullptr)
                return;

            // The engine takes its new state in while blocks run; the views
            // and plug-in windows follow once it has.
            pause->syncManager->syncNow();

            if (pause->bridge.recreateSessionPlugins && pause->engine != nullptr && pluginsWaitToComeUp (*pause->engine))
                pause->beginIfRunning();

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
