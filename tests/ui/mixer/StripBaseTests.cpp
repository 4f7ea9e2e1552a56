/*
 * Exercises the shared strip base through a small concrete strip: the name label and its editor,
 * the split bar that proposes fader heights, and the link to the meter clock. Tests put the strip
 * in a real window where focus, key presses or being on screen matter, and otherwise send it mouse
 * events on its own. On a tick the MeterBridge calls the strips registered with it, and a strip
 * passes levels from its MeterState to its meter if it is showing. The engine and bridge are
 * declared ahead of the strips built with them, so they outlive them.
 */
#include "support/GuiTestSupport.h"
#include "support/TestWindow.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/MeterState.h"
#include "ui/controls/MeterBridge.h"
#include "ui/mixer/StripBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace StripBaseTests
{
    /** A strip laid out as every strip is: name at the top, free space, the
        split bar at y 100, the fader area below it with the meter at its right. */
    class TestStrip : public StripBase
    {
    public:
        // The bar is 3 px high by default, so it covers y 100 to 102 and the fader starts at 103.
        // The pointer positions and pixel checks below depend on these numbers.
        static constexpr int splitBarY = 100;

        TestStrip (AudioEngine& e, Okari::UIBridge& b, std::function<void()> onTab = {}, std::function<void()> onShiftTab = {})
            : StripBase (e, b, 0)
        {
            setupNameLabel (std::move (onTab), std::move (onShiftTab));
            // Set without notification and before onTextChange is assigned, so renames holds
            // nothing but edits made later.
            nameLabel.setText ("Vocals Left", juce::dontSendNotification);
            nameLabel.onTextChange = [this]
            { renames.push_back (nameLabel.getText().toStdString()); };

            for (auto* c : { &spacer, &splitBar })
            {
                // Mouse presses fall through these two children to the strip itself. Without this
                // the split bar child would swallow the press that begins a drag.
                c->setInterceptsMouseClicks (false, false);
                addAndMakeVisible (*c);
            }

            addAndMakeVisible (fader);
            addAndMakeVisible (meter);
            // Comes last because it triggers resized(), which places the children. It also means a
            // new strip already counts one layout.
            setSize (52, 600);
        }

        void showNameEditor() override { nameLabel.showEditor(); }
        // These strips have no session behind them, so there is nothing to read back.
        void refreshFromModel() override {}
        juce::String getStripName() const override { return nameLabel.getText(); }

        void resized() override
        {
            // Counted so that a test can tell exactly how many layouts an action caused, not just
            // that the sizes ended up right.
            ++layouts;
            const auto& s = LayoutConstants::getInstance().stripBase;
            nameLabel.setBounds (0, 0, getWidth(), s.nameHeight);
            // An inherited member, not a local: paint passes it to paintSplitBar, so it has to be
            // brought up to date on each layout.
            splitBarBounds = { 0, splitBarY, getWidth(), s.splitBarHeight };
            spacer.setBounds (0, s.nameHeight, getWidth(), splitBarY - s.nameHeight);
            splitBar.setBounds (splitBarBounds);
            const auto top = splitBarBounds.getBottom();
            // The requested height is cut to the room below the bar, while getFaderHeight keeps
            // the request. At 600 px high, 300 fits, but 5000 is laid out as 600 - 103 = 497.
            const auto height = juce::jmin (faderHeight, getHeight() - top);
            fader.setBounds (0, top, getWidth() - s.meterWidth, height);
            meter.setBounds (getWidth() - s.meterWidth, top, s.meterWidth, height);
        }

        void paint (juce::Graphics& g) override { paintSplitBar (g, splitBarBounds); }

        // Logs where a press came from before the base class handles it. A press whose event
        // component is not the strip was forwarded from a child and is logged as "label". The call
        // to the base must stay, since that is what starts a split bar drag.
        void mouseDown (const juce::MouseEvent& e) override
        {
            presses.push_back (e.eventComponent == this ? "strip" : "label");
            StripBase::mouseDown (e);
        }

        int layouts = 0;
        std::vector<std::string> renames;
        std::vector<std::string> presses;
    };

    /** The engine and bridge a strip is built with; neither is started. */
    struct StripFixture
    {
        // Must stay above the bridge: members are built in declaration order, and the bridge's
        // initialiser takes the engine.
        AudioEngine engine;
        // The fifth argument is the meter clock. It is null here, so strips made with this fixture
        // get a tick only when a test calls meterLevelsChanged itself.
        Okari::UIBridge bridge{ engine, nullptr, nullptr, nullptr, nullptr, nullptr };
    };

    bool cursorIsUpDown (juce::Component& c)
    {
        return c.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor);
    }

    const juce::KeyPress tab{ juce::KeyPress::tabKey };
    const juce::KeyPress shiftTab{ juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0 };

    TEST (StripBase, StartsWithItsPartsInPlace)
    {
        StripFixture f;
        TestStrip strip (f.engine, f.bridge);

        EXPECT_EQ (strip.getFaderHeight(), 300);
        EXPECT_EQ (strip.fader.getValue(), 0.0f);
        EXPECT_TRUE (strip.fader.isValueLabelShown());
        EXPECT_EQ (strip.nameLabel.getTooltip(), "Vocals Left");
        EXPECT_EQ (strip.nameLabel.getFont().getHeight(), 12.0f);
        EXPECT_FALSE (strip.nameLabel.isEditableOnSingleClick());
        EXPECT_TRUE (strip.nameLabel.isEditableOnDoubleClick());
        // Clicking elsewhere while editing therefore keeps the typed name instead of dropping it.
        EXPECT_FALSE (strip.nameLabel.doesLossOfFocusDiscardChanges());
        // The top is 100 + 3 = 103. The meter takes the right 16 of the 52 px, which leaves 36 for
        // the fader.
        EXPECT_EQ (strip.fader.getBounds(), juce::Rectangle<int> (0, 103, 36, 300));
        EXPECT_EQ (strip.meter.getBounds(), juce::Rectangle<int> (36, 103, 16, 300));
    }

    TEST (StripBase, SplitBarDragProposesHeightsAndTheMinimumHolds)
    {
        StripFixture f;
        TestStrip strip (f.engine, f.bridge);
        std::vector<int> proposed;
        strip.onFaderHeightDrag = [&] (int h)
        { proposed.push_back (h); };

        // Each proposal is the height at the press plus the distance moved up since the press at y
        // 101: y 81 gives 300 + 20 = 320, y 61 gives 340, and y 131 gives 300 - 30 = 270. The
        // strip does not apply them, so its own height is still 300 afterwards.
        OkariTest::mouseDown (strip, { 20.0f, 101.0f });
        EXPECT_TRUE (strip.isDraggingSplitBar());
        OkariTest::mouseDrag (strip, { 20.0f, 81.0f });
        OkariTest::mouseDrag (strip, { 20.0f, 61.0f });
        OkariTest::mouseDrag (strip, { 20.0f, 131.0f });
        OkariTest::mouseUp (strip, { 20.0f, 131.0f });
        EXPECT_FALSE (strip.isDraggingSplitBar());
        EXPECT_EQ (proposed, (std::vector<int>{ 320, 340, 270 })) << "up proposes taller";
        EXPECT_EQ (strip.getFaderHeight(), 300) << "the owner decides";

        // Presses off the bar start nothing (the bar's bottom edge is exclusive).
        for (const auto y : { 99.0f, 103.0f, 300.0f })
        {
            // 99 is the last row above the bar, 103 the first row below it, and 300 is well inside
            // the fader area.
            OkariTest::mouseDown (strip, { 20.0f, y });
            OkariTest::mouseDrag (strip, { 20.0f, y - 30.0f });
            OkariTest::mouseUp (strip, { 20.0f, y - 30.0f });
        }

        EXPECT_EQ (proposed.size(), 3u);

        const auto layoutsBefore = strip.layouts;
        // Below the minimum, so 150 is kept and laid out instead of 100.
        strip.setFaderHeight (100);
        EXPECT_EQ (strip.getFaderHeight(), 150);
        EXPECT_EQ (strip.fader.getHeight(), 150);
        strip.setFaderHeight (5000);
        EXPECT_EQ (strip.getFaderHeight(), 5000) << "no upper limit";
        EXPECT_EQ (strip.fader.getHeight(), 600 - 103) << "the layout gives what remains";
        // One layout for each of the two setFaderHeight calls, and no more.
        EXPECT_EQ (strip.layouts, layoutsBefore + 2);
    }

    TEST (StripBase, CursorOverTheSplitBarStaysWhileDragging)
    {
        StripFixture f;
        TestStrip strip (f.engine, f.bridge);

        OkariTest::mouseMove (strip, { 20.0f, 100.0f });
        EXPECT_TRUE (cursorIsUpDown (strip));
        OkariTest::mouseMove (strip, { 20.0f, 60.0f });
        EXPECT_FALSE (cursorIsUpDown (strip));

        OkariTest::mouseDown (strip, { 20.0f, 102.0f });
        OkariTest::mouseDrag (strip, { 20.0f, 40.0f });
        // A plain move that arrives while the drag is still open, at y 40 and far above the bar. A
        // handler that looked at the position alone would put the normal cursor back here.
        strip.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 40.0f }, {},
                                           1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip, juce::Time::getCurrentTime(),
                                           { 20.0f, 40.0f }, juce::Time::getCurrentTime(), 1, false));
        EXPECT_TRUE (cursorIsUpDown (strip)) << "off the bar during a drag";

        OkariTest::mouseUp (strip, { 20.0f, 40.0f });
        // The release itself has to look at the position again; no further move follows it in this
        // test.
        EXPECT_FALSE (cursorIsUpDown (strip)) << "until the release";
    }

    TEST (StripBase, PressesOnTheNameReachTheStrip)
    {
        StripFixture f;
        TestStrip strip (f.engine, f.bridge);
        OkariTest::TestWindow window (strip);

        window.rightClick (strip.nameLabel, { 10.0f, 10.0f });
        // This point is inside the fader, which covers x 0 to 35 and y 103 to 402, so the strip
        // logs nothing for it.
        window.click (strip, { 20.0f, 300.0f });
        EXPECT_EQ (strip.presses, (std::vector<std::string>{ "label" }))
            << "the fader takes its own presses; the name's go to the strip too";

        window.click (strip, { 20.0f, 60.0f });
        EXPECT_EQ (strip.presses.back(), "strip") << "the spacer lets presses through";
    }

    TEST (StripBase, TabInTheNameEditorRenamesThenMovesOn)
    {
        StripFixture f;
        std::vector<std::string> moves;
        // The first callback is for Tab and the second for Shift+Tab. Each logs its own name, so a
        // swapped pair would show up in moves.
        TestStrip strip (
            f.engine, f.bridge, [&]
            { moves.push_back ("tab"); },
            [&]
            { moves.push_back ("shift tab"); });
        OkariTest::TestWindow window (strip);

        strip.showNameEditor();
        ASSERT_NE (strip.nameLabel.getCurrentTextEditor(), nullptr);
        strip.nameLabel.getCurrentTextEditor()->setText ("Lead Vox", false);
        // Key presses go to the focused component, and focus may arrive on a later message turn.
        // Passing true also accepts focus held by a child of the editor.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return strip.nameLabel.getCurrentTextEditor()->hasKeyboardFocus (true); }));
        EXPECT_TRUE (window.keyPress (shiftTab));

        // The rename is checked without pumping messages: it has to be complete when the key press
        // returns. The move to the next strip may come later, which is why it is waited for below.
        EXPECT_FALSE (strip.nameLabel.isBeingEdited());
        EXPECT_EQ (strip.renames, std::vector<std::string>{ "Lead Vox" });
        EXPECT_EQ (strip.nameLabel.getTooltip(), "Lead Vox");
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return ! moves.empty(); }));
        EXPECT_EQ (moves, std::vector<std::string>{ "shift tab" });

        // Other keys go to the editor.
        strip.showNameEditor();
        // The editor is fetched again because the label deletes its editor when editing ends; a
        // pointer kept from the first round would dangle.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return strip.nameLabel.getCurrentTextEditor()->hasKeyboardFocus (true); }));
        // With everything selected, the typed letter replaces "Lead Vox" instead of being inserted
        // into it.
        strip.nameLabel.getCurrentTextEditor()->selectAll();
        EXPECT_TRUE (window.keyPress (juce::KeyPress ('x', {}, 'x')));
        EXPECT_EQ (strip.nameLabel.getCurrentTextEditor()->getText(), "x");
        EXPECT_TRUE (window.keyPress (juce::KeyPress (juce::KeyPress::returnKey)));
        // The commit on Return may take a message turn. Calling back() is fine here because
        // renames already holds the first name.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return strip.renames.back() == "x"; }));
        EXPECT_EQ (moves.size(), 1u) << "Return moves nowhere";
    }

    TEST (StripBase, TabRenamesWithEmptyTabCallbacks)
    {
        StripFixture f;
        TestStrip strip (f.engine, f.bridge);
        OkariTest::TestWindow window (strip);

        strip.showNameEditor();
        strip.nameLabel.getCurrentTextEditor()->setText ("Bass DI", false);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return strip.nameLabel.getCurrentTextEditor()->hasKeyboardFocus (true); }));
        EXPECT_TRUE (window.keyPress (tab));
        EXPECT_EQ (strip.renames, std::vector<std::string>{ "Bass DI" });
        EXPECT_FALSE (strip.nameLabel.isBeingEdited());
        // Gives a deferred move time to run inside this test. Calling an empty std::function
        // throws, so the strip has to check for one before it calls.
        OkariTest::pumpMessages (20);
    }

    TEST (StripBase, TabThatReopensTheSameEditorAHundredTimes)
    {
        StripFixture f;
        int reopened = 0;
        // Declared before it is filled because the Tab callback reaches the strip through this
        // variable. The callback first runs after a key press, when the pointer is set.
        std::unique_ptr<TestStrip> strip;
        strip = std::make_unique<TestStrip> (f.engine, f.bridge, [&]
                                             {
                                             ++reopened;
                                             strip->showNameEditor(); });
        OkariTest::TestWindow window (*strip);

        strip->showNameEditor();

        // Round i waits for i reopenings. Round 0 uses the editor opened above; its Tab commits
        // "Name 0", and the callback raises the count to 1 and opens the editor for round 1.
        // Waiting on the count keeps a round from typing into the previous editor, and
        // isBeingEdited is tested first so that the editor pointer is not null when used.
        for (int i = 0; i < 100; ++i)
        {
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return reopened == i && strip->nameLabel.isBeingEdited()
                                                        && strip->nameLabel.getCurrentTextEditor()->hasKeyboardFocus (true); }))
                << i;
            strip->nameLabel.getCurrentTextEditor()->setText ("Name " + juce::String (i), false);
            EXPECT_TRUE (window.keyPress (tab));
        }

        // The hundredth Tab also reopens the editor, so one is still open when the strip is
        // destroyed below.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return reopened == 100; }));
        EXPECT_EQ (strip->renames.size(), 100u);
        EXPECT_EQ (strip->getStripName(), "Name 99");

        // The strip goes while its editor is open.
        strip.reset();
        // Lets messages still queued by the editor or the Tab handling run now that the strip has
        // gone; none of them may touch it.
        OkariTest::pumpMessages (20);
    }

    TEST (StripBase, FollowsLayoutResetsAndMeterTicks)
    {
        StripFixture f;
        TestStrip strip (f.engine, f.bridge);

        const auto layoutsBefore = strip.layouts;
        LayoutConstants::getInstance().resetToDefaults();
        // The reset is announced to listeners, and a strip answers with exactly one layout.
        EXPECT_EQ (strip.layouts, layoutsBefore + 1);

        // Off screen a tick takes no levels.
        MeterState record;
        record.peakDb = -12.0f;
        record.rmsDb = -20.0f;
        strip.meter.setSource (&record);
        strip.meterLevelsChanged();
        // -100 is what the meter reads with no levels taken; had the tick been accepted it would
        // read -12.
        EXPECT_EQ (strip.meter.getLeftLevels().peakDb, -100.0f);
        strip.meter.reset();

        {
            TestStrip second (f.engine, f.bridge);
            LayoutConstants::getInstance().resetToDefaults();
            // One layout from setSize in the constructor and one from the reset.
            EXPECT_EQ (second.layouts, 2);
        }

        LayoutConstants::getInstance().resetToDefaults();
        // The first strip heard all three resets: one before the second strip existed, one beside
        // it and one after it. Had the second strip stayed registered, the last reset would have
        // called a destroyed object.
        EXPECT_EQ (strip.layouts, layoutsBefore + 3) << "a strip that went left the listener list";
    }

    TEST (StripBase, OnlyAShowingStripListensToTheMeterClockAndTakesLevels)
    {
        AudioEngine engine;
        // The bridge asks this function for the device state, so the clock can be tested as
        // running without opening an audio device.
        Okari::MeterBridge meterBridge ([]
                                        { return Okari::MeterBridge::runningDeviceState; });
        Okari::UIBridge bridge{ engine, nullptr, nullptr, nullptr, &meterBridge, nullptr };

        MeterState record;
        record.peakDb = -12.0f;
        record.rmsDb = -20.0f;

        juce::Component holder;
        holder.setSize (200, 600);
        TestStrip strip (engine, bridge);
        strip.meter.setSource (&record);
        EXPECT_EQ (meterBridge.getNumListeners(), 0) << "a strip that was never shown";

        holder.addAndMakeVisible (strip);
        // The strip's visible flag is set, but its parent is not on the desktop, so it is not
        // showing and must not register.
        EXPECT_EQ (meterBridge.getNumListeners(), 0) << "in a parent that is on no screen";

        {
            OkariTest::TestWindow window (holder);
            EXPECT_EQ (meterBridge.getNumListeners(), 1) << "on screen";
            // Runs one tick synchronously, so its result can be read on the next line.
            meterBridge.handleAsyncUpdate();
            EXPECT_EQ (strip.meter.getLeftLevels().peakDb, -12.0f);
            EXPECT_EQ (strip.meter.getLeftLevels().rmsDb, -20.0f);

            // Hidden itself, it leaves the clock; shown again, it comes back once.
            strip.setVisible (false);
            EXPECT_EQ (meterBridge.getNumListeners(), 0);
            strip.setVisible (true);
            // The repeated call checks that showing a strip twice does not register it twice.
            strip.setVisible (true);
            EXPECT_EQ (meterBridge.getNumListeners(), 1);

            // A hidden parent sends the strip nothing; it stays registered but
            // takes no levels.
            strip.meter.reset();
            strip.meter.setSource (&record);
            holder.setVisible (false);
            meterBridge.handleAsyncUpdate();
            // The reset above cleared the -12 of the earlier tick, so that old reading cannot pass
            // for this tick's result.
            EXPECT_EQ (strip.meter.getLeftLevels().peakDb, -100.0f);
            holder.setVisible (true);

            // Taken out of the window's hierarchy, it leaves.
            holder.removeChildComponent (&strip);
            // The strip's visible flag is still set at this point, so registration has to follow
            // changes in the hierarchy as well as visibility.
            EXPECT_EQ (meterBridge.getNumListeners(), 0);
            holder.addAndMakeVisible (strip);
            EXPECT_EQ (meterBridge.getNumListeners(), 1);
        }

        // The strip and its holder are still alive here; what ended is their being on screen.
        EXPECT_EQ (meterBridge.getNumListeners(), 0) << "the window went";
    }

    /** Stands in for a component's painting: JUCE hands every repaint asked
        of a component with a cached image to that image first; this one
        counts them and lets none through. */
    struct RepaintCounter : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return counted(); }
        bool invalidate (const juce::Rectangle<int>&) override { return counted(); }
        void releaseResources() override {}

        // Full and partial requests count alike. Two partial repaints in one tick would give 2 and
        // fail the check for exactly 1 below.
        bool counted()
        {
            ++repaints;
            return false;
        }

        int repaints = 0;
    };

    // Asking a window whether it is minimised is a round trip to the X
    // server; a tick asks each window once, whatever the number of strips.
    TEST (StripBase, ATickAsksEachWindowOnceAndPaintsOnlyStripsOnScreen)
    {
        AudioEngine engine;
        Okari::MeterBridge meterBridge ([]
                                        { return Okari::MeterBridge::runningDeviceState; });
        // Keeps duplicates and order, so a window asked twice in one tick shows up in the
        // comparison.
        std::vector<juce::ComponentPeer*> asked;
        bool minimised = false;
        // Replaces the real window query. Both variables are captured by reference, so changing
        // minimised alters the next answer without installing the query again.
        meterBridge.setMinimisedQuery ([&] (juce::ComponentPeer& peer)
                                       {
                                           asked.push_back (&peer);
                                           return minimised; });
        Okari::UIBridge bridge{ engine, nullptr, nullptr, nullptr, &meterBridge, nullptr };

        MeterState record;
        record.peakDb = -12.0f;

        // Six strips in the first window, two of them in a column that is
        // hidden later; two more strips in a second window.
        juce::Component first, column, second;
        first.setSize (8 * 52, 600);
        second.setSize (2 * 52, 600);
        first.addAndMakeVisible (column);
        column.setBounds (4 * 52, 0, 2 * 52, 600);

        std::vector<std::unique_ptr<TestStrip>> strips;
        std::vector<RepaintCounter*> counters;

        for (int i = 0; i < 8; ++i)
        {
            strips.push_back (std::make_unique<TestStrip> (engine, bridge));
            auto& strip = *strips.back();
            // Strips 0 to 3 go in the first window, 4 and 5 in its column, 6 and 7 in the second
            // window. The x position restarts in each parent: strip 5 sits at (5 - 4) * 52 = 52
            // within the column.
            auto* parent = i < 4 ? &first : i < 6 ? &column : &second;
            parent->addAndMakeVisible (strip);
            strip.setTopLeftPosition ((i < 4 ? i : i < 6 ? i - 4 : i - 6) * 52, 0);
            // The meter takes ownership of the image it is given, so the pointers in counters are
            // valid only while the strips live and must not be deleted here.
            counters.push_back (new RepaintCounter());
            strip.meter.setCachedComponentImage (counters.back());
        }

        // Runs one tick from a known start: meters emptied and given their source again, counters
        // at zero, the question log empty.
        auto const tick = [&]
        {
            for (auto& strip : strips)
            {
                strip->meter.reset();
                strip->meter.setSource (&record);
            }

            // Zeroed after the meters are prepared, because resetting a meter or setting its
            // source may ask for a repaint that does not belong to the tick.
            for (auto* counter : counters)
                counter->repaints = 0;

            asked.clear();
            meterBridge.handleAsyncUpdate();
        };

        // Tells for each strip whether the last tick reached it. Taking levels and asking for
        // exactly one repaint must go together: neither gives false, both give true, and one
        // without the other, or two repaints, fails the test with the strip's index.
        auto const painted = [&]
        {
            std::vector<bool> result;

            for (std::size_t i = 0; i < strips.size(); ++i)
            {
                auto const took = strips[i]->meter.getLeftLevels().peakDb == -12.0f;
                EXPECT_EQ (took, counters[i]->repaints == 1) << "strip " << i << " took levels without a repaint or the reverse";
                result.push_back (took && counters[i]->repaints == 1);
            }

            return result;
        };

        {
            OkariTest::TestWindow firstWindow (first, "First");
            OkariTest::TestWindow secondWindow (second, "Second");
            ASSERT_EQ (meterBridge.getNumListeners(), 8);
            // Fetched inside the scope because a peer exists only while its window is on the
            // desktop.
            auto* firstPeer = &firstWindow.peer();
            auto* secondPeer = &secondWindow.peer();

            tick();
            EXPECT_EQ (painted(), std::vector<bool> (8, true));
            // Eight strips lead to two questions, so the answer is shared by the strips of a
            // window for the length of the tick.
            EXPECT_EQ (asked, (std::vector<juce::ComponentPeer*>{ firstPeer, secondPeer })) << "one question per window";

            // A hidden column tells its strips nothing: they stay on the
            // clock, take no levels and paint nothing.
            column.setVisible (false);
            EXPECT_EQ (meterBridge.getNumListeners(), 8);
            tick();
            EXPECT_EQ (painted(), (std::vector<bool>{ true, true, true, true, false, false, true, true }));
            // The first window still has four strips showing outside the column, so it is asked as
            // before.
            EXPECT_EQ (asked.size(), 2u);

            // Minimised windows paint nothing; the next tick asks again.
            minimised = true;
            tick();
            // All the strips are still visible in JUCE's terms; the answer to the query alone
            // holds them back.
            EXPECT_EQ (painted(), std::vector<bool> (8, false));
            EXPECT_EQ (asked.size(), 2u);

            minimised = false;
            column.setVisible (true);
            tick();
            EXPECT_EQ (painted(), std::vector<bool> (8, true));
            EXPECT_EQ (asked.size(), 2u);

            // Outside a tick nothing is kept: each question reaches the window.
            asked.clear();
            EXPECT_FALSE (meterBridge.isWindowMinimised (*firstPeer));
            EXPECT_FALSE (meterBridge.isWindowMinimised (*firstPeer));
            // The same window asked twice gives two entries, whereas a tick would ask it once. An
            // answer kept beyond its tick would go stale when the user restores the window.
            EXPECT_EQ (asked.size(), 2u);
        }

        // The strips themselves are still alive; closing the two windows was enough to take them
        // off the clock.
        EXPECT_EQ (meterBridge.getNumListeners(), 0);
    }

    TEST (StripBase, NameLabelAndSplitBarColours)
    {
        StripFixture f;
        TestStrip strip (f.engine, f.bridge);
        // Just tall enough for the bar at y 100 to 102, with 17 px of fader area below it.
        strip.setSize (52, 120);

        // Translucent pixels are stored premultiplied: they read back within 2.
        const auto image = OkariTest::snapshot (strip);
        EXPECT_TRUE (OkariTest::pixelIs (image, 3, 3, 0xff414141)) << "name background";
        // Half white over 0x41 is about 65 + (255 - 65) / 2 = 160, which is 0xa0. The two points
        // are on the left edge and in the bottom right corner of the label, so the outline must
        // reach both.
        EXPECT_TRUE (OkariTest::pixelIs (image, 0, 12, 0xffa0a0a0)) << "half-white outline over it";
        EXPECT_TRUE (OkariTest::pixelIs (image, 51, 23, 0xffa0a0a0));

        // The leading 0x99 is alpha: nothing opaque is painted behind the bar, so the snapshot
        // keeps its translucency.
        EXPECT_TRUE (OkariTest::pixelIs (image, 20, 100, 0x99808080, 2)) << "split bar";
        EXPECT_TRUE (OkariTest::pixelIs (image, 2, 101, 0x99808080, 2)) << "the line keeps 4 px from the ends";
        // The expected colour is composed by JUCE from the bar and a translucent white. In a strip
        // 52 px wide the line runs from x 4 to 47 on the middle row alone, so x 2, x 48 and row
        // 102 must show the plain bar.
        const auto line = juce::Colour (0x99808080).overlaidWith (juce::Colour (0x4cffffff));
        EXPECT_TRUE (OkariTest::pixelIs (image, 4, 101, line.getARGB(), 2)) << "middle line";
        EXPECT_TRUE (OkariTest::pixelIs (image, 47, 101, line.getARGB(), 2));
        EXPECT_TRUE (OkariTest::pixelIs (image, 48, 101, 0x99808080, 2));
        EXPECT_TRUE (OkariTest::pixelIs (image, 20, 102, 0x99808080, 2));
    }
} // namespace StripBaseTests
