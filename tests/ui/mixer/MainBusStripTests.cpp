/*
 * Checks the main-bus strip both ways: what a user does to its controls must reach the session
 * tree, and what is written to the tree must show in the controls. Around that it pins the pixel
 * layout at two heights, the painted colour band and a meter with nothing to read. Tests that
 * count undo steps clear the history first, so their numbers are absolute. Tree writes given a
 * null undo manager stand for changes from elsewhere and add no step.
 */
#include "tests/ui/mixer/StripTestSupport.h"

namespace MainBusStripTests
{
    using namespace MixerTest;

    // A simulated click has to carry the mouse button as well as the modifier key.
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);

    using MainBusStripTest = StripFixture;

    TEST_F (MainBusStripTest, LayoutAtSixHundredLeavesTheSectionAndSpacerTheirShare)
    {
        auto& b = bus();
        ASSERT_EQ (b.getWidth(), 60);
        ASSERT_EQ (b.getHeight(), 600);
        ASSERT_NE (b.insertChain, nullptr);

        // 469 fixed pixels below the top edge leave 129 for the section and the spacer.
        const auto section = b.insertChain->getBounds();
        EXPECT_EQ (section.getY(), 54);
        // Stacked from here: 54 + 129 = 183, four pixels of gap, bar at 187, pan at 190, fader at
        // 242, value at 542, mute at 566, ending at 598 with two pixels left.
        EXPECT_EQ (section.getHeight() + b.spacer.getHeight(), 129);
        EXPECT_EQ (b.splitBar.getBounds(), juce::Rectangle<int> (2, 187, 56, 3));
        EXPECT_EQ (b.panPlaceholder.getBounds(), juce::Rectangle<int> (2, 190, 56, 52));
        EXPECT_EQ (b.fader.getBounds(), juce::Rectangle<int> (2, 242, 38, 300));
        // The meter is inset 24 pixels at both ends of the fader: 242 + 24 = 266 and 542 - 24 =
        // 518.
        EXPECT_EQ (b.meter.getBounds(), juce::Rectangle<int> (42, 266, 16, 252));
        EXPECT_EQ (b.gainValueLabel.getBounds(), juce::Rectangle<int> (2, 542, 56, 24));
        EXPECT_EQ (b.getMuteArea(), juce::Rectangle<int> (2, 566, 56, 32));
        // Centred in the 56-pixel mute area: 2 + (56 - 24) / 2 = 18.
        EXPECT_EQ (b.muteButton.getBounds(), juce::Rectangle<int> (18, 566, 24, 32));

        // Too short for the set fader: the section closes, the spacer gets none,
        // and the fader gives up height so the value and the mute button stay.
        b.setSize (60, 400);
        EXPECT_EQ (b.insertChain->getBounds(), juce::Rectangle<int> (2, 58, 56, 0));
        EXPECT_EQ (b.spacer.getBounds(), juce::Rectangle<int>());
        // Comes to 229 instead of 300, so the fader runs from 113 to 342, where the value label
        // begins.
        EXPECT_EQ (b.fader.getHeight(), 400 - 4 - 56 - 3 - 52 - 24 - 32);
        EXPECT_EQ (b.gainValueLabel.getBounds(), juce::Rectangle<int> (2, 342, 56, 24));
        EXPECT_EQ (b.getMuteArea(), juce::Rectangle<int> (2, 366, 56, 32));
    }

    TEST_F (MainBusStripTest, TypedGainIsOneUndoStepAndATypoIsRefused)
    {
        auto& b = bus();
        undoManager.clearUndoHistory();
        auto busNode = tree.getMainBusTree (0);

        struct Case
        {
            const char* typed;
            float expected;
            const char* shown;
        };

        // Both spellings of infinity give the -60 dB floor, and +20 is clamped to 10. The 3 dB
        // between the two infinities makes the second one a real change, so each case can add a
        // step.
        const Case cases[] = { { "-6 dB", -6.0f, "-6.0" }, { "inf", -60.0f, "-inf" }, { "3 dB", 3.0f, "3.0" }, { "-INF", -60.0f, "-inf" }, { "+20", 10.0f, "10.0" } };
        int steps = 0;

        for (auto& c : cases)
        {
            // The synchronous notification runs the label's listeners before setText returns, so
            // the tree can be read on the next line.
            b.gainValueLabel.setText (c.typed, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ ((float)busNode[IDs::mainBusGainDb], c.expected) << c.typed;
            EXPECT_EQ (b.gainValueLabel.getText(), juce::String (c.shown)) << c.typed;
            EXPECT_EQ (undoSteps(), ++steps) << c.typed;
        }

        b.gainValueLabel.setText ("abc", juce::sendNotificationSync);
        EXPECT_FLOAT_EQ ((float)busNode[IDs::mainBusGainDb], 10.0f);
        EXPECT_EQ (b.gainValueLabel.getText(), "10.0");
        EXPECT_EQ (undoSteps(), steps);

        // Rounded to one decimal this would print as "-0.0"; the label has to drop the sign.
        busNode.setProperty (IDs::mainBusGainDb, -0.04f, nullptr);
        EXPECT_EQ (b.gainValueLabel.getText(), "0.0");
    }

    TEST_F (MainBusStripTest, GainAndMuteGesturesAreOneUndoStepEach)
    {
        auto& b = bus();
        undoManager.clearUndoHistory();
        auto busNode = tree.getMainBusTree (0);
        // Taken before the drag and used again for the ctrl-click, which therefore lands where the
        // thumb started, not where the drag left it.
        const auto thumb = b.fader.getThumbBounds().getCentre().toFloat();

        OkariTest::drag (b.fader, thumb, thumb.translated (0, 80.0f), {}, 20);
        EXPECT_EQ (undoSteps(), 1);
        EXPECT_LT ((float)busNode[IDs::mainBusGainDb], -5.0f);

        OkariTest::click (b.fader, thumb, ctrl);
        EXPECT_EQ (undoSteps(), 2);
        EXPECT_FLOAT_EQ ((float)busNode[IDs::mainBusGainDb], 0.0f);

        OkariTest::click (b.muteButton, { 12.0f, 16.0f });
        EXPECT_EQ (undoSteps(), 3);
        EXPECT_TRUE ((bool)busNode[IDs::mainBusMute]);
        EXPECT_TRUE (b.muteButton.isMuted());

        // The first undo lifts the mute, the second the ctrl-click's reset, which leaves the
        // dragged value below -5 dB.
        undoManager.undo();
        EXPECT_FALSE (b.muteButton.isMuted());
        undoManager.undo();
        EXPECT_LT (b.fader.getValue(), -5.0f);
        EXPECT_EQ (b.gainValueLabel.getText(), juce::String (b.fader.getValue(), 1));
    }

    TEST_F (MainBusStripTest, RenamingTheBusRenamesTheMixerAndMarksTheSessionModified)
    {
        auto& b = bus();
        bridge->clearSessionModified();

        b.nameLabel.setText ("Stage", juce::sendNotificationSync);
        EXPECT_EQ (tree.getMixerTree (0)[IDs::name].toString(), "Stage");
        EXPECT_EQ (b.getStripName(), "Stage");
        EXPECT_TRUE (bridge->isSessionModified());

        tree.getMixerTree (0).setProperty (IDs::name, "FOH", nullptr);
        EXPECT_EQ (b.nameLabel.getText(), "FOH");
    }

    TEST_F (MainBusStripTest, NameBackgroundAndTheMixerColourBand)
    {
        auto& b = bus();
        const auto background = b.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker (0.15f);

        tree.getMixerTree (0).setProperty (IDs::mixerColour, "FF00C0FF", nullptr);
        auto image = OkariTest::snapshot (b, "band");
        EXPECT_TRUE (OkariTest::pixelIs (image, 4, 5, 0xff4a4a4a));
        // The band fills the bottom three rows of the 600, 597 to 599; row 596 is still
        // background.
        EXPECT_TRUE (OkariTest::pixelIs (image, 5, 597, 0xFF00C0FF));
        EXPECT_TRUE (OkariTest::pixelIs (image, 5, 599, 0xFF00C0FF));
        EXPECT_TRUE (OkariTest::pixelIs (image, 5, 596, background.getARGB()));

        tree.getMixerTree (0).setProperty (IDs::mixerColour, "", nullptr);
        image = OkariTest::snapshot (b, "no-band");
        EXPECT_TRUE (OkariTest::pixelIs (image, 5, 597, background.getARGB()));
    }

    TEST_F (MainBusStripTest, WithoutRuntimeRecordsTheMeterStaysSilent)
    {
        auto& b = bus (5);
        // Reset, bind, then update: whatever level is read afterwards can only come from what the
        // binding found.
        b.meter.reset();
        b.bindMeterSources();
        b.meter.updateLevels();

        EXPECT_FLOAT_EQ (b.meter.getLeftLevels().peakDb, -100.0f);
        EXPECT_FALSE (b.meter.isStereo());
        EXPECT_TRUE (b.getStripName().isEmpty());
        EXPECT_EQ (b.insertChain, nullptr);
    }
} // namespace MainBusStripTests
