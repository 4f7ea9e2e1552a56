#pragma once

#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/SessionSyncManager.h"
#include "engine/AudioEngine.h"
#include "logging/AsyncLogger.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "persistence/SessionSerializer.h"
#include "support/EditRoad.h"
#include "support/LogCapture.h"
#include "support/RouteFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CommandTestSupport
{
    namespace IDs = Okari::IDs;

    inline RoutingConnection makeConnection (int sourceType, const std::string& sourceId, int sourceChannel,
                                             int destinationType, const std::string& destinationId, int destinationChannel)
    {
        return OkariTest::makeRoute (sourceType, sourceId, sourceChannel, destinationType, destinationId, destinationChannel);
    }

    struct StopRunningLogger
    {
        StopRunningLogger()
        {
            if (AsyncLogger::getInstance().isRunning())
                AsyncLogger::getInstance().shutdown();
        }
    };

    /** The level logger's lines for the scope, also in a test process where
        an earlier test left the logger running on a file of its own. */
    struct LevelLogCapture : private StopRunningLogger, public OkariTest::LogCapture
    {
    };

    /** A copy without what every perform makes anew (send ids), with the
        routes in a fixed order (undo puts kept routes back after the routes
        then present, so only their set is the same as before) and with the
        children of channels and main buses in a fixed order (the pre-command
        sync rewrites every chain node, which moves it behind the sends). */
    inline juce::ValueTree canonical (const juce::ValueTree& source)
    {
        auto copy = source.createCopy();

        std::function<void (juce::ValueTree)> strip = [&strip] (juce::ValueTree node)
        {
            node.removeProperty (IDs::sendId, nullptr);

            for (auto child : node)
                strip (child);

            if (node.hasType (IDs::Routing) || node.hasType (IDs::Connections) || node.hasType (IDs::Channel) || node.hasType (IDs::MainBus))
            {
                std::vector<juce::ValueTree> children;

                for (const auto& child : node)
                    children.push_back (child);

                std::sort (children.begin(), children.end(), [] (const auto& a, const auto& b)
                           { return a.toXmlString() < b.toXmlString(); });
                node.removeAllChildren (nullptr);

                for (auto& child : children)
                    node.appendChild (child, nullptr);
            }
        };

        strip (copy);
        return copy;
    }

    /** The live tree and the session records, each as comparable text. */
    struct State
    {
        juce::String tree;
        juce::String records;

        bool operator== (const State& other) const { return tree == other.tree && records == other.records; }
        bool operator!= (const State& other) const { return ! (*this == other); }
    };

    inline void PrintTo (const State& state, std::ostream* out)
    {
        *out << "tree:\n"
             << state.tree << "\nrecords:\n"
             << state.records;
    }

    /** The console's edit road as the shell wires it: the engine (without a
        device) and its session, the live tree, the undo manager, the
        dispatcher and the sync manager, with the bridge's side counted. */
    struct CommandFixture : ::testing::Test
    {
        explicit CommandFixture (const Okari::SessionConfig& initial = Okari::createDefaultSession())
            : session (*startEngine (engine, initial).getSession())
        {
            tree.buildTreeFromSession (session);
            tree.rebuildSessionFromTree (session);
            dispatcher = std::make_unique<Okari::CommandDispatcher> (&tree, &session, &undoManager);
            syncManager = std::make_unique<Okari::SessionSyncManager> (&tree, &session, &engine);

            Okari::BridgeHookTargets bridge;
            bridge.markSessionModified = [this]
            { ++modifiedMarks; };
            bridge.onEngineEvent = [this]
            {
                ++engineRebuilds;

                if (engineProbe)
                    engineProbe();
            };
            Okari::installApplicationHooks (*dispatcher, syncManager.get(), &engine, bridge);
        }

        ~CommandFixture() override
        {
            dispatcher.reset();
            syncManager.reset();
        }

        static AudioEngine& startEngine (AudioEngine& engineToStart, const Okari::SessionConfig& initial)
        {
            engineToStart.initialize (initial);
            return engineToStart;
        }

        /** Forgets what the fixture's own setup did. */
        void resetCounts()
        {
            undoManager.clearUndoHistory();
            engineRebuilds = 0;
            modifiedMarks = 0;
        }

        template <typename Command, typename... Args>
        bool run (Args&&... args)
        {
            undoManager.beginNewTransaction();
            return dispatcher->execute (std::make_unique<Command> (tree, session, undoManager, std::forward<Args> (args)...));
        }

        bool execute (std::unique_ptr<Okari::UICommand> command)
        {
            undoManager.beginNewTransaction();
            return dispatcher->execute (std::move (command));
        }

        State state() const
        {
            return { canonical (tree.root).toXmlString(),
                     canonical (Okari::SessionSerializer::toValueTree (session, 0)).toXmlString() };
        }

        /** Undo, redo and undo again must move between exactly the two states. */
        void expectUndoRedoBetween (const State& before, const State& after)
        {
            EXPECT_EQ (state(), after);
            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (state(), before);
            ASSERT_TRUE (undoManager.redo());
            EXPECT_EQ (state(), after);
            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (state(), before);
        }

        /** The session's routes as "<source>.<n> -> <destination>.<n>" in list order. */
        std::vector<std::string> routes() const
        {
            std::vector<std::string> result;

            for (const auto& c : session.routing.connections)
                result.push_back (c.sourceId + "." + std::to_string (c.sourceChannelIndex) + " -> " + c.destinationId + "."
                                  + std::to_string (c.destinationChannelIndex));

            return result;
        }

        /** The same for the "Route" nodes of the live tree's "Routing" node. */
        std::vector<std::string> treeRoutes() const { return OkariTest::routeTexts (tree); }

        juce::UndoManager undoManager{ 30000, 30 };
        AudioEngine engine;
        Okari::SessionConfig& session;
        SessionTree tree{ &undoManager };
        std::atomic<std::int32_t>& deviceState = engine.getDeviceManager().getStateAtomic();
        int engineRebuilds = 0;
        int modifiedMarks = 0;
        std::function<void()> engineProbe; // runs at the start of each engine rebuild
        std::unique_ptr<Okari::SessionSyncManager> syncManager;
        std::unique_ptr<Okari::CommandDispatcher> dispatcher;
    };
} // namespace CommandTestSupport
