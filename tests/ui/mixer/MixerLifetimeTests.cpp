// The mixer page on a running engine: structural edits, undone and redone a
// thousand times, while every strip meters the simulated interface. Run in
// the AddressSanitizer build, this is what shows that no strip, tab or meter
// outlives what it points to.

#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/CreateRouteCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/SessionSyncManager.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/SessionIdentifiers.h"
#include "support/GuiTestSupport.h"
#include "support/RouteFixtures.h"
#include "support/RunningDeviceFixture.h"
#include "support/TestWindow.h"
#include "tests/ui/mixer/MixerTestSupport.h"
#include "ui/controls/MeterBridge.h"
#include "ui/mixer/MixerView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace MixerLifetimeTests
{
    namespace IDs = Okari::IDs;

    /** The console as the shell wires it, on the simulated interface with a
        sine on input 1 routed to the first channel of each mixer, the meter
        bridge ticking, and the mixer view in a window with the main
        component's refresh hooks. */
    class MixerLifetime : public OkariTest::RunningDeviceFixture
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            writeSettings (std::string (realTimeSettings) + "input1 = sine:997:0.5\ninput2 = sine:440:0.25\n");

            auto initial = MixerTest::makeSession (8);
            OkariTest::addRoute (initial, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, "chV", 0);
            OkariTest::addRoute (initial, Okari::HardwareInput, "hw_in_1", 0, Okari::MixerChannel, "chC", 0);
            ASSERT_TRUE (engine.initialize (initial));
            session = engine.getSession();
            tree.buildTreeFromSession (*session);
            dispatcher = std::make_unique<Okari::CommandDispatcher> (&tree, session, &undoManager);
            syncManager = std::make_unique<Okari::SessionSyncManager> (&tree, session, &engine);
            meterBridge = std::make_unique<Okari::MeterBridge> (&engine, session);
            bridge = std::make_unique<Okari::UIBridge> (engine, nullptr, &tree, dispatcher.get(), meterBridge.get(), &undoManager);

            Okari::BridgeHookTargets targets;
            targets.markSessionModified = [this]
            { bridge->markSessionModified(); };
            targets.onSessionStructureChanged = [this]
            {
                if (bridge->onSessionStructureChanged)
                    bridge->onSessionStructureChanged();
            };
            targets.onEngineEvent = [this]
            {
                if (bridge->onEngineEvent)
                    bridge->onEngineEvent();
            };
            targets.onPluginWindowsCleaned = [this]
            {
                if (bridge->onPluginWindowsCleaned)
                    bridge->onPluginWindowsCleaned();
            };
            Okari::installApplicationHooks (*dispatcher, syncManager.get(), &engine, targets);

            ASSERT_TRUE (openDeviceOn (engine));
            engine.updateRuntimeState();

            view = std::make_unique<MixerView> (engine, *bridge);
            view->setSize (1400, 700);

            // What the main component binds.
            bridge->onSessionStructureChanged = [this]
            {
                view->refreshInsertsAndSends();
                view->rebindMeters();
            };
            bridge->onEngineEvent = [this]
            { view->rebindMeters(); };
            bridge->onPluginWindowsCleaned = [this]
            { view->rebindMeters(); };

            view->rebindMeters();
            window = std::make_unique<OkariTest::TestWindow> (*view);
            meterBridge->start();
        }

        void TearDown() override
        {
            if (meterBridge != nullptr)
                meterBridge->stop();

            window.reset();
            view.reset();
            bridge.reset();
            meterBridge.reset();
            dispatcher.reset();
            syncManager.reset();
            engine.shutdown();
            RunningDeviceFixture::TearDown();
        }

        /** Strips of the shown tab, its bus strip included: the only ones on screen. */
        int stripCount() const
        {
            auto* tab = view->getSelectedTabContent();

            if (tab == nullptr || ! tab->isShowing())
                return 0;

            return (int)(tab->getChannelStrips().size() + tab->getAuxStrips().size()) + (tab->getMainBusStrip() != nullptr ? 1 : 0);
        }

        /** The shown tab's first regular strip, when it is the mixer's first channel and fed. */
        float loudestShownLevel() const
        {
            float loudest = -100.0f;

            if (auto* tab = view->getSelectedTabContent())
                for (auto& strip : tab->getChannelStrips())
                    loudest = std::max (loudest, strip->meter.getLeftLevels().peakDb);

            return loudest;
        }

        bool execute (const juce::String& name, std::unique_ptr<Okari::UICommand> command)
        {
            undoManager.beginNewTransaction (name);
            return dispatcher->execute (std::move (command));
        }

        /** One user edit of the structure, chosen at random. */
        void randomEdit (juce::Random& random)
        {
            auto const mixers = tree.getNumMixers();
            auto const m = (size_t)random.nextInt ((int)mixers);
            auto const channels = tree.getNumChannels (m);

            switch (random.nextInt (8))
            {
                case 0:
                case 1:
                    if (channels < 8)
                        execute ("Create Channel", std::make_unique<Okari::CreateChannelCommand> (tree, *session, undoManager, m, "New",
                                                                                                  random.nextInt (2), random.nextInt (3) == 0 ? 1 : 0));
                    break;
                case 2:
                    if (channels > 1)
                        execute ("Delete Channel", Okari::makeDeleteChannelCommand (tree, *session, undoManager, m, (size_t)random.nextInt ((int)channels)));
                    break;
                case 3:
                    if (channels == 0)
                        break;

                    undoManager.beginNewTransaction ("Move Channel");
                    tree.moveChannel (m, (size_t)random.nextInt ((int)channels), (size_t)random.nextInt ((int)channels));
                    break;
                case 4:
                    if (auto* tab = view->getTab (m); tab != nullptr && tab->getChannelStrips().size() > 1)
                    {
                        // A drop as the tab receives it, a selection of two included.
                        auto const& strips = tab->getChannelStrips();
                        auto const dragged = strips[(size_t)random.nextInt ((int)strips.size())]->getChannelIndex();
                        bridge->getSelectionManager().selectOnly (m, dragged, false);

                        if (random.nextBool())
                            bridge->getSelectionManager().addToSelection (m, strips[0]->getChannelIndex(), false);

                        tab->handleChannelDrop (random.nextInt ((int)strips.size() + 1), dragged);
                    }
                    break;
                case 5:
                    if (mixers < 4)
                        execute ("Create Mixer", std::make_unique<Okari::CreateMixerCommand> (tree, *session, undoManager, "Mix"));
                    break;
                case 6:
                    if (mixers > 1)
                        execute ("Delete Mixer", std::make_unique<Okari::DeleteMixerCommand> (tree, *session, undoManager, m));
                    break;
                default:
                    undoManager.beginNewTransaction ("Move Mixer");
                    tree.moveMixer (m, (size_t)random.nextInt ((int)mixers));
                    break;
            }
        }

        /** Every mixer's id followed by its channels' ids, in tree order. */
        std::vector<std::string> structure() const
        {
            std::vector<std::string> result;

            for (size_t m = 0; m < tree.getNumMixers(); ++m)
            {
                auto ids = tree.getMixerTree (m)[IDs::uniqueId].toString().toStdString() + ":";

                for (size_t c = 0; c < tree.getNumChannels (m); ++c)
                    ids += " " + tree.getChannelTree (m, c)[IDs::uniqueId].toString().toStdString();

                result.push_back (ids);
            }

            return result;
        }

        /** The view shows the tree's mixers and channels, and only the shown tab's strips meter. */
        void expectViewFollowsTree()
        {
            OkariTest::pumpMessages (50);
            ASSERT_EQ (view->getNumTabs(), tree.getNumMixers());

            for (size_t i = 0; i < view->getNumTabs(); ++i)
            {
                auto* tab = view->getTab (i);
                EXPECT_EQ (tab->getChannelStrips().size() + tab->getAuxStrips().size(), tree.getNumChannels (i)) << i;
            }

            EXPECT_EQ (meterBridge->getNumListeners(), stripCount());
        }

        /** As the main component does after edits: a valid active mixer. */
        void keepActiveMixerValid (juce::Random& random)
        {
            auto const mixers = tree.getNumMixers();

            if (bridge->getActiveMixerIndex() >= mixers || random.nextInt (5) == 0)
                bridge->setActiveMixerIndex ((size_t)random.nextInt ((int)mixers));
        }

        // Keeps every transaction, so the whole history can be undone to the start.
        juce::UndoManager undoManager{ 100000, 1000000 };
        AudioEngine engine;
        Okari::SessionConfig* session = nullptr;
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::SessionSyncManager> syncManager;
        std::unique_ptr<Okari::CommandDispatcher> dispatcher;
        std::unique_ptr<Okari::MeterBridge> meterBridge;
        std::unique_ptr<Okari::UIBridge> bridge;
        std::unique_ptr<MixerView> view;
        std::unique_ptr<OkariTest::TestWindow> window;
    };

    TEST_F (MixerLifetime, AThousandStructuralUndoAndRedoStepsWhileEveryStripMeters)
    {
        ASSERT_EQ (engine.getDeviceState(), 2);
        ASSERT_TRUE (pumpUntil ([this]
                                { return loudestShownLevel() > -60.0f; }))
            << "the fed channel never metered";

        auto const initialStructure = structure();
        juce::Random random (29);
        int undoRedoSteps = 0;
        int edits = 0;

       #if defined(__SANITIZE_THREAD__)
        // Races show within a few hundred steps; a thousand under ThreadSanitizer
        // take most of the time limit on a loaded machine. Debug and ASan run all.
        constexpr int stepsToRun = 250;
       #else
        constexpr int stepsToRun = 1000;
       #endif

        while (undoRedoSteps < stepsToRun)
        {
            auto const choice = random.nextInt (10);

            if (choice < 4 && undoManager.canUndo())
            {
                ASSERT_TRUE (undoManager.undo());
                ++undoRedoSteps;
            }
            else if (choice < 7 && undoManager.canRedo())
            {
                ASSERT_TRUE (undoManager.redo());
                ++undoRedoSteps;
            }
            else
            {
                randomEdit (random);
                ++edits;
            }

            keepActiveMixerValid (random);

            // Posted rebuilds run, and now and then the meters read their records.
            OkariTest::pumpMessages (1);

            if (undoRedoSteps % 25 == 0)
            {
                auto const ticked = meterBridge->getNumListeners();
                ASSERT_EQ (ticked, stripCount()) << "every shown strip registered, and nothing else";
                OkariTest::pumpMessages (20);
            }

            ASSERT_EQ (engine.getDeviceState(), 2) << "after step " << undoRedoSteps;
        }

        // Everything rebuilt: tabs for the tree's mixers, strips for their channels.
        expectViewFollowsTree();
        EXPECT_GT (edits, 100);

        // Still metering: input 1 routed afresh to the shown mixer's first
        // regular channel (one made when it has none) reaches its strip.
        bridge->setActiveMixerIndex (0);

        auto firstRegular = [this]
        {
            for (size_t c = 0; c < tree.getNumChannels (0); ++c)
                if (tree.getChannelTree (0, c)[IDs::channelKind].toString() != "aux")
                    return (int)c;

            return -1;
        };

        if (firstRegular() < 0)
        {
            ASSERT_TRUE (execute ("Create Channel", std::make_unique<Okari::CreateChannelCommand> (tree, *session, undoManager, 0, "Fed", 0, 0)));
        }

        auto const fed = (size_t)firstRegular();
        auto const fedId = tree.getChannelTree (0, fed)[IDs::uniqueId].toString().toStdString();
        auto const route = OkariTest::makeRoute (Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, fedId, 0);
        ASSERT_TRUE (execute ("Route", Okari::makeCreateRouteCommand (tree, *session, undoManager, route)));
        ASSERT_TRUE (pumpUntil ([this, fed]
                                { return view->getTab (0) != nullptr && view->getTab (0)->findStripForChannel (fed) != nullptr
                                         && view->getTab (0)->findStripForChannel (fed)->meter.getLeftLevels().peakDb > -60.0f; }));

        // The whole history undone gives back the session it started from,
        // and redone the one it reached, old moves included.
        auto const reachedStructure = structure();
        int undone = 0;

        while (undoManager.canUndo())
        {
            auto const name = undoManager.getUndoDescription();
            ASSERT_TRUE (undoManager.undo()) << "undo " << undone;
            ASSERT_TRUE (undoManager.canRedo()) << "undoing \"" << name << "\" failed, " << undone << " steps back";
            keepActiveMixerValid (random);
            OkariTest::pumpMessages (1);
            ++undone;
        }

        EXPECT_EQ (structure(), initialStructure);
        expectViewFollowsTree();

        for (int i = 0; i < undone; ++i)
        {
            ASSERT_TRUE (undoManager.redo()) << "redo " << i;
            keepActiveMixerValid (random);
            OkariTest::pumpMessages (1);
        }

        EXPECT_EQ (structure(), reachedStructure);
        expectViewFollowsTree();
    }
} // namespace MixerLifetimeTests
