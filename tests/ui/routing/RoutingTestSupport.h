#pragma once

#include "commands/CreateRouteCommand.h"
#include "commands/DeleteRouteCommand.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "support/EditRoad.h"
#include "support/GuiTestSupport.h"
#include "support/MixerFixtures.h"
#include "support/RouteFixtures.h"
#include "ui/routing/RoutingMatrixView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace RoutingTest
{
    namespace IDs = Okari::IDs;
    using OkariTest::pixelIs;
    using OkariTest::saveSnapshot;
    using OkariTest::snapshot;

    inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }

    /** Delivers every message posted so far: a marker posted now arrives
        after them. The time-out is only a safety net. */
    inline bool drainMessages()
    {
        auto delivered = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([delivered]
                                         { *delivered = true; });
        auto const deadline = juce::Time::getMillisecondCounter() + 10000;

        while (! *delivered)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }

    using OkariTest::makeChannel;
    using OkariTest::makeMixer;

    /** The position of the endpoint with this key, or -1. */
    inline int indexOfKey (const std::vector<RoutingEndpoint>& endpoints, const juce::String& key)
    {
        for (size_t i = 0; i < endpoints.size(); ++i)
            if (endpoints[i].getKey() == key)
                return (int)i;

        return -1;
    }

    /** A session with the given hardware channel counts, two DAW channels
        each way, no mixers and no routes. */
    inline Okari::SessionConfig makeSession (int hardwareInputs = 2, int hardwareOutputs = 2)
    {
        auto session = Okari::createDefaultSession();
        session.hwConfig.configure ("", 48000, 512, hardwareInputs, hardwareOutputs);
        session.ipcConfig.setChannelCounts (2, 2);
        session.mixers.clear();
        session.routing.clear();
        return session;
    }

    /** The console's edit road as the shell wires it (engine without a
        device, live tree, dispatcher, bridge) and a routing view on it. */
    struct RoutingFixture : ::testing::Test, OkariTest::EditRoad
    {
        ~RoutingFixture() override { view.reset(); }

        /** Starts the engine on the session; the view is made by makeView. */
        void start (const Okari::SessionConfig& initial)
        {
            ASSERT_TRUE (engine.initialize (initial));
            wireRoad();
        }

        RoutingMatrixView& makeView (int width = 900, int height = 600)
        {
            view = std::make_unique<RoutingMatrixView> (engine, bridge.get());
            view->setSize (width, height);

            // Shown, as the main component shows it: a hidden matrix defers
            // its rebuilds until it is shown again.
            view->setVisible (true);
            return *view;
        }

        /** Runs a command in a transaction of its own, as a gesture would. */
        bool execute (std::unique_ptr<Okari::UICommand> command)
        {
            undoManager.beginNewTransaction();
            return dispatcher->execute (std::move (command));
        }

        /** Appends a "Route" node through a command, so session and tree agree. */
        bool addRoute (int sourceType, const std::string& sourceId, int sourceChannel, int destinationType,
                       const std::string& destinationId, int destinationChannel)
        {
            auto const route = OkariTest::makeRoute (sourceType, sourceId, sourceChannel, destinationType, destinationId, destinationChannel);
            return execute (Okari::makeCreateRouteCommand (tree, *session, undoManager, route));
        }

        /** The "Route" nodes as "<source>.<n> -> <destination>.<n>", in child order. */
        std::vector<std::string> treeRoutes() const { return OkariTest::routeTexts (tree); }

        /** The row of the grid whose source has this key, or -1. */
        int rowOf (const juce::String& key) const { return indexOfKey (view->getGrid().sources, key); }

        /** The column of the grid whose destination has this key, or -1. */
        int columnOf (const juce::String& key) const { return indexOfKey (view->getGrid().destinations, key); }

        RoutingMatrixCell* cellOf (const juce::String& sourceKey, const juce::String& destinationKey) const
        {
            return view->getGrid().getCell (rowOf (sourceKey), columnOf (destinationKey));
        }

        std::unique_ptr<RoutingMatrixView> view;
    };
} // namespace RoutingTest

