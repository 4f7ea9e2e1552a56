#include "app/lifecycle/LifecycleFixture.h"

#include "app/MainWindow.h"
#include "commands/AddPluginCommand.h"
#include "commands/CommandDispatcher.h"
#include "commands/RemovePluginCommand.h"
#include "commands/UIBridge.h"
#include "model/SessionTree.h"
#include "plugins/InsertChainProcessor.h"
#include "plugins/TestPlugins.h"
#include "support/ScriptedMessageBoxes.h"
#include "ui/controls/PluginEditorWindow.h"

namespace PluginEditorLifetimeTests
{
    using namespace OkariTest;

    /** Notes whether something had already happened when a component was deleted. */
    struct DeletionProbe : juce::ComponentListener
    {
        DeletionProbe (juce::Component& component, const bool& flagToRead)
            : flag (flagToRead)
        {
            component.addComponentListener (this);
        }

        void componentBeingDeleted (juce::Component& component) override
        {
            deleted = true;
            flagWhenDeleted = flag;
            component.removeComponentListener (this);
        }

        const bool& flag;
        bool deleted = false;
        bool flagWhenDeleted = false;
    };

    /** An editor that, like a hosted VST3 plug-in's, adds no listener to the
        plug-in (JUCE's generic editor adds and removes one per parameter
        row, which the plug-in's own threads may read meanwhile). */
    struct BareEditor : juce::AudioProcessorEditor
    {
        explicit BareEditor (juce::AudioProcessor& processor)
            : juce::AudioProcessorEditor (processor)
        {
            setSize (320, 200);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    };

    /** The console running the simulated interface with the test gain
        plug-in on the first channel of the first two. */
    class PluginEditorLifetime : public LifecycleFixture
    {
    protected:
        void SetUp() override
        {
            LifecycleFixture::SetUp();
            startWithDevice();
            // The start-up scan ends before the plug-in is put on the known list.
            ASSERT_TRUE (pumpUntil ([&] { return hasLogLine ("[WARNING] Plugin scan was cancelled or failed")
                                                 || logLines().end() != std::find_if (logLines().begin(), logLines().end(), [] (auto& l)
                                                                                      { return l.rfind ("[INFO]    Plugin scan completed", 0) == 0; }); }));
            PluginManager::getInstance().getKnownPluginList().addType (describePlugin (gainPluginBundle()));
        }

        void TearDown() override
        {
            PluginEditorWindow::getOpenWindows().clear();
            LifecycleFixture::TearDown();
        }

        void addGain (size_t channel)
        {
            auto& app = console();
            app.getCommandDispatcher()->beginNewTransaction();
            ASSERT_TRUE (app.getCommandDispatcher()->execute (std::make_unique<Okari::AddPluginCommand> (
                *app.getSessionTree(), *app.getAudioEngine()->getSession(), app.getUndoManager(), 0, channel,
                describePlugin (gainPluginBundle()), true)));
        }

        SlotState* slotOn (size_t channel)
        {
            auto* processor = console().getAudioEngine()->getChannelPreFaderChain (0, channel);
            return processor != nullptr ? processor->getSlot (0) : nullptr;
        }

        juce::AudioPluginInstance* instanceOn (size_t channel)
        {
            auto* slot = slotOn (channel);
            return slot != nullptr ? slot->instance.get() : nullptr;
        }

        /** An editor window for the instance, reading its slot's edit watch
            as the insert slot opens one; JUCE's generic editor unless told. */
        PluginEditorWindow* openEditor (juce::AudioPluginInstance& instance, bool bare = false)
        {
            std::shared_ptr<PluginEditWatch> watch;

            for (size_t channel = 0; channel < 4 && watch == nullptr; ++channel)
                if (auto* slot = slotOn (channel); slot != nullptr && slot->instance.get() == &instance)
                    watch = slot->editWatch;

            EXPECT_NE (watch, nullptr) << "no slot runs the instance";
            std::unique_ptr<juce::AudioProcessorEditor> editor;

            if (bare)
                editor = std::make_unique<BareEditor> (instance);
            else
                editor = std::make_unique<juce::GenericAudioProcessorEditor> (instance);

            return PluginEditorWindow::getOpenWindows().show (std::move (editor), instance.getName(), "Pre[1]", std::move (watch));
        }

        /** The first slider of an editor: the generic editor's for the
            plug-in's first parameter. */
        static juce::Slider* firstSliderIn (juce::Component& component)
        {
            if (auto* slider = dynamic_cast<juce::Slider*> (&component))
                return slider;

            for (auto* child : component.getChildren())
                if (auto* slider = firstSliderIn (*child))
                    return slider;

            return nullptr;
        }

        bool hasWindowFor (const juce::AudioPluginInstance* instance)
        {
            for (auto* window : PluginEditorWindow::getOpenWindows().windows)
                if (window->getPluginInstanceKey() == instance)
                    return true;

            return false;
        }
    };

    // A device switch keeps the plug-ins, so their editors stay open on
    // them; only shutdown, which destroys them, closes the editors first.
    TEST_F (PluginEditorLifetime, ADeviceSwitchKeepsEditorsOpenOnTheirPlugins)
    {
        addGain (0);
        auto* instance = instanceOn (0);
        ASSERT_NE (instance, nullptr);
        auto* window = openEditor (*instance);
        juce::Component::SafePointer<PluginEditorWindow> stillOpen (window);

        auto* engine = console().getAudioEngine();
        auto installed = engine->beforePluginsDestroyedHook;
        ASSERT_TRUE (installed);
        int hookRuns = 0;
        engine->beforePluginsDestroyedHook = [&]
        {
            ++hookRuns;
            installed();
        };

        bool done = false, opened = false;
        engine->openDeviceAsync ("Simulated Interface", 256, [&] (bool success, const juce::String&) { opened = success, done = true; });
        ASSERT_TRUE (pumpUntil ([&] { return done; }));
        EXPECT_TRUE (opened);
        EXPECT_EQ (hookRuns, 0);
        EXPECT_EQ (instanceOn (0), instance);
        EXPECT_TRUE (engine->isPluginInstanceActive (instance));
        EXPECT_NE (stillOpen, nullptr);
        EXPECT_EQ (PluginEditorWindow::getOpenWindows().windows.size(), 1);
        engine->beforePluginsDestroyedHook = installed;
    }

    // A change the user makes in a plug-in's editor is unsaved work, as a
    // command is, however the editor makes it: a drag inside a gesture, or a
    // wheel step, typed value or preset the plug-in's own editor sets
    // without one. The title shows it and a quit asks first; it adds no undo
    // step. An untouched editor beside the plug-in as it plays and moves its
    // read-only meter, a capture of its state and a restart of the interface
    // mark nothing.
    TEST_F (PluginEditorLifetime, AnyChangeTheUserMakesInAnEditorIsUnsavedWorkAndNothingElseIs)
    {
        ReportsLevel meter; // before the plug-in is made
        addGain (0);
        auto& app = console();
        auto* bridge = app.getUIBridge();
        auto* engine = app.getAudioEngine();
        auto* instance = instanceOn (0);
        ASSERT_NE (instance, nullptr);
        ASSERT_EQ (engine->getDeviceState(), DeviceManager::running);
        bridge->clearSessionModified(); // as a save leaves it
        auto* window = openEditor (*instance);
        auto const undoSteps = app.getUndoManager().getUndoDescriptions().size();
        auto& windows = PluginEditorWindow::getOpenWindows();

        auto playsOn = [&]
        {
            auto const reports = gainLevelReports();
            ASSERT_TRUE (pumpUntil ([&] { return gainLevelReports() >= reports + 100; }));
        };

        struct Happening
        {
            const char* what;
            std::function<void()> act;
        };

        std::vector<Happening> const notEdits{
            { "the plug-in plays and moves its meter beside the untouched editor", [&]
              {
                  playsOn();

                  for (int i = 1; i <= 40; ++i)
                  {
                      ASSERT_TRUE (pluginMovesLevel ((float)i / 40.0f));
                      pumpMessages (1);
                  }
              } },
            { "a capture of its state", [&]
              { bridge->captureAllPluginStates(); } },
            { "a restart of the interface", [&]
              {
                  bool done = false, opened = false;
                  engine->openDeviceAsync ("Simulated Interface", 256, [&] (bool success, const juce::String&) { opened = success, done = true; });
                  ASSERT_TRUE (pumpUntil ([&] { return done; }));
                  ASSERT_TRUE (opened);
                  playsOn();
              } },
        };

        for (auto const& happening : notEdits)
        {
            SCOPED_TRACE (happening.what);
            happening.act();
            windows.deliverEdits();
            EXPECT_FALSE (bridge->isSessionModified());
            EXPECT_FALSE (app.getMainWindow()->getName().endsWith (" *"));
        }

        auto* slider = firstSliderIn (*window->getEditor());
        ASSERT_NE (slider, nullptr);
        auto& gain = *instance->getParameters()[0];

        std::vector<Happening> const edits{
            { "a drag in the editor, inside a gesture", [&]
              {
                  auto const middle = (float)slider->getHeight() * 0.5f;
                  drag (*slider, { 4.0f, middle }, { (float)slider->getWidth() * 0.4f, middle });
              } },
            { "a wheel step in the plug-in's own editor, without a gesture", [&]
              { ASSERT_TRUE (editorSetsGain (gain.getValue() > 0.5f ? 0.25f : 0.75f)); } },
        };

        for (auto const& edit : edits)
        {
            SCOPED_TRACE (edit.what);
            bridge->clearSessionModified();
            auto const before = gain.getValue();
            edit.act();
            ASSERT_NE (gain.getValue(), before) << "the edit moved nothing";
            ASSERT_TRUE (pumpUntil ([&] { return bridge->isSessionModified(); }));
            EXPECT_TRUE (app.getMainWindow()->getName().endsWith (" *")) << app.getMainWindow()->getName();
            EXPECT_EQ (app.getUndoManager().getUndoDescriptions().size(), undoSteps);

            ScriptedMessageBoxes boxes;
            boxes.answerNextWith (0); // Cancel
            app.systemRequestedQuit();
            ASSERT_TRUE (pumpUntil ([&] { return boxes.shown.size() == 1u && boxes.numberUnanswered() == 0; }));
            EXPECT_EQ (boxes.shown[0].title, "Save Changes?");
            EXPECT_TRUE (bridge->isSessionModified());
        }
    }

    // A plug-in the undo of its removal brings back, its state loaded, is no
    // edit of the user's: the undo marks the session, its editor does not.
    TEST_F (PluginEditorLifetime, APlugInAnUndoBringsBackIsNoEditOfTheUsers)
    {
        addGain (0);
        auto& app = console();
        auto* bridge = app.getUIBridge();
        ASSERT_NE (instanceOn (0), nullptr);
        ASSERT_TRUE (editorSetsGain (0.8f)); // a state unlike a new plug-in's

        auto const slotId = app.getAudioEngine()->getSession()->mixers[0]->channels[0]->preFaderInserts->slots[0]->slotId;
        app.getCommandDispatcher()->beginNewTransaction();
        ASSERT_TRUE (app.getCommandDispatcher()->execute (std::make_unique<Okari::RemovePluginCommand> (
            *app.getSessionTree(), *app.getAudioEngine()->getSession(), app.getUndoManager(), 0, 0, juce::String (slotId), true)));
        ASSERT_TRUE (pumpUntil ([&] { return instanceOn (0) == nullptr; }));

        ASSERT_TRUE (app.getUndoManager().undo());
        ASSERT_TRUE (pumpUntil ([&] { return instanceOn (0) != nullptr; }));
        auto* restored = instanceOn (0);
        EXPECT_NEAR (restored->getParameters()[0]->getValue(), 0.8f, 1.0e-6f) << "the undo did not bring the plug-in's state back";
        EXPECT_FALSE (slotOn (0)->editWatch->takeEdit()) << "the state the undo loaded counted as the user's edit";

        bridge->clearSessionModified();
        openEditor (*restored);
        pumpMessages (10);
        PluginEditorWindow::getOpenWindows().deliverEdits();
        EXPECT_FALSE (bridge->isSessionModified());
    }

    // Editor windows come and go any number of times while the plug-in
    // reports values and gestures from a thread of its own (as a VST3
    // editor's performEdit may): a window only reads the watch that stays on
    // the plug-in, so no report ever reaches a destroyed listener. The
    // plug-in pauses briefly between reports: a window takes far longer to
    // open or close than the pause, so reports still fall inside both, and
    // the X server the windows wait on keeps the core that a thread reporting
    // without pause would hold.
    TEST_F (PluginEditorLifetime, EditorWindowsComeAndGoSafelyWhileThePlugInReportsFromAThreadOfItsOwn)
    {
        addGain (0);
        auto* instance = instanceOn (0);
        ASSERT_NE (instance, nullptr);
        auto& gain = *instance->getParameters()[0];
        auto& level = *instance->getParameters()[1];
        std::atomic<bool> stop{ false };
        std::atomic<int> reports{ 0 };

        std::thread plugInThread ([&]
                                  {
                                      for (int i = 0; ! stop.load(); ++i)
                                      {
                                          gain.beginChangeGesture();
                                          gain.setValueNotifyingHost ((float)(i % 100) / 100.0f);
                                          gain.endChangeGesture();
                                          level.setValueNotifyingHost ((float)(i % 7) / 7.0f);
                                          ++reports;
                                          std::this_thread::sleep_for (std::chrono::microseconds (200));
                                      } });

        auto& windows = PluginEditorWindow::getOpenWindows();
        constexpr int rounds = 300;

        for (int round = 0; round < rounds; ++round)
        {
            auto* window = openEditor (*instance, true);
            // Each window lives until a whole report fell inside its life
            // (the one under way as it opened may have begun before): a
            // loaded machine may give the plug-in's thread little time, so
            // the window waits for it; the limit only turns a hang into a failure.
            auto const opened = reports.load();
            auto const reported = pumpUntil ([&] { return reports.load() >= opened + 2; }, 60000);
            windows.removeWindow (window);

            if (! reported)
            {
                ADD_FAILURE() << "the plug-in stopped reporting in round " << round;
                break;
            }
        }

        stop = true;
        plugInThread.join();
        EXPECT_EQ (windows.windows.size(), 0);
        EXPECT_TRUE (console().getUIBridge()->isSessionModified()) << "the windows saw none of the plug-in's edits";
    }

    // The windows' tick hands edits on a few times a second: a quit asked for,
    // or an editor closed, right after the drag must not wait for it.
    TEST_F (PluginEditorLifetime, AnEditRightBeforeAQuitOrAClosedEditorIsStillUnsavedWork)
    {
        addGain (0);
        auto& app = console();
        auto* bridge = app.getUIBridge();
        auto* instance = instanceOn (0);
        ASSERT_NE (instance, nullptr);

        auto dragIn = [&] (PluginEditorWindow& window, bool toTheLeft)
        {
            auto* slider = firstSliderIn (*window.getEditor());
            ASSERT_NE (slider, nullptr);
            auto const before = instance->getParameters()[0]->getValue();
            auto const middle = (float)slider->getHeight() * 0.5f;
            auto const right = (float)slider->getWidth() - 4.0f;
            drag (*slider, { toTheLeft ? right : 4.0f, middle }, { toTheLeft ? 4.0f : right, middle });
            ASSERT_NE (instance->getParameters()[0]->getValue(), before) << "the drag moved nothing";
        };

        bridge->clearSessionModified();
        ASSERT_NO_FATAL_FAILURE (dragIn (*openEditor (*instance), true));
        ASSERT_FALSE (bridge->isSessionModified()) << "the tick came first: nothing here tells the quit's own delivery";
        ScriptedMessageBoxes boxes;
        boxes.answerNextWith (0); // Cancel
        app.systemRequestedQuit();
        ASSERT_TRUE (pumpUntil ([&] { return boxes.shown.size() == 1u && boxes.numberUnanswered() == 0; }));
        EXPECT_EQ (boxes.shown[0].title, "Save Changes?");

        bridge->clearSessionModified();
        auto* window = openEditor (*instance);
        ASSERT_NO_FATAL_FAILURE (dragIn (*window, false));
        ASSERT_FALSE (bridge->isSessionModified());
        auto& windows = PluginEditorWindow::getOpenWindows();
        auto const open = windows.windows.size();
        windows.removeWindow (window); // as its close button's callback does
        EXPECT_EQ (windows.windows.size(), open - 1);
        EXPECT_TRUE (bridge->isSessionModified());
    }

    TEST_F (PluginEditorLifetime, ShutdownClosesEditorsBeforeTheEngineReleasesAnything)
    {
        addGain (0);
        auto* instance = instanceOn (0);
        ASSERT_NE (instance, nullptr);
        auto* window = openEditor (*instance);

        auto* engine = console().getAudioEngine();
        auto installed = engine->beforePluginsDestroyedHook;
        bool releaseStarted = false;
        engine->beforePluginsDestroyedHook = [&]
        {
            releaseStarted = true;
            installed();
        };
        DeletionProbe probe (*window, releaseStarted);

        app->shutdown();
        EXPECT_TRUE (probe.deleted);
        EXPECT_FALSE (probe.flagWhenDeleted) << "the editor stayed until the engine released the plug-ins";
        EXPECT_TRUE (releaseStarted);
        EXPECT_EQ (PluginEditorWindow::getOpenWindows().windows.size(), 0);
    }

    TEST_F (PluginEditorLifetime, ARebuildClosesOnlyTheEditorsOfRemovedPlugins)
    {
        addGain (0);
        addGain (1);
        auto* removed = instanceOn (0);
        auto* kept = instanceOn (1);
        ASSERT_NE (removed, nullptr);
        ASSERT_NE (kept, nullptr);
        openEditor (*removed);
        openEditor (*kept);

        auto& app = console();
        int cleaned = 0;
        app.getUIBridge()->onPluginWindowsCleaned = [&] { ++cleaned; };

        // A rebuild that changes nothing keeps both and still reports.
        app.getAudioEngine()->updateRuntimeState();
        EXPECT_EQ (cleaned, 1);
        EXPECT_TRUE (hasWindowFor (removed));
        EXPECT_TRUE (hasWindowFor (kept));

        auto const slotId = app.getAudioEngine()->getSession()->mixers[0]->channels[0]->preFaderInserts->slots[0]->slotId;
        app.getCommandDispatcher()->beginNewTransaction();
        ASSERT_TRUE (app.getCommandDispatcher()->execute (std::make_unique<Okari::RemovePluginCommand> (
            *app.getSessionTree(), *app.getAudioEngine()->getSession(), app.getUndoManager(), 0, 0, juce::String (slotId), true)));

        // The chain is handed over while blocks run, so the audio thread may
        // let the plug-in go before the removal's own rebuild ends (which then
        // closes its editor) or only after it; by the next rebuild at the
        // latest the editor is closed, and the kept plug-in's stays.
        auto* engine = app.getAudioEngine();
        ASSERT_TRUE (pumpUntil ([&] { return ! engine->isPluginInstanceActive (removed); }));
        auto const cleanedBefore = cleaned;
        engine->updateRuntimeState();

        EXPECT_FALSE (hasWindowFor (removed));
        EXPECT_TRUE (hasWindowFor (kept));
        EXPECT_EQ (cleaned, cleanedBefore + 1);
        EXPECT_EQ (app.getAudioEngine()->getDeviceState(), DeviceManager::running);
        app.getUIBridge()->onPluginWindowsCleaned = nullptr;
    }
} // namespace PluginEditorLifetimeTests
