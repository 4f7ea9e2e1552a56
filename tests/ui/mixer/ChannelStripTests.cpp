/*
 * Checks mixer channel strips from several sides: where their parts lie, what a gesture or typed
 * text writes to the tree, and what a write to the tree shows on the strip. The tests share one
 * fixture under several alias names, so the channel numbers keep their meaning: in the first
 * mixer, 0 is a mono strip, 1 a stereo strip and 2 an aux. A gesture travels from the control to
 * the tree and back to the control, so the tests read both ends. Tests that count undo steps clear
 * the history once the strip exists, so that the count starts at zero. The drag tests also need a
 * drag container and a window around the strips.
 */
#include "tests/ui/mixer/StripTestSupport.h"
#include "ui/shell/NotificationManager.h"

namespace ChannelStripTests
{
    using namespace MixerTest;

    // The left button is part of both sets because a mouse event carries its button in the
    // modifiers; with the key alone the event would not describe a left press.
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);

    //==============================================================================
    using ChannelStripLayout = StripFixture;

    // The numbers add up across the 52-pixel width: margin 2, fader 30, gap 2, meter 16, margin 2.
    // The input row splits the same inner 48 pixels into 37 for the selector and 11 for the stereo
    // mark.
    TEST_F (ChannelStripLayout, RegularAndAuxStripsWithTheDefaults)
    {
        auto& regular = strip (0);
        auto& aux = strip (2);

        EXPECT_EQ (regular.getWidth(), 52);
        EXPECT_EQ (regular.getHeight(), 600);
        EXPECT_EQ (regular.fader.getX(), 2);
        EXPECT_EQ (regular.fader.getWidth(), 30);
        EXPECT_EQ (regular.meter.getX(), 34);
        EXPECT_EQ (regular.meter.getWidth(), 16);
        // The meter is inset by 24 pixels at both ends of the fader, so a 300-pixel fader has a
        // 252-pixel meter beside it.
        EXPECT_EQ (regular.meter.getY(), regular.fader.getY() + 24);
        EXPECT_EQ (regular.meter.getBottom(), regular.fader.getBottom() - 24);
        EXPECT_EQ (regular.fader.getHeight(), 300);
        EXPECT_TRUE (regular.inputSelector.isVisible());
        EXPECT_EQ (regular.getStereoIndicatorBounds(),
                   juce::Rectangle<int> (39, 32, 11, 20));
        EXPECT_EQ (regular.inputSelector.getBounds(),
                   juce::Rectangle<int> (2, 32, 37, 20));
        EXPECT_TRUE (regular.muteSoloButtons.isVisible());
        // The foot keeps the 2-pixel margin: 600 - 2 = 598. The aux button below ends on the same
        // line, 566 + 32.
        EXPECT_EQ (regular.muteSoloButtons.getBounds().getBottom(), 598);

        EXPECT_FALSE (aux.inputSelector.isVisible());
        EXPECT_TRUE (aux.getStereoIndicatorBounds().isEmpty());
        EXPECT_EQ (aux.panKnob.getStyle(), 1);
        // An assertion that stops the test, since the button is dereferenced two lines down.
        ASSERT_NE (aux.muteButton, nullptr);
        EXPECT_FALSE (aux.muteSoloButtons.isVisible());
        // The single button is 24 wide and centred: (52 - 24) / 2 = 14.
        EXPECT_EQ (aux.muteButton->getBounds(), juce::Rectangle<int> (14, 566, 24, 32));

        // The blank 20-pixel row keeps the lower parts of both kinds in line.
        EXPECT_EQ (aux.splitBar.getBounds(), regular.splitBar.getBounds());
        EXPECT_EQ (aux.panKnob.getBounds(), regular.panKnob.getBounds());
        EXPECT_EQ (aux.fader.getBounds(), regular.fader.getBounds());
    }

    TEST_F (
        ChannelStripLayout,
        TheSectionTakesWhatItNeedsTheSpacerTheRestAndAShortStripKeepsItsControlsInView)
    {
        auto& s = strip (0);
        ASSERT_NE (s.scrollSection, nullptr);
        const auto contentHeight = s.scrollSection->getContentHeight();
        ASSERT_GT (contentHeight, 0);
        // The content must be smaller than the 129 pixels on offer, or the spacer would have
        // nothing left and the bounds checked below would not apply. The 129 comes from 600 - 2
        // (bottom margin) - 408 - 3 - 58. The 408 is pan knob 60, fader 300, value 16 and buttons
        // 32.
        ASSERT_LT (contentHeight, 129);

        // 600: 58 above the section, 3 + 408 below the spacer.
        EXPECT_EQ (s.scrollSection->getBounds(),
                   juce::Rectangle<int> (2, 58, 48, contentHeight));
        EXPECT_EQ (
            s.spacer.getBounds(),
            juce::Rectangle<int> (2, 58 + contentHeight, 48, 129 - contentHeight));
        // 58 + 129 = 187 whatever the content height is, because section and spacer share a fixed
        // total.
        EXPECT_EQ (s.splitBar.getY(), 187);

        // Too short for the set fader: the section closes (never left over the
        // pan knob) and the fader gives up height, so the pan knob, the value
        // and the buttons stay on the strip.
        s.setSize (52, 400);
        EXPECT_EQ (s.scrollSection->getBounds(), juce::Rectangle<int> (2, 58, 48, 0));
        EXPECT_TRUE (s.spacer.getBounds().isEmpty());
        EXPECT_EQ (s.splitBar.getBounds(), juce::Rectangle<int> (2, 58, 48, 3));
        EXPECT_EQ (s.panKnob.getY(), 61);
        // The terms are both margins (4), the rows above the section (56), the split bar (3), the
        // pan knob (60), the value (16) and the buttons (32). That leaves 229, so the fader ends
        // at 121 + 229 = 350, where the value label begins.
        EXPECT_EQ (s.fader.getBounds(), juce::Rectangle<int> (2, 121, 30, 400 - 4 - 56 - 3 - 60 - 16 - 32));
        EXPECT_EQ (s.gainValueLabel.getBounds(), juce::Rectangle<int> (2, 350, 48, 16));
        EXPECT_EQ (s.muteSoloButtons.getBounds(), juce::Rectangle<int> (2, 366, 48, 32));

        // Never below the smallest fader: a still shorter strip cuts at the foot.
        s.setSize (52, 250);
        // 127 pixels remain, less than the smallest fader height of 150, so the fader takes them
        // all and ends at 248. The value label under it gets no height.
        EXPECT_EQ (s.fader.getHeight(), 250 - 4 - 56 - 3 - 60); // all that is left of 150
        EXPECT_EQ (s.gainValueLabel.getHeight(), 0);

        // Less than the two margins together (3 - 4 = -1), so this checks that heights stop at
        // zero instead of turning negative.
        s.setSize (52, 3);
        EXPECT_TRUE (s.spacer.getBounds().isEmpty());
        EXPECT_EQ (s.nameLabel.getHeight(), 0);
    }

    //==============================================================================
    using ChannelStripEdits = StripFixture;

    TEST_F (ChannelStripEdits, TypedGainIsOneUndoStepAndATypoIsRefused)
    {
        auto& s = strip (0);
        undoManager.clearUndoHistory();

        struct Case
        {
            const char* typed;
            float expected;
            const char* shown;
        };

        // The order matters: neighbouring entries lead to different gains, so each one is a real
        // change and adds an undo step. "-2" stands between "+20" and "+25" because both of those
        // are limited to 10 dB, and the second would otherwise change nothing. "inf" means -60 dB
        // with or without its minus sign, and that value is shown as "-inf".
        const Case cases[] = { { "-6 dB", -6.0f, "-6.0" }, { "inf", -60.0f, "-inf" }, { "3 dB", 3.0f, "3.0" }, { "-INF", -60.0f, "-inf" }, { "+20", 10.0f, "10.0" }, { "-2", -2.0f, "-2.0" }, { "+25", 10.0f, "10.0" } };
        int steps = 0;

        for (auto& c : cases)
        {
            // The synchronous notification runs the label's listeners before setText returns, so
            // the tree, the fader and the rewritten text can be read at once.
            s.gainValueLabel.setText (c.typed, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ ((float)channelNode (0)[IDs::gainDb], c.expected) << c.typed;
            EXPECT_FLOAT_EQ (s.fader.getValue(), c.expected) << c.typed;
            EXPECT_EQ (s.gainValueLabel.getText(), juce::String (c.shown)) << c.typed;
            EXPECT_EQ (undoSteps(), ++steps) << c.typed;
        }

        // Text that is not a number leaves the last gain of 10 dB in place, puts its text back in
        // the label and adds no undo step.
        s.gainValueLabel.setText ("abc", juce::sendNotificationSync);
        EXPECT_FLOAT_EQ ((float)channelNode (0)[IDs::gainDb], 10.0f);
        EXPECT_EQ (s.gainValueLabel.getText(), "10.0");
        EXPECT_EQ (undoSteps(), steps);
    }

    TEST_F (ChannelStripEdits, EveryGestureIsOneUndoStep)
    {
        auto& s = strip (0);
        s.setTopLeftPosition (0, 0);
        undoManager.clearUndoHistory();
        // Taken before the drag, while the gain is still 0 dB. The Ctrl-click below uses the same
        // point although the thumb has moved up by then.
        const auto thumb = s.fader.getThumbBounds().getCentre().toFloat();

        // Twenty mouse moves within one press must merge into a single undo step.
        OkariTest::drag (s.fader, thumb, thumb.translated (0, -60.0f), {}, 20);
        EXPECT_EQ (undoSteps(), 1);
        EXPECT_GT ((float)channelNode (0)[IDs::gainDb], 0.0f);

        // Ctrl-click returns the gain to 0 dB, and that reset is a step of its own instead of
        // joining the drag before it.
        OkariTest::click (s.fader, thumb, ctrl);
        EXPECT_EQ (undoSteps(), 2);
        EXPECT_FLOAT_EQ ((float)channelNode (0)[IDs::gainDb], 0.0f);

        OkariTest::click (s.muteSoloButtons,
                          s.muteSoloButtons.getMuteBounds().getCentre().toFloat());
        EXPECT_EQ (undoSteps(), 3);
        EXPECT_TRUE ((bool)channelNode (0)[IDs::mute]);
        EXPECT_TRUE (s.muteSoloButtons.isMuted());

        OkariTest::click (s.muteSoloButtons,
                          s.muteSoloButtons.getSoloBounds().getCentre().toFloat());
        EXPECT_EQ (undoSteps(), 4);
        EXPECT_TRUE ((bool)channelNode (0)[IDs::solo]);

        // Steps come back in reverse order: the first undo takes back the solo, the second the
        // mute. The button has to follow the tree here, as no click tells it.
        undoManager.undo();
        undoManager.undo();
        EXPECT_FALSE ((bool)channelNode (0)[IDs::mute]);
        EXPECT_FALSE (s.muteSoloButtons.isMuted());
    }

    TEST_F (ChannelStripEdits,
            TenWheelStepsAfterARenameAreOneStepAndUndoKeepsTheRename)
    {
        auto& s = strip (0);
        undoManager.clearUndoHistory();

        // The rename comes directly before the wheel steps to show that they do not merge into it,
        // which would make one undo lose both.
        s.nameLabel.setText ("Lead", juce::sendNotificationSync);
        EXPECT_EQ (channelNode (0)[IDs::name].toString(), "Lead");

        const auto centre = s.fader.getLocalBounds().getCentre().toFloat();

        for (int i = 0; i < 10; ++i)
            OkariTest::mouseWheel (s.fader, centre, 0.0f, -1.0f);

        // One step for the rename and one for all ten wheel moves. A gain below -20 dB shows that
        // the moves added up and that it was not just the last one that counted.
        EXPECT_EQ (undoSteps(), 2);
        EXPECT_LT ((float)channelNode (0)[IDs::gainDb], -20.0f);

        undoManager.undo();
        EXPECT_FLOAT_EQ ((float)channelNode (0)[IDs::gainDb], 0.0f);
        EXPECT_EQ (channelNode (0)[IDs::name].toString(), "Lead");
        EXPECT_EQ (s.nameLabel.getText(), "Lead");
    }

    TEST_F (ChannelStripEdits, AuxMuteIsOneStepAndTheButtonFollowsTheTree)
    {
        auto& aux = strip (2);
        undoManager.clearUndoHistory();

        OkariTest::click (*aux.muteButton,
                          aux.muteButton->getLocalBounds().getCentre().toFloat());
        EXPECT_TRUE ((bool)channelNode (2)[IDs::mute]);
        EXPECT_TRUE (aux.muteButton->isMuted());
        EXPECT_EQ (undoSteps(), 1);

        // Undo changes the tree and not the button, so the button can be right again only by
        // listening to the tree.
        undoManager.undo();
        EXPECT_FALSE (aux.muteButton->isMuted());
    }

    //==============================================================================
    using ChannelStripModel = StripFixture;

    TEST_F (ChannelStripModel, PropertyWritesReachTheControls)
    {
        auto& s = strip (1);
        auto node = channelNode (1);

        // Passing no undo manager writes straight to the tree, as a change from outside the strip
        // would. The strip must pick it up through its listener.
        node.setProperty (IDs::gainDb, -12.5f, nullptr);
        node.setProperty (IDs::pan, -0.5f, nullptr);
        node.setProperty (IDs::mute, true, nullptr);
        node.setProperty (IDs::solo, true, nullptr);
        node.setProperty (IDs::name, "Pads", nullptr);
        // Source ids count from zero and the shown names from one, so 2 and 3 appear as "3/4".
        node.setProperty (IDs::inputSourceId, "ipc_out_2+ipc_out_3", nullptr);
        node.setProperty (IDs::channelColour, "FF20C040", nullptr);

        EXPECT_FLOAT_EQ (s.fader.getValue(), -12.5f);
        EXPECT_EQ (s.gainValueLabel.getText(), "-12.5");
        EXPECT_FLOAT_EQ (s.panKnob.getPan(), -0.5f);
        EXPECT_TRUE (s.muteSoloButtons.isMuted());
        EXPECT_TRUE (s.muteSoloButtons.isSoloed());
        EXPECT_EQ (s.nameLabel.getText(), "Pads");
        EXPECT_EQ (s.inputSelector.getCurrentSource().displayName, "DAW Return 3/4");
        // The name colour keeps a brightness of at least 0.75. The largest component here is 0xC0,
        // and 192 / 255 is about 0.753, so the colour is used unchanged.
        EXPECT_EQ (s.nameLabel.findColour (juce::Label::textColourId),
                   juce::Colour (0xFF20C040))
            << "bright enough already";
    }

    TEST_F (ChannelStripModel, ChannelColourDrivesTheNameTheOutlineAndTheBottomBar)
    {
        auto& s = strip (1);
        auto node = channelNode (1);
        // Chosen to be very dark: its brightness is 16 / 255, about 0.06. The name must be lifted
        // to 0.75 to stay readable, while the outline and the bar keep the colour as written.
        const auto colour = juce::Colour (0xFF100008);
        const auto selectionColour = juce::Colour (0xFF6495ED);
        const auto background =
            s.getLookAndFeel()
                .findColour (juce::ResizableWindow::backgroundColourId)
                .darker (0.1f);
        // The expected selection fill: the colour at alpha 0x1A (26 / 255, about a tenth) laid
        // over the strip's background. Comparing with the blended result catches a wrong alpha as
        // well as a wrong colour.
        const auto fillOver = [&background] (juce::Colour c)
        {
            return background.overlaidWith (c.withAlpha ((juce::uint8)0x1A)).getARGB();
        };

        node.setProperty (IDs::channelColour, "FF100008", nullptr);
        EXPECT_NEAR (s.nameLabel.findColour (juce::Label::textColourId).getBrightness(),
                     0.75f, 0.005f);

        // Selected: a 2-pixel outline and a faint fill in the channel colour.
        selection().selectOnly (0, 1, false);
        auto image = OkariTest::snapshot (s, "coloured-selected");
        EXPECT_TRUE (OkariTest::pixelIs (image, 0, 300, colour.getARGB()));
        EXPECT_TRUE (OkariTest::pixelIs (image, 1, 300, colour.getARGB()));
        // This point lies inside the 2-pixel outline, so it shows the fill. It is read again after
        // deselecting, when it must be plain background.
        EXPECT_TRUE (OkariTest::pixelIs (image, 3, 29, fillOver (colour)));

        // Unselected: the 3-pixel bar across the bottom.
        selection().clearSelection (0);
        image = OkariTest::snapshot (s, "coloured");
        // The bar covers rows 597 to 599 of the 600. Row 596 is read as well, to catch a bar that
        // is too tall.
        EXPECT_TRUE (OkariTest::pixelIs (image, 1, 597, colour.getARGB()));
        EXPECT_TRUE (OkariTest::pixelIs (image, 1, 599, colour.getARGB()));
        EXPECT_TRUE (OkariTest::pixelIs (image, 1, 596, background.getARGB()));
        EXPECT_TRUE (OkariTest::pixelIs (image, 3, 29, background.getARGB()));

        node.setProperty (IDs::channelColour, "", nullptr);
        EXPECT_EQ (s.nameLabel.findColour (juce::Label::textColourId),
                   juce::Colour (0xFFE8E8E8));
        image = OkariTest::snapshot (s, "uncoloured");
        EXPECT_TRUE (OkariTest::pixelIs (image, 1, 597, background.getARGB()));

        // A strip without a colour of its own still shows its selection, with the general
        // selection colour for both outline and fill.
        selection().selectOnly (0, 1, false);
        image = OkariTest::snapshot (s, "uncoloured-selected");
        EXPECT_TRUE (OkariTest::pixelIs (image, 0, 300, selectionColour.getARGB()));
        EXPECT_TRUE (OkariTest::pixelIs (image, 3, 29, fillOver (selectionColour)));
    }

    // The tree tells its listeners in the order of their addresses, so a strip
    // may hear of a write before its channel handle does; many strips at once
    // make both orders happen.
    TEST_F (ChannelStripModel, EveryStripShowsAColourAndABusMuteTheMomentTheyAreWritten)
    {
        // The returned references are not needed, because the fixture keeps what it builds in
        // strips and buses, which the loops below go through. All 16 strips show the same channel.
        for (int i = 0; i < 16; ++i)
        {
            strip (1);
            bus();
        }

        const char* colours[] = { "FF20C040", "FF4080FF", "" };

        for (auto* text : colours)
        {
            channelNode (1).setProperty (IDs::channelColour, text, nullptr);

            // Read straight after the write with no message loop in between, so a strip that
            // repaints its name later, or from a stale copy of the colour, fails here.
            for (auto& s : strips)
                EXPECT_EQ (s->nameLabel.findColour (juce::Label::textColourId),
                           ChannelStrip::nameColourFor (text))
                    << text;
        }

        // Each value differs from the one before it, as a property set to the value it already has
        // does not notify the tree's listeners.
        for (auto muted : { true, false, true })
        {
            tree.getMainBusTree (0).setProperty (IDs::mainBusMute, muted, nullptr);

            for (auto& b : buses)
                EXPECT_EQ (b->muteButton.isMuted(), muted);
        }
    }

    TEST_F (ChannelStripModel, StereoMarkHasTwoBarsMonoOneAndAuxNone)
    {
        const juce::uint32 mark = 0xFFB0B0B0;
        // Row 32..51, mark x 39..49: height 12 from y 36, centre 42.
        auto mono = OkariTest::snapshot (strip (0), "mono");
        auto stereo = OkariTest::snapshot (strip (1), "stereo");
        auto aux = OkariTest::snapshot (strip (2), "aux");

        // Two bars of two pixels each, at 41..42 and 45..46. The mono bar stands between them at
        // 43..44, so columns 41, 43 and 46 are enough to tell the two marks apart.
        for (int x : { 41, 42, 45, 46 })
            EXPECT_TRUE (OkariTest::pixelIs (stereo, x, 40, mark)) << x;

        EXPECT_FALSE (OkariTest::pixelIs (stereo, 43, 40, mark));
        EXPECT_TRUE (OkariTest::pixelIs (mono, 43, 40, mark));
        EXPECT_TRUE (OkariTest::pixelIs (mono, 44, 40, mark));
        EXPECT_FALSE (OkariTest::pixelIs (mono, 41, 40, mark));
        EXPECT_FALSE (OkariTest::pixelIs (mono, 46, 40, mark));
        // Rows 36 and 47 are the first and last of the 12-pixel bar, and row 48 is the first one
        // below it.
        EXPECT_TRUE (OkariTest::pixelIs (stereo, 41, 36, mark));
        EXPECT_TRUE (OkariTest::pixelIs (stereo, 41, 47, mark));
        EXPECT_FALSE (OkariTest::pixelIs (stereo, 41, 48, mark));

        // Covers the full width the mark has on a regular strip, 39 up to but not including 50, at
        // a height where both other kinds have a bar.
        for (int x = 39; x < 50; ++x)
            EXPECT_FALSE (OkariTest::pixelIs (aux, x, 40, mark)) << x;
    }

    TEST_F (ChannelStripModel,
            RebindingWithoutRuntimeRecordsShowsSilenceAndReadsNothing)
    {
        // The second argument is the mixer, so this is channel 0 of mixer 7, for which there are
        // no runtime records. Rebinding and updating must still work and leave both sides at the
        // silent level of -100 dB.
        auto& s = strip (0, 7);
        s.rebindMeters();
        s.meter.updateLevels();

        EXPECT_FLOAT_EQ (s.meter.getLeftLevels().peakDb, -100.0f);
        EXPECT_FLOAT_EQ (s.meter.getRightLevels().peakDb, -100.0f);
        EXPECT_FALSE (s.meter.isStereo());
        EXPECT_TRUE (s.getStripName().isEmpty());
    }

    //==============================================================================
    using ChannelStripSelection = StripFixture;

    TEST_F (ChannelStripSelection,
            RightClickSelectsAnUnselectedStripAndKeepsAGroup)
    {
        auto& a = strip (0);
        auto& b = strip (1);

        OkariTest::rightClick (a, stripSpot());
        EXPECT_EQ (selection().getSelection (0, false), (std::set<size_t>{ 0 }));

        // With both strips in the group, a right click on either member must leave the group
        // whole, so that a menu can act on all of it.
        selection().addToSelection (0, 1, false);
        OkariTest::rightClick (b, stripSpot());
        EXPECT_EQ (selection().getSelection (0, false), (std::set<size_t>{ 0, 1 }));
        OkariTest::rightClick (a, stripSpot());
        EXPECT_EQ (selection().getSelection (0, false), (std::set<size_t>{ 0, 1 }));
    }

    TEST_F (ChannelStripSelection,
            APlainClickNarrowsTheGroupOnReleaseAndModifiedClicksDoNot)
    {
        auto& a = strip (0);
        strip (1);

        struct Case
        {
            juce::ModifierKeys mods;
            std::set<size_t> after;
        };

        const Case cases[] = { { {}, { 0 } }, { shift, { 0, 1 } }, { ctrl, { 0, 1 } } };

        for (auto& c : cases)
        {
            // Set up again for each case, because the plain click of the first case leaves just
            // strip 0 selected.
            selection().selectOnly (0, 0, false);
            selection().addToSelection (0, 1, false);

            // Press and release are sent apart because the timing is the rule under test:
            // narrowing on the press would break up the group before a drag could carry it.
            OkariTest::mouseDown (a, stripSpot(), c.mods);
            EXPECT_EQ (selection().getSelection (0, false), (std::set<size_t>{ 0, 1 }))
                << "nothing changes on the press";
            OkariTest::mouseUp (a, stripSpot(), c.mods);
            EXPECT_EQ (selection().getSelection (0, false), c.after);
        }
    }

    TEST_F (ChannelStripSelection, RegularAndAuxSelectionsExcludeEachOther)
    {
        auto& regular = strip (0);
        auto& aux = strip (2);

        OkariTest::click (aux, stripSpot());
        // The flag asks for the aux selection. The set holds the channel's index in the mixer, 2,
        // not its place among the auxes.
        EXPECT_EQ (selection().getSelection (0, true), (std::set<size_t>{ 2 }));

        OkariTest::click (regular, stripSpot());
        EXPECT_EQ (selection().getSelection (0, false), (std::set<size_t>{ 0 }));
        EXPECT_TRUE (selection().getSelection (0, true).empty());
    }

    //==============================================================================
    /** Strips in a drag-and-drop container, shown in a real window. */
    struct DragHost : juce::Component, juce::DragAndDropContainer
    {
    };

    using ChannelStripDrag = StripFixture;

    TEST_F (ChannelStripDrag, StartsAtSixPixelsWithTheStripsDescription)
    {
        DragHost host;
        host.setSize (200, 600);
        auto& regular = strip (1);
        auto& aux = strip (2);
        // A strip looks for its drag container among its parents, so it must sit inside the host
        // before a drag can start. The host does not own the strips.
        host.addAndMakeVisible (regular);
        host.addAndMakeVisible (aux);
        regular.setTopLeftPosition (0, 0);
        aux.setTopLeftPosition (60, 0);
        OkariTest::TestWindow window (host);

        window.mouseDown (regular, stripSpot());
        // Distance is measured from the press and not summed along the way. The first two moves
        // cover about 9 pixels together, yet each ends less than 6 from the start, so no drag
        // begins.
        window.mouseDrag (regular, stripSpot().translated (5.0f, 0.0f));
        window.mouseDrag (regular,
                          stripSpot().translated (4.0f, 4.0f)); // 5.66, truncated to 5
        EXPECT_FALSE (host.isDragAndDropActive());
        window.mouseDrag (regular, stripSpot().translated (0.0f, 6.0f));
        ASSERT_TRUE (host.isDragAndDropActive());
        EXPECT_EQ (host.getCurrentDragDescription().toString(), "channel_1");
        window.mouseUp (regular, stripSpot().translated (0.0f, 6.0f));
        // A drag ends some time after the release, so messages are pumped until it is over.
        // Otherwise the first drag could still be active when the aux is pressed.
        ASSERT_TRUE (
            OkariTest::pumpUntil ([&]
                                  { return ! host.isDragAndDropActive(); }));

        window.mouseDown (aux, stripSpot());
        window.mouseDrag (aux, stripSpot().translated (6.0f, 0.0f));
        ASSERT_TRUE (host.isDragAndDropActive());
        // Auxes are numbered among themselves in the description: channel 2 is the first aux and
        // becomes 0.
        EXPECT_EQ (host.getCurrentDragDescription().toString(), "aux_channel_0");
        window.mouseUp (aux, stripSpot().translated (6.0f, 0.0f));
        OkariTest::pumpUntil ([&]
                              { return ! host.isDragAndDropActive(); });
    }

    TEST_F (ChannelStripDrag, TheImageCountsTheGroupOnlyWhenTheStripIsInIt)
    {
        auto& a = strip (0);
        strip (1);

        // The count's line (y 28..47) is plain fill without the count.
        auto countDrawn = [] (const juce::Image& image)
        {
            // The fill is sampled below the count's line, so the search needs no fixed colour. A
            // single differing pixel means that something is drawn there.
            const auto fill = image.getPixelAt (4, 60);

            for (int y = 28; y < 48; ++y)
                for (int x = 4; x < 48; ++x)
                    if (image.getPixelAt (x, y) != fill)
                        return true;

            return false;
        };

        selection().selectOnly (0, 0, false);
        auto single = a.createDragImage();
        EXPECT_EQ (single.getHeight(), 100);
        EXPECT_FALSE (countDrawn (single));

        selection().addToSelection (0, 1, false);
        auto group = a.createDragImage();
        OkariTest::saveSnapshot (group, "ChannelStripDrag.group-image");
        EXPECT_TRUE (countDrawn (group));

        // The group still has two members but strip 0 is not one of them, so dragging strip 0
        // moves it alone and its image carries no count.
        selection().selectOnly (0, 1, false);
        selection().addToSelection (0, 3, false);
        EXPECT_FALSE (countDrawn (a.createDragImage()));
    }

    using ChannelStripInput = StripFixture;

    /** Picks the selector's menu entry with this text, as the user would. */
    bool pick (InputSelector& selector, const juce::String& text)
    {
        // Building the menu fills this map from item id to source. The choice is then applied by
        // id, the same path a menu result takes, without opening a menu.
        InputSelector::SourcesById ids;
        selector.buildSourceMenu (ids);

        for (auto& [id, source] : ids)
        {
            if (source.displayName == text)
            {
                // True means that the entry was offered and applied, not that the strip accepted
                // the source. A bus that would close a loop is still listed and is refused after
                // this call.
                selector.applyMenuResult (id, ids);
                return true;
            }
        }

        return false;
    }

    TEST_F (ChannelStripInput, APickedPairOrBusIsShownAndARefusedBusLeavesTheSourceAsItWas)
    {
        ASSERT_TRUE (addRoute (Okari::MixerMainBus, "mixMain", "chC"));
        auto& keys = strip (1);
        undoManager.clearUndoHistory();
        // The notification manager is one instance shared by the whole program, so the test
        // compares with the count at this moment instead of expecting a fixed number.
        const auto notes = Okari::NotificationManager::getInstance().getCount();

        EXPECT_FALSE (pick (keys.inputSelector, "Main Bus")) << "a channel never takes its own mixer's bus";

        ASSERT_TRUE (pick (keys.inputSelector, "Input 3/4"));
        // The id names both halves of the stereo pair, again counted from zero, while the shown
        // name counts from one.
        EXPECT_EQ (keys.inputSelector.getCurrentSource().sourceId, "hw_in_2+hw_in_3");
        EXPECT_EQ (keys.inputSelector.getCurrentSource().displayName, "Input 3/4");
        EXPECT_EQ (treeRoutes().size(), 3u);

        // The Monitor mixer already takes this mixer's bus: the route would close a loop.
        ASSERT_TRUE (pick (keys.inputSelector, "Monitor Bus"));
        EXPECT_EQ (keys.inputSelector.getCurrentSource().displayName, "Input 3/4");
        EXPECT_EQ (inputSourceOf (0, 1), "hw_in_2+hw_in_3");
        // Still the single step of picking "Input 3/4": the refused bus leaves nothing to undo,
        // but does add one notification.
        EXPECT_EQ (undoSteps(), 1);
        EXPECT_EQ (Okari::NotificationManager::getInstance().getCount(), notes + 1);

        // One undo goes right back to the state before the pair was picked, which also shows that
        // the refusal left no hidden step.
        undoManager.undo();
        EXPECT_EQ (keys.inputSelector.getCurrentSource().displayName, "No Input");

        // The same bus is allowed here because the strip belongs to another mixer. Mind the order
        // of arguments: strip takes the channel first and then the mixer, inputSourceOf the mixer
        // first.
        auto& click = strip (0, 1);
        ASSERT_TRUE (pick (click.inputSelector, "Main Bus"));
        EXPECT_EQ (click.inputSelector.getCurrentSource().displayName, "Main Bus");
        EXPECT_EQ (inputSourceOf (1, 0), "mixMain");
    }
} // namespace ChannelStripTests
