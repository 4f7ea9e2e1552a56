#pragma once

#include "commands/CreateRouteCommand.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "support/EditRoad.h"
#include "support/GuiTestSupport.h"
#include "support/MixerFixtures.h"
#include "support/RouteFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace MixerTest
{
    namespace IDs = Okari::IDs;

    using OkariTest::makeChannel;
    using OkariTest::makeMixer;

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
    struct MixerFixture : ::testing::Test, OkariTest::EditRoad
    {
        void start (const Okari::SessionConfig& initial = makeSession())
        {
            ASSERT_TRUE (engine.initialize (initial));
            wireRoad();
        }

        /** Adds a route in an undo step of its own, as the routing view would. */
        bool addRoute (int sourceType, const std::string& sourceId, const std::string& channelId, int destinationChannel = 0)
        {
            undoManager.beginNewTransaction ("Route");
            auto const route = OkariTest::makeRoute (sourceType, sourceId, 0, Okari::MixerChannel, channelId, destinationChannel);
            return dispatcher->execute (Okari::makeCreateRouteCommand (tree, *session, undoManager, route));
        }

        /** The "Route" nodes as "<source>.<n> -> <destination>.<n>", in child order. */
        std::vector<std::string> treeRoutes() const { return OkariTest::routeTexts (tree); }

        juce::String inputSourceOf (size_t mixer, size_t channel) const
        {
            return tree.getChannelTree (mixer, channel)[IDs::inputSourceId].toString();
        }

        int undoSteps() const { return undoManager.getUndoDescriptions().size(); }
    };
} // namespace MixerTest
