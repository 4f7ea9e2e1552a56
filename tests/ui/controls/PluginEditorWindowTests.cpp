/*
 * Checks the life of plug-in editor windows: opening one per instance, its title and size limits,
 * and above all that it is gone before its plug-in instance is destroyed. Windows are kept in an
 * OpenWindowList, for most tests the process-wide one, and showForPlugin either adds a window to
 * it or brings back the existing one. A window can go through its close button, through the list,
 * or because an InsertChainProcessor gives up the instance. Static counters in the fake plug-in
 * reveal an instance that died with its editor still open. Because the list is shared, a test has
 * to leave it empty.
 */
#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "plugins/InsertChainProcessor.h"
#include "support/GuiTestSupport.h"
#include "tests/plugins/FakePlugin.h"
#include "ui/controls/PluginEditorWindow.h"

#include <gtest/gtest.h>

namespace PluginEditorWindowTests
{
    using OkariTest::FakePlugin;
    using OkariTest::FakePluginCounters;

    // The caller owns the plug-in. Unless it is handed to a processor, its window must be closed
    // before the returned pointer goes out of scope.
    std::unique_ptr<FakePlugin> pluginWithEditor (int width = 300, int height = 200)
    {
        auto plugin = std::make_unique<FakePlugin>();
        plugin->editorOptions.enabled = true;
        plugin->editorOptions.width = width;
        plugin->editorOptions.height = height;
        return plugin;
    }

    /** A plug-in whose editor commits a value only as it is taken down, as
        a text field that commits on losing the focus does when its window
        closes. */
    struct CommitsOnClosePlugin : FakePlugin
    {
        CommitsOnClosePlugin()
        {
            editorOptions.enabled = true;
        }

        struct Editor : juce::GenericAudioProcessorEditor
        {
            Editor (CommitsOnClosePlugin& p)
                : juce::GenericAudioProcessorEditor (p)
                , plugin (p)
            {
            }

            // The destructor body runs before the base classes are taken down, so the value
            // changes while the editor is still closing. The plug-in is held by reference and has
            // to outlive the editor.
            ~Editor() override { plugin.amount.setValueNotifyingHost (0.75f); }

            CommitsOnClosePlugin& plugin;
        };

        // The caller takes ownership of the new editor, as is usual for createEditor in JUCE.
        juce::AudioProcessorEditor* createEditor() override { return new Editor (*this); }

        // Starts at 0.25, so a later 0.75 can only come from the editor's destructor.
        OkariTest::FakeParameter& amount = addFakeParameter ("amount", 0.25f);
    };

    struct EditorWindowTest : public ::testing::Test
    {
        // Runs after the locals of the test body are gone. A test whose plug-in is a local in no
        // chain therefore closes its window itself; this only keeps leftovers and posted messages
        // from reaching the next test.
        void TearDown() override
        {
            list.clear();
            OkariTest::pumpMessages (10);
        }

        // A reference to the process-wide list, not a copy, so windows and callbacks set through
        // it outlast a single test.
        PluginEditorWindow::OpenWindowList& list = PluginEditorWindow::getOpenWindows();
    };

    TEST_F (EditorWindowTest, OneWindowPerInstanceKeepingItsFirstTitle)
    {
        auto plugin = pluginWithEditor();

        auto* first = PluginEditorWindow::showForPlugin (list, plugin.get(), "Okari Test Gain", "MixBusPost[1]", nullptr);
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getName(), "Okari Test Gain - MixBusPost[1]");
        EXPECT_TRUE (first->isVisible());

        // Hiding leaves the window in the list, so the second call has to find it by its instance,
        // show it again and ignore the new name and key. editorsCreated staying at 1 proves that
        // no second editor was made and dropped.
        first->setVisible (false);
        auto* again = PluginEditorWindow::showForPlugin (list, plugin.get(), "Other", "Pre[0]", nullptr);
        EXPECT_EQ (again, first);
        EXPECT_EQ (list.windows.size(), 1);
        EXPECT_EQ (plugin->editorsCreated, 1);
        EXPECT_TRUE (again->isVisible());
        EXPECT_EQ (again->getName(), "Okari Test Gain - MixBusPost[1]");

        // Another instance, an empty key: the bare name.
        auto other = pluginWithEditor();
        auto* bare = PluginEditorWindow::showForPlugin (list, other.get(), "Okari Test Gain", {}, nullptr);
        ASSERT_NE (bare, nullptr);
        EXPECT_EQ (bare->getName(), "Okari Test Gain");
        EXPECT_EQ (list.windows.size(), 2);

        // Has to come before the end of the body, where both plug-ins are destroyed. They are
        // still alive here, so they can be asked whether they have an active editor.
        list.clear();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        EXPECT_EQ (other->getActiveEditor(), nullptr);
    }

    TEST_F (EditorWindowTest, NoInstanceOrNoEditorOpensNothing)
    {
        EXPECT_EQ (PluginEditorWindow::showForPlugin (list, nullptr, "X", "Pre[0]", nullptr), nullptr);

        // No editor options are set, so this plug-in offers no editor. The empty list afterwards
        // shows that no half-built window was registered.
        FakePlugin withoutEditor;
        EXPECT_EQ (PluginEditorWindow::showForPlugin (list, &withoutEditor, "Fake", "Pre[0]", nullptr), nullptr);
        EXPECT_EQ (list.windows.size(), 0);
    }

    TEST_F (EditorWindowTest, ResizeLimitsFollowTheEditor)
    {
        struct Case
        {
            int width, height;
            bool useConstrainer, resizable;
            int minW, minH, maxW, maxH; // given to the constrainer
            // In the first three cases the editor itself is not resizable, yet the window is
            // expected to be: having a constrainer is enough.
            bool expectResizable;
            int wantMinW, wantMinH, wantMaxW, wantMaxH;
        };

        // In the first two rows the numbers fit a minimum of half the editor's size, but not below
        // 200 x 150, and a maximum of twice that minimum. For 300 x 200 the halves 150 x 100 are
        // raised to 200 x 150, which gives 400 x 300; for 800 x 600 they are 400 x 300 and 800 x
        // 600. In the third row only the width is corrected, from 100 to 320, while the height
        // limit of 1000 stays.
        const Case cases[] = {
            // All-zero constrainer: limits derived from the editor's size.
            { 300, 200, true, false, 0, 0, 0, 0, true, 200, 150, 400, 300 },
            { 800, 600, true, false, 0, 0, 0, 0, true, 400, 300, 800, 600 },
            // Given limits are kept; a maximum below the minimum is raised to it.
            { 500, 400, true, false, 320, 240, 100, 1000, true, 320, 240, 320, 1000 },
            // No constrainer, resizable: the fixed wide range.
            { 500, 400, false, true, 0, 0, 0, 0, true, 200, 150, 2000, 1500 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
            auto plugin = pluginWithEditor (c.width, c.height);
            plugin->editorOptions.useConstrainer = c.useConstrainer;
            plugin->editorOptions.resizable = c.resizable;
            plugin->editorOptions.minWidth = c.minW;
            plugin->editorOptions.minHeight = c.minH;
            plugin->editorOptions.maxWidth = c.maxW;
            plugin->editorOptions.maxHeight = c.maxH;

            auto* window = PluginEditorWindow::showForPlugin (list, plugin.get(), "Fake", "Pre[0]", nullptr);
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (window->isResizable(), c.expectResizable);
            auto* limits = window->getConstrainer();
            ASSERT_NE (limits, nullptr);
            EXPECT_EQ (limits->getMinimumWidth(), c.wantMinW);
            EXPECT_EQ (limits->getMinimumHeight(), c.wantMinH);
            EXPECT_EQ (limits->getMaximumWidth(), c.wantMaxW);
            EXPECT_EQ (limits->getMaximumHeight(), c.wantMaxH);
            // The editor is the content component itself, with no wrapper between it and the
            // window.
            EXPECT_EQ (window->getContentComponent(), window->getEditor());
            // The plug-in dies at the end of each round, so its window has to go first.
            list.clear();
        }
    }

    TEST_F (EditorWindowTest, WithoutConstrainerAndNotResizableTheSizeIsFixed)
    {
        auto plugin = pluginWithEditor (420, 260);
        auto* window = PluginEditorWindow::showForPlugin (list, plugin.get(), "Fake", {}, nullptr);
        ASSERT_NE (window, nullptr);
        EXPECT_FALSE (window->isResizable());
        // The content has the editor's exact size; the window's own size would include title bar
        // and border.
        EXPECT_EQ (window->getContentComponent()->getWidth(), 420);
        EXPECT_EQ (window->getContentComponent()->getHeight(), 260);

        // The window paints on its own background colour around the editor.
        EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff303030));
        // Only runs the painting code; the picture itself is not examined.
        OkariTest::snapshot (*window);
        list.clear(); // before the instance goes: it is in no chain that would give the notice
    }

    TEST_F (EditorWindowTest, CloseHidesAtOnceAndDeletesOnTheNextTurn)
    {
        auto plugin = pluginWithEditor();
        // A SafePointer turns null when the component is deleted, so the test can watch the
        // deletion without touching freed memory.
        juce::Component::SafePointer<PluginEditorWindow> window (PluginEditorWindow::showForPlugin (list, plugin.get(), "Fake", "Post[0]", nullptr));
        ASSERT_NE (window, nullptr);

        window->closeButtonPressed();
        // Still alive at this point: the window may not delete itself inside its own button
        // handler, so the removal is posted to the message loop.
        ASSERT_NE (window, nullptr);
        EXPECT_FALSE (window->isVisible());
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return window == nullptr; }));
        EXPECT_EQ (list.windows.size(), 0);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }

    TEST (EditorWindowList, ACloseAfterTheListIsGoneDoesNothing)
    {
        auto plugin = pluginWithEditor();
        juce::Component::SafePointer<PluginEditorWindow> window;
        {
            // A list of its own, so that it can be destroyed while the posted removal is still
            // waiting. Its end deletes the window at once.
            PluginEditorWindow::OpenWindowList own;
            window = PluginEditorWindow::showForPlugin (own, plugin.get(), "Fake", {}, nullptr);
            ASSERT_NE (window, nullptr);
            window->closeButtonPressed(); // posts the removal, then the list goes
        }
        EXPECT_EQ (window, nullptr);
        OkariTest::pumpMessages (20); // the posted close finds the list expired
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);

        // A second list coming and going leaves the process-wide one its notice.
        auto& global = PluginEditorWindow::getOpenWindows();
        auto processor = std::make_unique<InsertChainProcessor>();
        auto chain = std::make_shared<Okari::InsertChain> ("ch_test_pre", Okari::InsertChain::PreFader);
        chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_a", juce::PluginDescription(), 0));
        auto held = pluginWithEditor();
        // Taken before the move below, after which held is empty; the processor owns the instance
        // from then on.
        auto* instance = held.get();
        processor->addSlotWithInstance (chain, std::move (held));
        // The added slot is only pending until this call, so getSlot (0) may be used only after
        // it.
        processor->forceApplyPendingChain();
        ASSERT_NE (PluginEditorWindow::showForPlugin (global, instance, "Fake", {}, processor->getSlot (0)->editWatch), nullptr);
        // The counter is static and shared by all tests, so it is set to zero right before the
        // step it should measure.
        FakePluginCounters::destroyedWithEditor = 0;
        // Destroying the processor destroys the instance, and the process-wide list has to hear of
        // it first. It would not if the end of the other list had removed the notice for both.
        processor.reset();
        EXPECT_EQ (global.windows.size(), 0);
        EXPECT_EQ (FakePluginCounters::destroyedWithEditor.load(), 0);
    }

    // What an editor commits while it is taken down is the user's edit: it
    // reaches the session's modified mark when the window closes, not lost
    // to the next window, which starts from what the watch holds then.
    TEST_F (EditorWindowTest, AValueAnEditorCommitsAsItClosesIsAnEdit)
    {
        auto processor = std::make_unique<InsertChainProcessor>();
        auto chain = std::make_shared<Okari::InsertChain> ("ch_test_pre", Okari::InsertChain::PreFader);
        chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_a", juce::PluginDescription(), 0));
        auto plugin = std::make_unique<CommitsOnClosePlugin>();
        // Keeps the concrete type, so that amount can be read after the plug-in has moved into the
        // processor.
        auto* instance = plugin.get();
        processor->addSlotWithInstance (chain, std::move (plugin));
        processor->forceApplyPendingChain();
        ASSERT_NE (processor->getSlot (0), nullptr);
        ASSERT_NE (processor->getSlot (0)->editWatch, nullptr);

        int edits = 0;
        // Puts the old callback back when the test ends, also when an ASSERT returns early. The
        // list outlives the test, and the callback set below refers to the local edits, so leaving
        // it in place would write to a dead variable.
        struct KeepsCallback
        {
            ~KeepsCallback() { windows.onPluginEdited = kept; }
            PluginEditorWindow::OpenWindowList& windows;
            std::function<void()> kept;
        } restore{ list, list.onPluginEdited };
        list.onPluginEdited = [&edits]
        { ++edits; };

        auto* window = PluginEditorWindow::showForPlugin (list, instance, "Fake", "Pre[0]", processor->getSlot (0)->editWatch);
        ASSERT_NE (window, nullptr);
        // Delivers whatever opening may have changed. The count of 0 here means that the single
        // edit below comes from the closing alone.
        list.deliverEdits();
        EXPECT_EQ (edits, 0) << "opening the editor is no edit";

        // No deliverEdits follows, so removing the window must itself pass on what the editor
        // committed while it was taken down.
        list.removeWindow (window); // as its close button's callback does
        EXPECT_FLOAT_EQ (instance->amount.getValue(), 0.75f) << "the editor committed nothing as it closed";
        EXPECT_EQ (edits, 1) << "the value the editor committed as it closed marked nothing";
    }

    TEST_F (EditorWindowTest, EveryPathThatDestroysAnInstanceClosesItsWindowFirst)
    {
        struct Path
        {
            const char* name;
            // Takes the owning pointer by reference, so a path can destroy the processor itself or
            // leave that to the reset after the call.
            std::function<void (std::unique_ptr<InsertChainProcessor>&)> destroy;
        };

        const Path paths[] = {
            { "processor destroyed", [] (auto& processor)
              { processor.reset(); } },
            { "chain released, then the processor destroyed (engine shutdown)", [] (auto& processor)
              { processor->releaseResources(); } },
            { "rebuilt without the slot, old list reclaimed", [] (auto& processor)
              {
                  auto empty = std::make_shared<Okari::InsertChain> ("ch_other", Okari::InsertChain::PreFader);
                  processor->setChain (empty);
                  processor->forceApplyPendingChain();

                  // Applying a chain without the slot does not have to free the old list at once.
                  // Each round processes a block and applies another empty chain, so the retired
                  // list gets its chance to be reclaimed while the processor is still alive.
                  for (int i = 0; i < 4; ++i)
                  {
                      juce::AudioBuffer<float> buffer (2, 64);
                      juce::MidiBuffer midi;
                      buffer.clear();
                      processor->process (buffer, midi);
                      processor->setChain (std::make_shared<Okari::InsertChain> ("ch_next", Okari::InsertChain::PreFader));
                      processor->forceApplyPendingChain();
                  }
              } },
        };

        for (const auto& path : paths)
        {
            SCOPED_TRACE (path.name);
            FakePluginCounters::destroyedWithEditor = 0;
            // Other instances may exist already, so the check at the end compares with this number
            // instead of 0.
            const int aliveBefore = FakePluginCounters::alive.load();

            auto processor = std::make_unique<InsertChainProcessor>();
            // The block size of 64 and the 2 channels match the buffers that the third path
            // processes.
            processor->prepare (48000.0, 64, 2);
            auto chain = std::make_shared<Okari::InsertChain> ("ch_test_pre", Okari::InsertChain::PreFader);
            chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_a", juce::PluginDescription(), 0));

            auto plugin = pluginWithEditor();
            auto* instance = plugin.get();
            processor->addSlotWithInstance (chain, std::move (plugin));
            processor->forceApplyPendingChain();
            ASSERT_NE (processor->getSlot (0), nullptr);
            // Makes sure the slot holds this very instance; otherwise the checks below could pass
            // without its destruction being tested.
            ASSERT_EQ (processor->getSlot (0)->instance.get(), instance);

            juce::Component::SafePointer<PluginEditorWindow> window (PluginEditorWindow::showForPlugin (list, instance, "Fake", "Pre[0]", processor->getSlot (0)->editWatch));
            ASSERT_NE (window, nullptr);

            path.destroy (processor);
            // Does nothing after the first path, which has already emptied the pointer, and
            // completes the other two.
            processor.reset();

            // The local chain still exists here, so the count also shows that the chain model does
            // not keep the instance alive.
            EXPECT_EQ (FakePluginCounters::alive.load(), aliveBefore);
            EXPECT_EQ (FakePluginCounters::destroyedWithEditor.load(), 0);
            // No messages were pumped since the window opened, so it must have been deleted
            // directly within the destruction and not by a posted close.
            EXPECT_EQ (window, nullptr);
            EXPECT_EQ (list.windows.size(), 0);
        }
    }
} // namespace PluginEditorWindowTests
