/*
 * Drives the insert menus and editors of channel strips and of the main bus against an engine that
 * is really running. A plug-in added through the wiring is followed through the tree, the session
 * model, the engine's instance and the strip's rows, and then back again by removal and undo. Tree
 * and session are checked right after an edit, whereas the disappearance of an instance is waited
 * for, because the audio thread first has to take the new list. The fixture opens the road and the
 * device in a fixed order and takes them down in reverse; the editor tests add counters of live
 * fake plug-ins.
 */
#include "plugins/FakePlugin.h"
#include "plugins/TestPlugins.h"
#include "support/AsyncLogCapture.h"
#include "support/EditRoad.h"
#include "support/RunningDeviceFixture.h"
#include "tests/ui/mixer/MixerTestSupport.h"
#include "ui/controls/PluginEditorWindow.h"
#include "ui/controls/PluginSelectorContent.h"
#include "ui/controls/PluginSelectorWindow.h"
#include "ui/mixer/ChainBypassWriter.h"
#include "ui/mixer/ChannelInsertWiring.h"
#include "ui/mixer/ChannelStrip.h"
#include "ui/mixer/MainBusStrip.h"
#include "ui/mixer/SharedScrollManager.h"
#include "ui/shell/NotificationManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace InsertWiringOnDeviceTests
{
    // The insert wiring of a channel strip with the engine running on the
    // simulated interface: the real test plug-ins are loaded through the console's
    // own road, and a plug-in format of the tests supplies instances with an
    // editor (the real test plug-ins have none).

    namespace IDs = Okari::IDs;

    // Makes a FakePlugin with an editor for whatever description it is given. It takes no part in
    // scanning: its one type is put into the known list by hand in readyPlugins().
    class EditorPluginFormat : public juce::AudioPluginFormat
    {
    public:
        // Also used as pluginFormatName in editorPlugin(). JUCE picks the format for a description
        // by comparing the two, so they have to stay equal.
        static constexpr const char* formatName = "Okari Test Editor";

        juce::String getName() const override { return formatName; }
        void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
        // The second half of that choice: the identifier must match the fileOrIdentifier of
        // editorPlugin(), or no instance can be created.
        bool fileMightContainThisPluginType (const juce::String& identifier) override { return identifier == "okari-test-editor"; }
        juce::String getNameOfPluginFromIdentifier (const juce::String& identifier) override { return identifier; }
        bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
        bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
        bool canScanForPlugins() const override { return false; }
        bool isTrivialToScan() const override { return true; }
        juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
        juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
        // JUCE refuses to create an instance synchronously on the message thread when this returns
        // true.
        bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    private:
        // Calls back before returning, with an empty error text for success, and hands the
        // instance over to the callback. The editor is enabled first, while the plug-in is still
        // owned here.
        void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
        {
            auto plugin = std::make_unique<OkariTest::FakePlugin>();
            plugin->editorOptions.enabled = true;
            callback (std::move (plugin), {});
        }
    };

    // Describes the one type of EditorPluginFormat. The name "Fake" is what the editor window
    // titles and the main-bus test expect to find.
    juce::PluginDescription editorPlugin()
    {
        juce::PluginDescription d;
        d.name = "Fake";
        d.pluginFormatName = EditorPluginFormat::formatName;
        d.fileOrIdentifier = "okari-test-editor";
        d.uniqueId = 0x4f6b4544;
        d.category = "Fx";
        d.numInputChannels = d.numOutputChannels = 2;
        return d;
    }

    /** The process's plug-in manager knowing the test plug-ins and the editor format. */
    void readyPlugins()
    {
        // The manager is shared by the whole process while SetUp runs for every test, so a static
        // initialiser does the work once. Running it again would register a second copy of the
        // format.
        static const bool ready = []
        {
            auto& manager = OkariTest::readyPluginManager();
            // The format manager takes ownership of the new object.
            manager.getFormatManager().addFormat (new EditorPluginFormat());
            manager.getKnownPluginList().addType (editorPlugin());
            return true;
        }();
        (void)ready;
    }

    juce::PluginDescription gainPlugin()
    {
        // Called here too, so that the description can be asked for without relying on the
        // fixture's SetUp.
        readyPlugins();
        return OkariTest::describePlugin (OkariTest::gainPluginBundle());
    }

    /** The console's edit road as the shell wires it, with the engine running
        on the simulated interface; mixer "Main" of MixerTest::makeSession. */
    class WiringOnDevice : public OkariTest::RunningDeviceFixture, public OkariTest::EditRoad
    {
    public:
        // The order matters: the plug-ins are known before the engine gets its session, the road
        // is wired to an engine that has one, and the device is opened last. Each ASSERT ends
        // SetUp early if its step fails.
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            readyPlugins();
            ASSERT_TRUE (engine.initialize (MixerTest::makeSession()));
            wireRoad (OkariTest::pluginHooks);

            ASSERT_TRUE (openDevice ("Simulated Interface"));
        }

        // Takes things down from the outside in. Editor windows show plug-in instances, so they
        // close first; the strips were built on the engine and the bridge, so they go before the
        // road is closed and the device fixture ends.
        void TearDown() override
        {
            PluginEditorWindow::getOpenWindows().clear();
            strips.clear();
            closeRoad();
            RunningDeviceFixture::TearDown();
        }

        bool openDevice (const juce::String& name)
        {
            auto const opened = openDeviceOn (engine, name);
            EXPECT_TRUE (opened);
            // Bound after the switch, as the owners do.
            engine.updateRuntimeState();
            // Both are needed: the opening must have succeeded, and the engine must have reached
            // device state 2 after the update.
            return opened && engine.getDeviceState() == 2;
        }

        // Makes a new strip for the channel on each call and keeps it in strips. The returned
        // reference stays good when the vector grows, since the strips are held by pointer, but it
        // dangles after strips.clear().
        ChannelStrip& strip (size_t channel)
        {
            strips.push_back (std::make_unique<ChannelStrip> (engine, *bridge, 0, channel, &scrollManager));
            return *strips.back();
        }

        // The instance the engine holds at a position in a chain of mixer 0. The tests poll it for
        // null after a removal and for non-null after an undo.
        juce::AudioPluginInstance* instanceAt (size_t channel, size_t slot, bool isPre = true)
        {
            return channelInstance (0, channel, slot, isPre);
        }

        // Finds a slot in the tree by its id, because positions shift when a slot before it is
        // removed. An invalid tree means that the chain holds no such slot.
        juce::ValueTree slotNode (size_t channel, const juce::String& slotId, bool isPre = true) const
        {
            for (auto child : ChainBypassWriter::findChainNode (tree.getChannelTree (0, channel), isPre))
                if (child.hasType (IDs::PluginSlot) && child[IDs::slotId].toString() == slotId)
                    return child;

            return {};
        }

        // Reads the id from the session model, for the pre-fader chain alone. A channel without a
        // chain, or a position past its end, gives an empty string.
        juce::String slotIdAt (size_t channel, size_t slot) const
        {
            auto chain = session->mixers[0]->channels[channel]->preFaderInserts;
            return chain != nullptr && slot < chain->slots.size() ? juce::String (chain->slots[slot]->slotId) : juce::String();
        }

        // The value of the first parameter, in JUCE's normalised range from 0 to 1.
        static float gainOf (juce::AudioPluginInstance& instance) { return instance.getParameters()[0]->getValue(); }

        // Each strip is given a pointer to this, so it is declared before strips and therefore
        // destroyed after them.
        SharedScrollManager scrollManager;
        std::vector<std::unique_ptr<ChannelStrip>> strips;
    };

    TEST_F (WiringOnDevice, APlugInChosenInTheSelectorRunsInTheStripsChain)
    {
        auto& keys = strip (1);
        OkariTest::AsyncLogCapture log;
        const auto gain = gainPlugin();
        ASSERT_EQ (gain.name, "Okari Test Gain");

        // The window goes away by itself once a plug-in has been added, hence the SafePointer that
        // the wait below polls.
        juce::Component::SafePointer<PluginSelectorWindow> selector (keys.insertWiring->showSelector (true));
        ASSERT_NE (selector, nullptr);
        auto* content = selector->getContent();
        const auto& listed = content->getFilteredPlugins();
        // Searched by name, as the list also offers the other known plug-ins and its order is not
        // fixed here. The -1 stays if there is no match and fails the assertion that follows.
        int row = -1;

        for (int i = 0; i < listed.size(); ++i)
            if (listed[i].name == gain.name)
                row = i;

        ASSERT_GE (row, 0) << "the known test plug-in is offered";
        content->table.selectRow (row);
        // triggerClick() only posts the click; it is handled when the messages are pumped.
        content->addButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&]
                                { return selector == nullptr; }));

        // One named step, the plug-in running in the engine and shown by the strip.
        EXPECT_EQ (undoManager.getUndoDescription(), "Add Plugin");
        // The size is asserted before slotIdAt (1, 0) and instanceAt (1, 0) are relied on.
        ASSERT_EQ (session->mixers[0]->channels[1]->preFaderInserts->slots.size(), 1u);
        EXPECT_TRUE (slotNode (1, slotIdAt (1, 0)).isValid());
        auto* instance = instanceAt (1, 0);
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->getName(), gain.name);
        EXPECT_EQ (keys.scrollSection->getPreInserts()->getNumRows(), 2) << "the plug-in and the add row";
        EXPECT_TRUE (bridge->isSessionModified());
        EXPECT_TRUE (log.contains ("Pre-fader: Added plugin: Okari Test Gain"));

        // The slot menu's "Open Editor" is offered only for a running instance; the
        // test plug-in has no editor, so none opens.
        EXPECT_EQ (keys.insertWiring->openEditor (true, 0), nullptr);

        // One undo takes it out of the engine again (once the audio thread takes the new list).
        ASSERT_TRUE (undoManager.undo());
        // The session loses the slot within undo() itself; the engine's instance follows later and
        // is waited for.
        EXPECT_TRUE (session->mixers[0]->channels[1]->preFaderInserts->slots.empty());
        EXPECT_TRUE (pumpUntil ([&]
                                { return instanceAt (1, 0) == nullptr; }));
    }

    TEST_F (WiringOnDevice, RemovalKeepsTheRunningStateAndOneUndoBringsThePlugInBackWithIt)
    {
        auto& keys = strip (1);
        ASSERT_TRUE (keys.insertWiring->addPlugin (true, gainPlugin()));
        auto* instance = instanceAt (1, 0);
        ASSERT_NE (instance, nullptr);
        // Taken while the slot exists. After the removal its position says nothing, but the id
        // still finds it in the tree and in the log, and it is the same id after the undo.
        const auto slotId = slotIdAt (1, 0);

        // A change made in the plug-in itself, after it was added.
        instance->getParameters()[0]->setValueNotifyingHost (0.25f);
        ASSERT_FLOAT_EQ (gainOf (*instance), 0.25f);

        OkariTest::AsyncLogCapture log;
        // The removal is measured against this count, since adding the plug-in has already
        // recorded a step.
        const int stepsBefore = undoManager.getUndoDescriptions().size();
        keys.insertWiring->handleSlotMenuResult (true, slotId, ChannelInsertWiring::removeItem);

        EXPECT_EQ (undoManager.getUndoDescription(), "Remove Plugin");
        EXPECT_EQ (undoManager.getUndoDescriptions().size(), stepsBefore + 1);
        EXPECT_FALSE (slotNode (1, slotId).isValid());
        EXPECT_TRUE (session->mixers[0]->channels[1]->preFaderInserts->slots.empty());
        // From here on the old instance pointer must not be used: the engine is free to delete the
        // plug-in.
        EXPECT_TRUE (pumpUntil ([&]
                                { return instanceAt (1, 0) == nullptr; }));
        // Just the add row is left.
        EXPECT_EQ (keys.scrollSection->getPreInserts()->getNumRows(), 1);

        // "RemovePlugin: Captured state for slot <id> (<n> bytes)", n the state's size.
        std::string captured;

        // rfind with position 0 matches at the start of the line alone. The number of bytes is not
        // known yet, so the line is kept and compared in full after the undo.
        for (const auto& line : log.lines())
            if (line.rfind ("RemovePlugin: Captured state for slot " + slotId.toStdString() + " (", 0) == 0)
                captured = line;

        ASSERT_FALSE (captured.empty());
        EXPECT_TRUE (log.contains ("Plugin removed: Okari Test Gain"));

        ASSERT_TRUE (undoManager.undo());
        const auto restoredNode = slotNode (1, slotId);
        ASSERT_TRUE (restoredNode.isValid());
        // The undone node carries the captured state as Base64 text. Its decoded size completes
        // the expected log line, which ties the bytes reported at removal to the bytes that came
        // back.
        juce::MemoryBlock state;
        ASSERT_TRUE (state.fromBase64Encoding (restoredNode[IDs::pluginState].toString()));
        EXPECT_EQ (captured, "RemovePlugin: Captured state for slot " + slotId.toStdString() + " (" + std::to_string (state.getSize()) + " bytes)");

        // The undo restores the node at once, but the instance has to be loaded again, so it is
        // waited for and fetched anew.
        ASSERT_TRUE (pumpUntil ([&]
                                { return instanceAt (1, 0) != nullptr; }));
        auto* restored = instanceAt (1, 0);
        EXPECT_FLOAT_EQ (gainOf (*restored), 0.25f) << "the state taken from the running plug-in";
        // The strip's rows are brought up to date explicitly before they are counted: the plug-in
        // and the add row.
        keys.refreshInsertsAndSends();
        EXPECT_EQ (keys.scrollSection->getPreInserts()->getNumRows(), 2);
    }

    TEST_F (WiringOnDevice, AFailedRemovalTellsTheUserAndChangesNothing)
    {
        auto& keys = strip (1);
        ASSERT_TRUE (keys.insertWiring->addPlugin (true, gainPlugin()));
        const auto slotId = slotIdAt (1, 0);
        auto* instance = instanceAt (1, 0);
        ASSERT_NE (instance, nullptr);

        // A dispatcher without an undo manager performs no command: the removal fails.
        Okari::CommandDispatcher refusing (&tree, session, nullptr);
        // This bridge shares the engine, the tree and the real undo manager with the fixture and
        // differs in its dispatcher. A step recorded in spite of the refusal would thus show up in
        // the count below.
        Okari::UIBridge refusingBridge (engine, nullptr, &tree, &refusing, nullptr, &undoManager);
        // Addresses the same mixer 0 and channel 1 as the strip, so the slot id is valid and the
        // dispatcher is the sole reason for the failure.
        auto wiring = std::make_shared<ChannelInsertWiring> (refusingBridge, nullptr, 0, 1);

        auto& notifications = Okari::NotificationManager::getInstance();
        // The manager is a single shared instance that may hold earlier entries, so one more than
        // before is expected, not exactly one.
        const auto before = notifications.getHistory().size();
        const auto steps = undoManager.getUndoDescriptions().size();
        OkariTest::AsyncLogCapture log;

        wiring->handleSlotMenuResult (true, slotId, ChannelInsertWiring::removeItem);

        const auto history = notifications.getHistory();
        // Guards the calls to back(), which need a non-empty history.
        ASSERT_EQ (history.size(), before + 1);
        EXPECT_EQ ((int)history.back().level, 3);
        EXPECT_EQ (history.back().title, "Remove plugin failed");
        EXPECT_EQ (history.back().message, "Failed to remove plugin from chain.");
        EXPECT_TRUE (log.contains ("Failed to remove plugin"));
        EXPECT_FALSE (log.contains ("Plugin removed: Okari Test Gain"));

        // The tree, the session and the engine keep the plug-in; no step was recorded.
        EXPECT_TRUE (slotNode (1, slotId).isValid());
        EXPECT_EQ (session->mixers[0]->channels[1]->preFaderInserts->slots.size(), 1u);
        // The same pointer as before: the plug-in was kept, not removed and loaded again.
        EXPECT_EQ (instanceAt (1, 0), instance);
        EXPECT_EQ (undoManager.getUndoDescriptions().size(), steps);
        EXPECT_EQ (keys.scrollSection->getPreInserts()->getNumRows(), 2);
    }

    // Each way the engine ends a running instance, on a fresh engine of its own.
    enum class InstanceEnd
    {
        removedAndReclaimed,
        deviceSwitchedThenEngineShutDown,
        engineShutDown
    };

    class EditorOnDevice : public WiringOnDevice,
                           public ::testing::WithParamInterface<InstanceEnd>
    {
    };

    TEST_P (EditorOnDevice, TheEditorWindowClosesBeforeItsInstanceGoes)
    {
        // The counters are static and outlast a single test, so the live count is compared with
        // its value at the start and the other counter is set to zero.
        const int aliveBefore = OkariTest::FakePluginCounters::alive.load();
        OkariTest::FakePluginCounters::destroyedWithEditor = 0;
        auto& keys = strip (1);
        ASSERT_TRUE (keys.insertWiring->addPlugin (true, editorPlugin()));
        const auto slotId = slotIdAt (1, 0);
        auto* instance = instanceAt (1, 0);
        ASSERT_NE (instance, nullptr);
        ASSERT_EQ (OkariTest::FakePluginCounters::alive.load(), aliveBefore + 1);

        // Held by a SafePointer, because each of the endings below must delete the window without
        // the test closing it.
        juce::Component::SafePointer<PluginEditorWindow> window (keys.insertWiring->openEditor (true, 0));
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Fake - Pre[0]");
        EXPECT_EQ (keys.insertWiring->openEditor (true, 0), window.getComponent()) << "the same window, raised";
        EXPECT_EQ (PluginEditorWindow::getOpenWindows().windows.size(), 1);

        switch (GetParam())
        {
            case InstanceEnd::removedAndReclaimed:
                // The engine frees a removed instance once the audio thread has
                // moved past the list that held it, with no further edit.
                ASSERT_TRUE (keys.insertWiring->removePlugin (true, slotId));
                // No direct check is possible here: the instance lives on until the audio thread
                // has let go of the old list, so the count is polled.
                EXPECT_TRUE (pumpUntil ([&]
                                        { return OkariTest::FakePluginCounters::alive.load() == aliveBefore; }));
                break;

            case InstanceEnd::deviceSwitchedThenEngineShutDown:
                // A switch keeps the instance, and its window open on it.
                registerAlias ("Second Interface");
                // Reopening a device must not rebuild the chain; the next three checks look for
                // the same instance, a window still open and an unchanged live count.
                ASSERT_TRUE (openDevice ("Second Interface"));
                EXPECT_EQ (instanceAt (1, 0), instance);
                EXPECT_NE (window, nullptr);
                EXPECT_EQ (OkariTest::FakePluginCounters::alive.load(), aliveBefore + 1);
                // The strips refer to the engine's state, so they go before it is shut down.
                strips.clear();
                engine.shutdown();
                // Checked without pumping: the instance has to be gone by the time shutdown()
                // returns.
                EXPECT_EQ (OkariTest::FakePluginCounters::alive.load(), aliveBefore);
                break;

            case InstanceEnd::engineShutDown:
                strips.clear();
                engine.shutdown();
                EXPECT_EQ (OkariTest::FakePluginCounters::alive.load(), aliveBefore);
                break;
        }

        // A closed window and a freed instance alone would not show which went first. The counter
        // at 0 covers the order: no fake plug-in was destroyed while it still had its editor.
        EXPECT_EQ (window, nullptr);
        EXPECT_EQ (PluginEditorWindow::getOpenWindows().windows.size(), 0);
        EXPECT_EQ (OkariTest::FakePluginCounters::destroyedWithEditor.load(), 0);
    }

    // Every ending gets a fixture of its own, since two of them leave the engine shut down.
    INSTANTIATE_TEST_SUITE_P (EveryPath, EditorOnDevice,
                              ::testing::Values (InstanceEnd::removedAndReclaimed, InstanceEnd::deviceSwitchedThenEngineShutDown,
                                                 InstanceEnd::engineShutDown));

    TEST_F (WiringOnDevice, MainBusPlugInsRunInTheBusChainWithTheirOwnStepsAndKeys)
    {
        // A local, unlike the channel strips, so it is destroyed at the end of the test body and
        // before TearDown closes the road.
        MainBusStrip bus (engine, *bridge, 0);
        // Returns null for a bus without a processor, a position without a slot and a slot without
        // an instance alike, which lets the waits below poll it while the chain is changing.
        const auto busInstance = [this] (size_t slot) -> juce::AudioPluginInstance*
        {
            auto* processor = engine.getMainBusPreChain (0);
            auto* state = processor != nullptr ? processor->getSlot (slot) : nullptr;
            return state != nullptr ? state->instance.get() : nullptr;
        };

        ASSERT_TRUE (bus.addBusPlugin (true, gainPlugin()));
        EXPECT_EQ (undoManager.getUndoDescription(), "Add Main-Bus Plugin");
        ASSERT_NE (busInstance (0), nullptr);
        EXPECT_EQ (busInstance (0)->getName(), "Okari Test Gain");

        ASSERT_TRUE (bus.addBusPlugin (true, editorPlugin()));
        ASSERT_TRUE (pumpUntil ([&]
                                { return busInstance (1) != nullptr; }));
        juce::Component::SafePointer<PluginEditorWindow> window (bus.openBusEditor (true, 1));
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Fake - MixBusPre[1]");

        // The id is read before the removal. Afterwards the editor plug-in moves up from position
        // 1 to 0, and position 0 no longer means the gain plug-in.
        const auto gainSlot = juce::String (session->mixers[0]->mainBusPreChain->slots[0]->slotId);
        bus.handleBusSlotMenuResult (true, gainSlot, ChannelInsertWiring::removeItem);
        EXPECT_EQ (undoManager.getUndoDescription(), "Remove Main-Bus Plugin");
        ASSERT_EQ (session->mixers[0]->mainBusPreChain->slots.size(), 1u);
        // Waits for the complete new order, with "Fake" at 0 and nothing at 1, and not merely for
        // the gain plug-in to be gone.
        EXPECT_TRUE (pumpUntil ([&]
                                { return busInstance (0) != nullptr && busInstance (0)->getName() == "Fake" && busInstance (1) == nullptr; }));

        // The undo has to put the gain plug-in back at its old position, in front of the other one
        // and not behind it.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_TRUE (pumpUntil ([&]
                                { return busInstance (0) != nullptr && busInstance (0)->getName() == "Okari Test Gain"; }));
        EXPECT_NE (window, nullptr) << "the other plug-in's editor stays open";
    }
} // namespace InsertWiringOnDeviceTests
