#pragma once

#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/SessionSyncManager.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "plugins/InsertChainProcessor.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OkariTest
{
    /** The bridge's modified mark after every command, as the shell wires it. */
    inline Okari::BridgeHookTargets markingHooks (Okari::UIBridge& bridge)
    {
        Okari::BridgeHookTargets targets;
        targets.markSessionModified = [&bridge]
        { bridge.markSessionModified(); };
        return targets;
    }

    /** The modified mark plus the plug-in state capture before a rebuild and
        the plug-in recreation after one. */
    inline Okari::BridgeHookTargets pluginHooks (Okari::UIBridge& bridge)
    {
        auto targets = markingHooks (bridge);
        targets.captureAllPluginStates = [&bridge]
        { bridge.captureAllPluginStates(); };
        targets.recreateSessionPlugins = [&bridge]
        { bridge.recreateSessionPlugins(); };
        return targets;
    }

    /** The live tree's "Route" nodes as "<source>.<n> -> <destination>.<n>", in child order. */
    inline std::vector<std::string> routeTexts (const SessionTree& tree)
    {
        namespace IDs = Okari::IDs;
        std::vector<std::string> result;

        for (const auto& r : tree.getRoutingTree())
            result.push_back (r[IDs::sourceId].toString().toStdString() + "." + r[IDs::sourceChannelIndex].toString().toStdString()
                              + " -> " + r[IDs::destinationId].toString().toStdString() + "."
                              + r[IDs::destinationChannelIndex].toString().toStdString());

        return result;
    }

    /** The console's edit road as the shell wires it: an engine (no device
        unless a test opens one), the live tree, the dispatcher, the sync
        manager and the bridge. Usable without gtest, so benchmarks share it. */
    struct EditRoad
    {
        ~EditRoad() { closeRoad(); }

        /** Builds the road on the session the engine was initialised with and
            installs the hooks: the targets hooks gives (none for nullptr),
            then whatever extra sets on top. */
        void wireRoad (Okari::BridgeHookTargets (*hooks) (Okari::UIBridge&) = markingHooks,
                       SessionManager* sessionManager = nullptr,
                       const std::function<void (Okari::BridgeHookTargets&)>& extra = {})
        {
            session = engine.getSession();
            tree.buildTreeFromSession (*session);
            dispatcher = std::make_unique<Okari::CommandDispatcher> (&tree, session, &undoManager);
            syncManager = std::make_unique<Okari::SessionSyncManager> (&tree, session, &engine);
            bridge = std::make_unique<Okari::UIBridge> (engine, sessionManager, &tree, dispatcher.get(), nullptr, &undoManager);

            auto targets = hooks != nullptr ? hooks (*bridge) : Okari::BridgeHookTargets{};

            if (extra)
                extra (targets);

            Okari::installApplicationHooks (*dispatcher, syncManager.get(), &engine, targets);
        }

        /** Runs the command as one undo step, as a user's gesture does. */
        bool execute (std::unique_ptr<Okari::UICommand> command)
        {
            undoManager.beginNewTransaction();
            return dispatcher->execute (std::move (command));
        }

        /** Deletes the road behind the views and stops the engine. */
        void closeRoad()
        {
            bridge.reset();
            dispatcher.reset();
            syncManager.reset();
            engine.shutdown();
        }

        /** The processor of a channel's chain before (pre) or after the fader. */
        InsertChainProcessor* channelChain (size_t mixer, size_t channel, bool pre = true)
        {
            return pre ? engine.getChannelPreFaderChain (mixer, channel) : engine.getChannelPostFaderChain (mixer, channel);
        }

        SlotState* channelSlot (size_t mixer, size_t channel, size_t position, bool pre = true)
        {
            auto* processor = channelChain (mixer, channel, pre);
            return processor != nullptr ? processor->getSlot (position) : nullptr;
        }

        /** The plug-in the engine runs in that slot, or nullptr. */
        juce::AudioPluginInstance* channelInstance (size_t mixer, size_t channel, size_t position, bool pre = true)
        {
            auto* state = channelSlot (mixer, channel, position, pre);
            return state != nullptr ? state->instance.get() : nullptr;
        }

        juce::UndoManager undoManager{ 30000, 30 };
        AudioEngine engine;
        Okari::SessionConfig* session = nullptr;
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::SessionSyncManager> syncManager;
        std::unique_ptr<Okari::CommandDispatcher> dispatcher;
        std::unique_ptr<Okari::UIBridge> bridge;
    };
} // namespace OkariTest
