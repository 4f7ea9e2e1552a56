/*
 * Drives Tab and Shift+Tab through the strips' inline editors with real key presses and keyboard
 * focus. TabRig places fixture strips in a window, registers each one in the navigation lists and
 * connects the strips' Tab callbacks to them, so a key press in one editor opens the editor of the
 * neighbouring entry. Tests open a first editor, wait for its focus, press a key and wait for the
 * next editor. Two further tests do without the rig: one takes a picture of all strip kinds, the
 * other checks the bus, which has no neighbour to move to.
 */
#include "tests/ui/mixer/StripTestSupport.h"
#include "ui/mixer/TabNavigation.h"

namespace StripTabNavigationTests
{
    using namespace MixerTest;

    const juce::KeyPress tab{ juce::KeyPress::tabKey };
    const juce::KeyPress shiftTab{ juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0 };

    /** Strips side by side in a real window, wired to the Tab lists as a
        mixer tab wires them (regular strips first, then aux strips). */
    struct TabRig
    {
        // The order of the channels sets both the position on screen and the Tab order: with { 0,
        // 1, 3, 2 }, channel 2 gets index 3 and comes last.
        TabRig (StripFixture& fixture, std::vector<size_t> channels)
        {
            int x = 0;

            for (auto channel : channels)
            {
                auto& s = fixture.strip (channel);
                host.addAndMakeVisible (s);
                s.setTopLeftPosition (x, 0);
                x += s.getWidth();
                strips.push_back (&s);
            }

            host.setSize (x, 600);

            for (unsigned i = 0; i < strips.size(); ++i)
            {
                // A copy of the pointer for the lambdas to capture by value, as they run long
                // after this loop has ended.
                auto* s = strips[i];
                navigation.addTabNavigationEntry (TabNavigation::nameList, i, s, [s]
                                                  { s->showNameEditor(); },
                                                  {});
                navigation.addTabNavigationEntry (TabNavigation::gainList, i, s, [s]
                                                  { s->showValueEditor(); },
                                                  {});
                navigation.addTabNavigationEntry (TabNavigation::panList, i, s, [s]
                                                  { s->panKnob.valueLabel.showEditor(); },
                                                  {});
                // The handlers pass on the strip's index in the list, not its channel number. They
                // also capture the rig, so they may only run while it exists.
                s->onValueTab = [this, i]
                { navigation.focusNextTabEntry (TabNavigation::gainList, i); };
                s->onValueShiftTab = [this, i]
                { navigation.focusPreviousTabEntry (TabNavigation::gainList, i); };
                s->onPanTab = [this, i]
                { navigation.focusNextTabEntry (TabNavigation::panList, i); };
                s->onPanShiftTab = [this, i]
                { navigation.focusPreviousTabEntry (TabNavigation::panList, i); };
            }

            // Opened once the host is filled and sized, because the editors can take keyboard
            // focus only inside a window on screen.
            window = std::make_unique<OkariTest::TestWindow> (host);
        }

        ~TabRig()
        {
            // The window shows the host, so it goes first; then the strips, which the rig does not
            // own, are detached from the host.
            window.reset();
            host.removeAllChildren();
        }

        static bool waitForEditor (juce::Label& label)
        {
            // Focus arrives through the message loop, so messages are pumped until it is there.
            // isBeingEdited() is tested first because a label has no current text editor
            // otherwise.
            return OkariTest::pumpUntil ([&label]
                                         { return label.isBeingEdited() && label.getCurrentTextEditor()->hasKeyboardFocus (false); });
        }

        juce::Component host;
        std::vector<ChannelStrip*> strips;
        TabNavigation navigation;
        std::unique_ptr<OkariTest::TestWindow> window;
    };

    using StripTabs = StripFixture;

    TEST_F (StripTabs, OneStripReopensItsGainEditorAHundredTimesAndTheFirstTabCommits)
    {
        TabRig rig (*this, { 0 });
        auto& s = *rig.strips[0];
        // Drops the steps left by the setup, so that the count at the end covers the edit alone.
        undoManager.clearUndoHistory();

        s.showValueEditor();
        ASSERT_TRUE (TabRig::waitForEditor (s.gainValueLabel));
        s.gainValueLabel.getCurrentTextEditor()->setText ("-6", false);

        // With a single entry the next one is the strip itself. The first Tab commits -6 and
        // reopens the editor; the other 99 commit an unchanged value and must add no undo step.
        for (int i = 0; i < 100; ++i)
        {
            ASSERT_TRUE (rig.window->keyPress (tab)) << i;
            ASSERT_TRUE (TabRig::waitForEditor (s.gainValueLabel)) << i;
        }

        EXPECT_FLOAT_EQ ((float)channelNode (0)[IDs::gainDb], -6.0f);
        EXPECT_EQ (undoSteps(), 1);
    }

    TEST_F (StripTabs, GainEditorsRunThroughTheRegularStripsThenTheAuxAndWrap)
    {
        TabRig rig (*this, { 0, 1, 3, 2 }); // three regular strips, then the aux

        // Starts at the last regular strip, channel 3, so the first Tab crosses over to the aux
        // and the second wraps round to index 0.
        rig.strips[2]->showValueEditor();
        ASSERT_TRUE (TabRig::waitForEditor (rig.strips[2]->gainValueLabel));

        ASSERT_TRUE (rig.window->keyPress (tab));
        ASSERT_TRUE (TabRig::waitForEditor (rig.strips[3]->gainValueLabel));
        EXPECT_TRUE (rig.strips[3]->isAuxStrip());
        EXPECT_FALSE (rig.strips[2]->gainValueLabel.isBeingEdited());

        ASSERT_TRUE (rig.window->keyPress (tab));
        ASSERT_TRUE (TabRig::waitForEditor (rig.strips[0]->gainValueLabel));
    }

    TEST_F (StripTabs, ShiftTabInTheFirstPanEditorOpensTheLastAuxPanEditor)
    {
        TabRig rig (*this, { 0, 1, 3, 2 });

        rig.strips[0]->panKnob.valueLabel.showEditor();
        ASSERT_TRUE (TabRig::waitForEditor (rig.strips[0]->panKnob.valueLabel));

        // Going back from index 0 wraps to the last entry, index 3, which is the aux.
        ASSERT_TRUE (rig.window->keyPress (shiftTab));
        ASSERT_TRUE (TabRig::waitForEditor (rig.strips[3]->panKnob.valueLabel));
        EXPECT_FALSE (rig.strips[0]->panKnob.valueLabel.isBeingEdited());
    }

    //==============================================================================
    TEST_F (StripTabs, StripsSnapshot)
    {
        juce::Component host;
        auto& mono = strip (0);
        auto& stereo = strip (1);
        auto& aux = strip (2);
        auto& b = bus();

        // A null undo manager makes these plain property changes that are not recorded as undo
        // steps.
        channelNode (1).setProperty (IDs::channelColour, "FFE0A030", nullptr);
        channelNode (1).setProperty (IDs::gainDb, -12.0f, nullptr);
        selection().selectOnly (0, 1, false);

        int x = 0;

        // The casts give the braced list one common element type, which the loop needs because the
        // bus and the channel strips differ.
        for (juce::Component* c : { (juce::Component*)&mono, (juce::Component*)&stereo, (juce::Component*)&aux, (juce::Component*)&b })
        {
            host.addAndMakeVisible (c);
            c->setTopLeftPosition (x, 0);
            x += c->getWidth();
        }

        host.setSize (x, 600);
        auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
        OkariTest::saveSnapshot (image, "strips");

        // The stereo strip starts at x 52, right after the mono strip, so this is its left edge;
        // 26 further on is its middle, and 599 is the last row of the 600 pixel host.
        EXPECT_TRUE (OkariTest::pixelIs (image, 52, 300, 0xFFE0A030));      // the selected strip's outline
        EXPECT_TRUE (OkariTest::pixelIs (image, 52 + 26, 599, 0xFFE0A030)); // its bottom bar
        EXPECT_EQ (stereo.gainValueLabel.getText(), "-12.0");
        // The host is local to this test, so the strips are detached before it is destroyed.
        host.removeAllChildren();
    }

    TEST_F (StripTabs, TabInTheBusGainEditorCommitsAndCloses)
    {
        auto& b = bus();
        OkariTest::TestWindow window (b);
        undoManager.clearUndoHistory();

        b.showValueEditor();
        ASSERT_TRUE (TabRig::waitForEditor (b.gainValueLabel));
        b.gainValueLabel.getCurrentTextEditor()->setText ("-3", false);

        // No navigation is connected here, and the results are read straight after the key press
        // without pumping messages, so the commit has to happen within the key press itself.
        ASSERT_TRUE (window.keyPress (tab));
        EXPECT_FALSE (b.gainValueLabel.isBeingEdited());
        EXPECT_FLOAT_EQ ((float)tree.getMainBusTree (0)[IDs::mainBusGainDb], -3.0f);
        EXPECT_EQ (b.gainValueLabel.getText(), "-3.0");
        EXPECT_EQ (undoSteps(), 1);
    }
} // namespace StripTabNavigationTests
