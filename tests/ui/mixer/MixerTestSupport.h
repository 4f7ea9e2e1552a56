#pragma once

#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/CreateRouteCommand.h"
#include "commands/SessionSyncManager.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "support/GuiTestSupport.h"
#include "support/RouteFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace MixerTest
{
    namespace IDs = Okari::IDs;

    inline std::shared_ptr<Okari::ChannelConfig> makeChannel (const std::string& id, const std::string& name, bool stereo,
                                                              bool aux = false)
    {
        return std::make_shared<Okari::ChannelConfig> (id, name, stereo ? Okari::ChannelConfig::Stereo : Okari::ChannelConfig::Mono,
                                                       aux ? Okari::ChannelConfig::Aux : Okari::ChannelConfig::Regular);
    }

    inline std::shared_ptr<Okari::MixerConfig> makeMixer (const std::string& id, const std::string& name,
                                                          std::vector<std::shared_ptr<Okari::ChannelConfig>> channels)
    {
        auto mixer = std::make_shared<Okari::MixerConfig> (id, name);

        for (auto& channel : channels)
        {
            channel->parentMixerId = id;
            mixer->addChannel (channel);
        }

        return mixer;
    }

    /** Mixer "Main" (id "mixMain": mono "Vox" chV, stereo "Keys" chK, aux "Verb" chR, mono "Bass" chB)
        and mixer "Monitor" (id "mixMon": mono "Click" chC); hardware inputs as
        given, four DAW returns; no routes. */
    inline Okari::SessionConfig makeSession (int hardwareInputs = 4, std::vector<std::string> inputNames = {})
    {
        auto session = Okari::createDefaultSession();
        session.hwConfig.configure ("", 48000, 512, hardwareInputs, 2);

        if (! inputNames.empty())
            session.hwConfig.inputChannelNames = std::move (inputNames);

        session.ipcConfig.setChannelCounts (2, 4);
        session.mixers.clear();
        session.routing.clear();
        session.mixers.push_back (makeMixer ("mixMain", "Main",
                                             { makeChannel ("chV", "Vox", false), makeChannel ("chK", "Keys", true),
                                               makeChannel ("chR", "Verb", true, true), makeChannel ("chB", "Bass", false) }));
        session.mixers.push_back (makeMixer ("mixMon", "Monitor", { makeChannel ("chC", "Click", false) }));
        return session;
    }

    /** The console's edit road as the shell wires it: an engine without a
        device, the live tree, the dispatcher and the bridge. */
    struct MixerFixture : ::testing::Test
    {
        ~MixerFixture() override
        {
            bridge.reset();
            dispatcher.reset();
            syncManager.reset();
            engine.shutdown();
        }

        void start (const Okari::SessionConfig& initial = makeSession())
        {
            ASSERT_TRUE (engine.initialize (initial));
            session = engine.getSession();
            tree.buildTreeFromSession (*session);
            dispatcher = std::make_unique<Okari::CommandDispatcher> (&tree, session, &undoManager);
            syncManager = std::make_unique<Okari::SessionSyncManager> (&tree, session, &engine);
            bridge = std::make_unique<Okari::UIBridge> (engine, nullptr, &tree, dispatcher.get(), nullptr, &undoManager);
            Okari::BridgeHookTargets targets;
            targets.markSessionModified = [this]
            { bridge->markSessionModified(); };
            Okari::installApplicationHooks (*dispatcher, syncManager.get(), &engine, targets);
        }

        /** Adds a route in an undo step of its own, as the routing view would. */
        bool addRoute (int sourceType, const std::string& sourceId, const std::string& channelId, int destinationChannel = 0)
        {
            undoManager.beginNewTransaction ("Route");
            auto const route = OkariTest::makeRoute (sourceType, sourceId, 0, Okari::MixerChannel, channelId, destinationChannel);
            return dispatcher->execute (Okari::makeCreateRouteCommand (tree, *session, undoManager, route));
        }

        /** The "Route" nodes as "<source>.<n> -> <destination>.<n>", in child order. */
        std::vector<std::string> treeRoutes() const
        {
            std::vector<std::string> result;

            for (const auto& r : tree.getRoutingTree())
                result.push_back (r[IDs::sourceId].toString().toStdString() + "." + r[IDs::sourceChannelIndex].toString().toStdString()
                                  + " -> " + r[IDs::destinationId].toString().toStdString() + "."
                                  + r[IDs::destinationChannelIndex].toString().toStdString());

            return result;
        }

        juce::String inputSourceOf (size_t mixer, size_t channel) const
        {
            return tree.getChannelTree (mixer, channel)[IDs::inputSourceId].toString();
        }

        int undoSteps() const { return undoManager.getUndoDescriptions().size(); }

        juce::UndoManager undoManager{ 30000, 30 };
        AudioEngine engine;
        Okari::SessionConfig* session = nullptr;
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::SessionSyncManager> syncManager;
        std::unique_ptr<Okari::CommandDispatcher> dispatcher;
        std::unique_ptr<Okari::UIBridge> bridge;
    };
} // namespace MixerTest
