/*
 * Exercises one mixer tab from layout to dragging: where the channel area, split bar, aux area and
 * bus strip end up, how they are painted, and how gestures on strips reach the model. Tests
 * describe the channels in a session, build a tab on the first mixer, act on it, and then read
 * component bounds, snapshot pixels or the property tree. After a change made outside the tab,
 * rebuildStrips has to run before strips are read again. Drag tests need the tab in a window,
 * because presses, drags and releases go through that window. Channel indices in the tree count
 * regular and aux channels together, while the strip lists and drop slots count one kind only.
 */
#include "model/PluginSlot.h"
#include "support/TextContrast.h"
#include "tests/ui/mixer/MixerTabTestSupport.h"

namespace MixerTabContentTests
{
    using namespace MixerTest;
    using OkariTest::pixelIs;

    // Taken from the default look and feel at the time of the call, so expected pixels follow the
    // theme in force instead of a fixed colour.
    juce::Colour background()
    {
        return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }

    struct TabLayout : TabFixture
    {
    };

    TEST_F (TabLayout, WithoutAuxStripsTheChannelAreaReachesTheBusStrip)
    {
        startWith ({ { "A" }, { "B" } });
        auto& t = makeTab();

        // From the right of a 1000 px tab: 1 px margin, 60 px bus strip, 1 px spacing and the 2 px
        // separator leave 936 px. With no aux channel the hidden bar and the empty aux area take
        // nothing from that.
        EXPECT_FALSE (t.getResizerBar().isVisible());
        // The channel area ends where the separator before the bus strip begins.
        EXPECT_EQ (t.getChannelViewport().getBounds(), juce::Rectangle<int> (0, 0, 936, 700));
        EXPECT_EQ (t.getAuxViewport().getWidth(), 0);
        EXPECT_EQ (t.getMainBusStrip()->getBounds(), juce::Rectangle<int> (939, 1, 60, 698));

        // Regular strips from the 5-px margin, one step (52 + 1) apart.
        ASSERT_EQ (t.getChannelStrips().size(), 2u);
        EXPECT_EQ (t.getChannelStrips()[0]->getBounds(), juce::Rectangle<int> (5, 1, 52, 698));
        EXPECT_EQ (t.getChannelStrips()[1]->getBounds(), juce::Rectangle<int> (58, 1, 52, 698));
        EXPECT_EQ (t.getChannelContainer().getWidth(), 936);
        EXPECT_EQ (t.getChannelContainer().stripCount, 2);
        EXPECT_EQ (t.getAuxContainer().stripCount, 0);

        // The 2-px separator left of the bus strip, in the background made contrasting.
        auto image = OkariTest::snapshot (t);
        auto const separator = background().contrasting (0.2f).getARGB();
        // The separator fills columns 936 and 937. The probes at 935 and 938 pin both edges, so a
        // line one pixel too wide or shifted fails.
        EXPECT_TRUE (pixelIs (image, 936, 300, separator));
        EXPECT_TRUE (pixelIs (image, 937, 300, separator));
        EXPECT_TRUE (pixelIs (image, 935, 300, background().getARGB()));
        EXPECT_TRUE (pixelIs (image, 938, 300, background().getARGB()));
    }

    // 22 regular strips need 5 + 22 * 53 = 1171 px. Two aux steps and the bar leave 936 - 106 - 6
    // = 824 px, so the channel area has to scroll.
    TEST_F (TabLayout, WithManyStripsTheSeparatorFeetAndColourBarsStayClearOfTheBusAndTheScrollBar)
    {
        std::vector<ChannelSpec> channels;

        for (int i = 1; i <= 22; ++i)
            channels.push_back ({ "Ch " + std::to_string (i) });

        channels.push_back ({ "FX", true });
        channels.push_back ({ "FX2", true });
        startWith (channels);

        // The loop runs over the tree's channels, so regular and aux strips alike get the green
        // bar that is probed at the end.
        for (size_t i = 0; i < tree.getNumChannels (0); ++i)
            tree.getChannelTree (0, i).setProperty (IDs::channelColour, "ff00c000", nullptr);

        auto& t = makeTab (1000, 700);
        ASSERT_EQ (t.getChannelStrips().size(), 22u);
        auto const& viewport = t.getChannelViewport();
        ASSERT_TRUE (viewport.isHorizontalScrollBarShown());
        auto const bar = viewport.getScrollBarThickness();
        ASSERT_GT (bar, 0);

        // Nothing of the channel area reaches the separator or the bus strip.
        auto const bus = t.getMainBusStrip()->getBounds();
        // The same sum as in the layout without auxes: 1 px of spacing and 2 px of separator must
        // stay free left of the bus strip.
        EXPECT_LE (t.getAuxViewport().getRight(), bus.getX() - 1 - 2);
        EXPECT_LE (viewport.getRight(), bus.getX() - 1 - 2);

        // Every strip, and so its buttons and colour bar, ends above the scroll bar;
        // the bus strip gives up the same height so the rows stay level.
        for (auto* list : { &t.getChannelStrips(), &t.getAuxStrips() })
            for (auto& strip : *list)
            {
                // Strips leave 1 px free at the bottom of their container, and the container
                // itself has to be shorter than the tab by at least the scroll bar's thickness.
                EXPECT_LE (strip->getBottom(), strip->getParentHeight() - 1) << strip->getName();
                EXPECT_LE (strip->getParentHeight(), 700 - bar);
                EXPECT_LE (strip->muteSoloButtons.getBottom(), strip->getHeight() - 2);
            }

        // Were the bus strip to keep the full height, its lower controls would sit deeper than
        // those of the strips beside it.
        EXPECT_EQ (bus.getBottom(), t.getChannelStrips()[0]->getBottom());

        auto image = OkariTest::snapshot (t);
        auto const separator = background().contrasting (0.2f).getARGB();

        // The lowest probe is 10 px from the tab's bottom, so a separator that stops early along
        // with the shortened strips would be caught.
        for (int y : { 100, 400, 690 })
        {
            EXPECT_TRUE (pixelIs (image, bus.getX() - 3, y, separator)) << y;
            EXPECT_TRUE (pixelIs (image, bus.getX() - 2, y, separator)) << y;
        }

        // The colour bar of a strip in view and of an aux strip shows whole, just above the scroll bar.
        auto const& first = *t.getChannelStrips()[0];
        // The colour bar takes the last three rows of the strip. The loop below checks each of
        // them, so a bar cut off by even one row fails.
        auto const barTop = first.getBottom() - 3;
        ASSERT_LT (first.getBottom(), 700 - bar + 1);

        for (int y = barTop; y < first.getBottom(); ++y)
            EXPECT_TRUE (pixelIs (image, first.getX() + 20, y, 0xff00c000, 2)) << y;

        auto const& aux = *t.getAuxStrips()[0];
        auto const auxBottom = aux.getBottom() + t.getAuxViewport().getY();
        // The strip's x counts from the container's left edge, so the viewport's position is added
        // and its scroll offset taken away. Bottom minus 2 is the middle row of the three-row
        // colour bar.
        EXPECT_TRUE (pixelIs (image, t.getAuxViewport().getX() + aux.getX() - t.getAuxViewport().getViewPositionX() + 20, auxBottom - 2, 0xff00c000, 2));

    }

    // Follows the flag that says whether the user placed the split through its whole life: unset,
    // set by a drag, kept while an aux remains, read by another tab, and cleared with the last
    // aux.
    TEST_F (TabLayout, AuxSplitStartsAtOneStepAndKeepsTheUsersWidthUntilTheLastAuxGoes)
    {
        startWith ({ { "A" }, { "B" } });
        auto& t = makeTab();

        ASSERT_TRUE (addChannel ("FX", true));
        t.rebuildStrips();

        ASSERT_EQ (t.getAuxStrips().size(), 1u);
        EXPECT_TRUE (t.getResizerBar().isVisible());
        // One aux step is 52 + 1 = 53 px, and the bar takes 6. The 936 px therefore divide into
        // 877 + 6 + 53, with the three pieces touching.
        EXPECT_EQ (t.getChannelViewport().getBounds(), juce::Rectangle<int> (0, 0, 877, 700));
        EXPECT_EQ (t.getResizerBar().getBounds(), juce::Rectangle<int> (877, 0, 6, 700));
        EXPECT_EQ (t.getAuxViewport().getBounds(), juce::Rectangle<int> (883, 0, 53, 700));
        EXPECT_EQ (t.getAuxStrips()[0]->getBounds(), juce::Rectangle<int> (0, 1, 52, 698));
        EXPECT_FALSE (t.isAuxSplitUserMoved());

        // A drag on the bar is the user's choice: kept in the tree, never an undo step.
        auto const undoBefore = undoSteps();
        showInWindow();
        // The pointer goes 43 px left, from 3 to -40 in the bar's coordinates. The flag records
        // that the user dragged the bar; the widths read after the next rebuild are still 53 and
        // 877.
        window->drag (t.getResizerBar(), { 3.0f, 300.0f }, t.getResizerBar(), { -40.0f, 300.0f });
        EXPECT_TRUE (t.isAuxSplitUserMoved());
        EXPECT_TRUE ((bool)tree.getMixerTree (0)[IDs::auxSplitUserMoved]);
        EXPECT_EQ (undoSteps(), undoBefore);
        // An edit made through the undo manager would discard the redo list or add a step. The
        // step count taken before the drag shows that no step was added.
        EXPECT_FALSE (undoManager.canRedo());

        // A second aux keeps the aux area at the user's width; its strips scroll.
        ASSERT_TRUE (addChannel ("FX2", true));
        t.rebuildStrips();
        // Two aux strips need 2 * 53 = 106 px, but the area stays at 53. The container has the
        // full 106, which leaves the second strip to scrolling.
        EXPECT_EQ (t.getAuxViewport().getWidth(), 53);
        EXPECT_EQ (t.getChannelViewport().getWidth(), 877);
        EXPECT_EQ (t.getAuxContainer().getWidth(), 106);

        // A new tab of the mixer reads the user's choice from the tree.
        MixerTabContent other (engine, *bridge, 0);
        other.setSize (1000, 700);
        // Only the flag travels through the tree, not the width: this tab starts out at 106 px for
        // its two aux strips, although the first one stands at 53.
        EXPECT_TRUE (other.isAuxSplitUserMoved());
        EXPECT_EQ (other.getAuxViewport().getWidth(), 106); // first layout of a new tab: half the width at most

        // Deleting both aux channels clears the choice in the tree.
        ASSERT_TRUE (deleteChannel (3));
        // The tree order is A, B, FX, FX2, so the auxes are channels 2 and 3. Deleting the higher
        // index first leaves the other one valid, and the check in between shows that one
        // remaining aux is enough to keep the flag.
        t.rebuildStrips();
        EXPECT_TRUE ((bool)tree.getMixerTree (0)[IDs::auxSplitUserMoved]);
        ASSERT_TRUE (deleteChannel (2));
        t.rebuildStrips();
        EXPECT_FALSE (t.isAuxSplitUserMoved());
        EXPECT_FALSE ((bool)tree.getMixerTree (0)[IDs::auxSplitUserMoved]);
        EXPECT_FALSE (t.getResizerBar().isVisible());
        EXPECT_EQ (t.getChannelViewport().getWidth(), 936);

        // The next aux gets the automatic split again.
        ASSERT_TRUE (addChannel ("FX3", true));
        ASSERT_TRUE (addChannel ("FX4", true));
        t.rebuildStrips();
        // With the flag cleared, two auxes get their full 106 px at once, since that is far below
        // half of 936. Had the old choice survived, the width would still be 53.
        EXPECT_EQ (t.getAuxViewport().getWidth(), 106);
    }

    // Narrows one tab step by step to show which area gives way first. The half-width limit
    // applies to the first layout; later resizes hold the aux width as long as the channel area
    // can shrink.
    TEST_F (TabLayout, WithoutTheUsersChoiceTheAuxAreaFollowsTheStripsUpToHalfTheWidth)
    {
        startWith ({ { "A" }, { "X", true }, { "Y", true }, { "Z", true } });
        auto& t = makeTab (400, 600);

        // Width left of the separator before the bus: 336; three aux steps (159) are less than half of it.
        EXPECT_EQ (t.getAuxViewport().getWidth(), 159);
        // 400 - 64 px for bus, spacings and separator leave 336, and half of that is 168. Three
        // aux steps, 159, fit below it, and the channel area gets the remaining 171.
        EXPECT_EQ (t.getChannelViewport().getWidth(), 336 - 159 - 6);

        // Narrower: the aux area keeps its width while the channel area has room...
        t.setSize (300, 600);
        // Half of 236 would be 118, so this shows that the half-width limit is not applied again
        // on a resize. The channel area shrinks to 71 instead.
        EXPECT_EQ (t.getAuxViewport().getWidth(), 159);
        EXPECT_EQ (t.getChannelViewport().getWidth(), 236 - 159 - 6);

        // ...and gives way once the channel area is down to one strip and two spacings.
        t.setSize (250, 600);
        // Keeping 159 would leave 186 - 159 - 6 = 21 px for the channels, less than the minimum of
        // 52 + 2 = 54. The aux area therefore drops to 126 and its container stays at 159 and
        // scrolls.
        EXPECT_EQ (t.getChannelViewport().getWidth(), 54);
        EXPECT_EQ (t.getAuxViewport().getWidth(), 186 - 54 - 6);
        EXPECT_EQ (t.getAuxContainer().getWidth(), 159);

        auto const& aux = t.getAuxStrips();
        ASSERT_EQ (aux.size(), 3u);

        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (aux[(size_t)k]->getX(), 53 * k);
    }

    //==============================================================================
    struct TabPainting : TabFixture
    {
    };

    TEST_F (TabPainting, BarIsDarkWithThreeGripsAndLightUnderTheMouse)
    {
        startWith ({ { "A" }, { "FX", true } });
        auto& t = makeTab();
        auto const bar = t.getResizerBar().getBounds();
        ASSERT_EQ (bar.getWidth(), 6);

        // h = 700: d = min (233, 40) / 2 = 20; grips at 330, 350 and 370, x 2..4 of the bar.
        auto image = OkariTest::snapshot (t);
        EXPECT_TRUE (pixelIs (image, bar.getX() + 1, 100, 0xff404040));
        EXPECT_TRUE (pixelIs (image, bar.getX() + 5, 350, 0xff404040));

        for (int y : { 330, 350, 370 })
        {
            for (int x : { 2, 3, 4 })
                EXPECT_TRUE (pixelIs (image, bar.getX() + x, y, 0xff808080)) << x << ", " << y;

            // One row below and one column left of a grip the fill colour is back, so each grip is
            // a single row high and starts at column 2.
            EXPECT_TRUE (pixelIs (image, bar.getX() + 3, y + 1, 0xff404040)) << y;
            EXPECT_TRUE (pixelIs (image, bar.getX() + 1, y, 0xff404040)) << y;
        }

        showInWindow();
        // Hover is judged by where the pointer really is, so it is moved there too.
        juce::Desktop::setMousePosition (t.getResizerBar().localPointToGlobal (juce::Point<int> (3, 100)));
        window->mouseMove (t.getResizerBar(), { 3.0f, 100.0f });
        // The mouse move is handled through the message queue, so the snapshot waits until the bar
        // itself reports the pointer.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return t.getResizerBar().isMouseOver(); }));
        auto hovered = OkariTest::snapshot (t, "hover");
        // Hovering lightens the fill only; the grips keep the colour they had before.
        EXPECT_TRUE (pixelIs (hovered, bar.getX() + 1, 100, 0xff606060));
        EXPECT_TRUE (pixelIs (hovered, bar.getX() + 3, 350, 0xff808080));
    }

    // Measures contrast in the rendered image instead of comparing colours, so the result covers
    // what is really drawn, in both themes and with the same tab staying open across the switch.
    TEST_F (TabPainting, StripTextsReadAndTheAuxBarStaysQuietInBothThemes)
    {
        startWith ({ { "A" }, { "FX", true } });
        auto& t = makeTab (600, 700);
        showInWindow();

        for (bool dark : { true, false })
        {
            SCOPED_TRACE (dark ? "dark theme" : "light theme");
            // Switched while the tab is shown, as the preferences' Apply does.
            OkariTest::ThemeScope theme (dark);
            auto const image = OkariTest::snapshot (t, dark ? "dark" : "light");

            auto const& strip = *t.getChannelStrips()[0];
            auto const& aux = *t.getAuxStrips()[0];
            // The image shows the whole tab, so each label's bounds are converted into tab
            // coordinates before the contrast is measured there.
            auto const inTab = [&t] (const juce::Component& c)
            { return t.getLocalArea (&c, c.getLocalBounds()); };

            for (auto* s : { static_cast<const ChannelStrip*> (&strip), static_cast<const ChannelStrip*> (&aux) })
            {
                // An empty label has no text pixels to measure, so the test stops here instead of
                // judging a blank area.
                ASSERT_TRUE (s->gainValueLabel.getText().isNotEmpty());
                EXPECT_GE (OkariTest::measuredTextContrast (image, inTab (s->gainValueLabel)), 4.5) << s->gainValueLabel.getText();
                EXPECT_GE (OkariTest::measuredTextContrast (image, inTab (s->panKnob.valueLabel)), 4.5) << s->panKnob.valueLabel.getText();
            }

            auto const& bus = *t.getMainBusStrip();
            EXPECT_GE (OkariTest::measuredTextContrast (image, inTab (bus.gainValueLabel)), 4.5) << bus.gainValueLabel.getText();

            // The aux split bar: a shade off the background, its grips plain to see.
            auto const bar = t.getResizerBar().getBounds();
            auto const window = theme.theme.findColour (juce::ResizableWindow::backgroundColourId);
            auto const fill = image.getPixelAt (bar.getX() + 1, 100);
            auto const grip = image.getPixelAt (bar.getX() + 3, bar.getHeight() / 2);
            // The fill has to stay within a narrow band, distinct from the window at more than
            // 1.05 but below 1.6. The grips are held to more than 1.6 against that fill, so they
            // stand out more than the bar does.
            EXPECT_LT (Okari::contrastRatio (fill, window), 1.6) << fill.toDisplayString (false);
            EXPECT_GT (Okari::contrastRatio (fill, window), 1.05) << fill.toDisplayString (false);
            EXPECT_GT (Okari::contrastRatio (grip, fill), 1.6) << grip.toDisplayString (false);
        }
    }

    //==============================================================================
    struct TabStrips : TabFixture
    {
        // Lists regular strips, then auxes, then the bus. The pointers are borrowed from the
        // current tab, so the list has to be fetched again after makeTab or rebuildStrips.
        std::vector<StripBase*> allStrips()
        {
            std::vector<StripBase*> result;

            for (auto& s : tab->getChannelStrips())
                result.push_back (s.get());

            for (auto& s : tab->getAuxStrips())
                result.push_back (s.get());

            result.push_back (tab->getMainBusStrip());
            return result;
        }
    };

    // The fader height belongs to the tab, not to a strip: a drag on one strip must reach every
    // other, including the bus and strips that do not exist yet.
    TEST_F (TabStrips, DraggingAnySplitBarSetsEveryFaderOfTheTabNeverBelowTheMinimum)
    {
        startWith ({ { "A" }, { "B" }, { "FX", true } });

        struct Case
        {
            const char* strip;
            float dy;
            int expected;
        };

        // Faders start at 300, and dragging up makes them taller: -40 gives 340 and -60 gives 360.
        // Dragging down by 400 or 500 would go below zero and stops at the minimum of 150.
        for (auto c : { Case{ "regular", -40.0f, 340 }, Case{ "aux", 400.0f, 150 }, Case{ "bus", -60.0f, 360 },
                        Case{ "bus", 500.0f, 150 } })
        {
            // Each case gets a new tab, which starts at 300 again. Otherwise the bus case would
            // begin from the 150 left by the aux case.
            auto& t = makeTab();
            // The three strip types differ, so each branch is cast to the common base to give the
            // conditional one type. Comparing with a std::string compares the text and not the
            // pointers.
            StripBase* dragged = c.strip == std::string ("regular") ? (StripBase*)t.getChannelStrips()[1].get()
                                 : c.strip == std::string ("aux")   ? (StripBase*)t.getAuxStrips()[0].get()
                                                                    : (StripBase*)t.getMainBusStrip();
            auto const from = dragged->getSplitBarBounds().getCentre().toFloat();
            OkariTest::drag (*dragged, from, from + juce::Point<float> (0.0f, c.dy));

            // Asked for again on each use, because the rebuild further down replaces the strips
            // this list points to.
            for (auto* s : allStrips())
                EXPECT_EQ (s->getFaderHeight(), c.expected) << c.strip << " " << c.dy;

            // Strips made later (a rebuild) take the tab's height too.
            t.rebuildStrips();

            for (auto* s : allStrips())
                EXPECT_EQ (s->getFaderHeight(), c.expected) << c.strip << " after a rebuild";
        }
    }

    // The click must clear the property on all four channels, regular and aux, whichever strip it
    // lands on, and must do so as one transaction.
    TEST_F (TabStrips, CtrlClickOnAnyMuteOrSoloClearsTheWholeMixerInOneUndoStep)
    {
        startWith ({ { "A" }, { "B" }, { "FX", true }, { "C" } });
        auto& t = makeTab();

        auto setAll = [this] (bool mute)
        {
            for (size_t i = 0; i < 4; ++i)
            {
                // Every channel is set in a transaction of its own. The later undo can then take
                // back just the click, without touching what was set here.
                undoManager.beginNewTransaction();
                auto handle = bridge->createChannelHandle (0, i);
                mute ? handle->setMute (true) : handle->setSolo (true);
            }
        };
        auto countOf = [this] (const juce::Identifier& property)
        {
            int n = 0;

            for (size_t i = 0; i < 4; ++i)
                n += (bool)tree.getChannelTree (0, i)[property] ? 1 : 0;

            return n;
        };

        // A mute in the other mixer is left alone.
        undoManager.beginNewTransaction();
        // Sits in mixer 1 and is checked after every click, so clearing that runs across mixers
        // would show.
        bridge->createChannelHandle (1, 0)->setMute (true);

        struct Case
        {
            const char* what;
            std::function<void()> click;
            juce::Identifier property;
        };

        auto const ctrl = juce::ModifierKeys::ctrlModifier;
        // Strip indices count one kind: regular strip 2 is C, which is channel 3 in the tree, and
        // aux strip 0 is FX, channel 2.
        auto& regular = *t.getChannelStrips()[2];
        auto& aux = *t.getAuxStrips()[0];

        for (auto& c : { Case{ "regular mute", [&]
                               { OkariTest::click (regular.muteSoloButtons, regular.muteSoloButtons.getMuteBounds().getCentre().toFloat(), ctrl); },
                               IDs::mute },
                         Case{ "aux mute", [&]
                               { OkariTest::click (*aux.muteButton, aux.muteButton->getLocalBounds().getCentre().toFloat(), ctrl); },
                               IDs::mute },
                         Case{ "regular solo", [&]
                               { OkariTest::click (regular.muteSoloButtons, regular.muteSoloButtons.getSoloBounds().getCentre().toFloat(), ctrl); },
                               IDs::solo } })
        {
            // The previous case ends with its property cleared by the redo, so every case starts
            // by switching all four channels on again.
            setAll (c.property == IDs::mute);
            ASSERT_EQ (countOf (c.property), 4) << c.what;

            c.click();
            EXPECT_EQ (countOf (c.property), 0) << c.what;
            EXPECT_TRUE ((bool)tree.getChannelTree (1, 0)[IDs::mute]) << c.what;

            // One step brings back every channel's state, and only that.
            ASSERT_TRUE (undoManager.undo());
            // Four is the proof of a separate step: had the click joined the last transaction of
            // setAll, undoing it would also take back channel 3 and leave three.
            EXPECT_EQ (countOf (c.property), 4) << c.what;
            ASSERT_TRUE (undoManager.redo());
            EXPECT_EQ (countOf (c.property), 0) << c.what;
        }
    }

    //==============================================================================
    TEST (TabContainers, EachAreaTakesOnlyItsOwnDescriptionsAndComputesSlots)
    {
        // The containers are used on their own, without a tab or window, since interest and slot
        // arithmetic depend only on the description, the strip count and x.
        MixerTabContent::ChannelContainer channels;
        MixerTabContent::AuxChannelContainer aux;
        juce::Component source;

        auto details = [&source] (const juce::String& text)
        {
            return juce::DragAndDropTarget::SourceDetails (text, &source, {});
        };

        for (auto text : { "channel_0", "channel_12" })
        {
            EXPECT_TRUE (channels.isInterestedInDragSource (details (text))) << text;
            EXPECT_FALSE (aux.isInterestedInDragSource (details (text))) << text;
        }

        // These texts contain "channel_" too, so the regular area has to match the start of the
        // description. Searching anywhere in it would let aux strips in.
        for (auto text : { "aux_channel_0", "aux_channel_3" })
        {
            EXPECT_FALSE (channels.isInterestedInDragSource (details (text))) << text;
            EXPECT_TRUE (aux.isInterestedInDragSource (details (text))) << text;
        }

        EXPECT_FALSE (channels.isInterestedInDragSource (details ("mixer_0")));
        EXPECT_FALSE (aux.isInterestedInDragSource (details ("")));

        // Slot of a pointer x: step 53; the regular area keeps a 5-px margin.
        struct Case
        {
            bool regular;
            int x;
            int slot;
            int marker;
        };

        // The strip count is the highest slot, the one after the last strip. It is set by hand
        // here because no tab fills the containers.
        channels.stripCount = 4;
        aux.stripCount = 2;

        // A slot changes at the middle of a strip. In the regular area x 30 is 25 px into strip 0
        // and still gives slot 0, while 31 gives slot 1. The marker is margin + 53 * slot, so slot
        // 3 lies at 5 + 159 = 164. An x beyond either end is held to slot 0 or to the strip count.
        for (auto c : { Case{ true, 0, 0, 5 }, Case{ true, 4, 0, 5 }, Case{ true, 30, 0, 5 }, Case{ true, 31, 1, 58 },
                        Case{ true, 60, 1, 58 }, Case{ true, 140, 3, 164 }, Case{ true, 5000, 4, 217 },
                        Case{ false, -3, 0, 0 }, Case{ false, 25, 0, 0 }, Case{ false, 26, 1, 53 },
                        Case{ false, 900, 2, 106 } })
        {
            // Both kinds share the base class, and the cast gives the conditional a single
            // reference type.
            auto& container = c.regular ? (MixerTabContent::StripDropContainer&)channels
                                        : (MixerTabContent::StripDropContainer&)aux;
            container.updateDropPosition (c.x);
            EXPECT_EQ (container.dropIndex, c.slot) << c.regular << " " << c.x;
            EXPECT_EQ (container.dropIndicatorX, c.marker) << c.regular << " " << c.x;
        }

        // A description that names no strip number drops nothing.
        int calls = 0;
        channels.onDrop = [&calls] (int, size_t)
        { ++calls; };
        // A valid slot is set before each drop, so the description is the only thing left that can
        // stop the callback.
        channels.updateDropPosition (60);
        channels.itemDropped (details ("channel_x1"));
        channels.updateDropPosition (60);
        channels.itemDropped (details ("channel_"));
        EXPECT_EQ (calls, 0);
        // A refused drop still has to reset the slot and marker, or the marker would stay on
        // screen after the drag.
        EXPECT_EQ (channels.dropIndex, -1);
        EXPECT_EQ (channels.dropIndicatorX, -1);
    }

    //==============================================================================
    /** Drags strips in a real window, through its peer. */
    struct TabDrops : TabFixture
    {
        // Relative to the strip: 26 is half its width of 52. The press and the conversion in
        // dragStripTo must use the same spot, or the path would start with a jump.
        static juce::Point<float> stripSpot() { return { 26.0f, 29.0f }; }

        /** Presses on the strip and drags to a point of the target area, button still down. */
        void dragStripTo (ChannelStrip& strip, juce::Component& over, juce::Point<float> to)
        {
            window->mouseDown (strip, stripSpot());
            // The drag events are given relative to the target, so the starting point is expressed
            // in its coordinates as well, even when the strip lies elsewhere.
            auto const from = over.getLocalPoint (&strip, stripSpot());

            // Eight equal steps give the drag a path instead of a single jump. The last one, 8 /
            // 8, lands exactly on the target point.
            for (int i = 1; i <= 8; ++i)
                window->mouseDrag (over, from + (to - from) * (i / 8.0f));

            OkariTest::pumpMessages (20);
        }

        // Finishes a drag begun with dragStripTo. It returns void because the ASSERT macros leave
        // the function with a plain return, which ends this helper but not the calling test.
        void releaseAt (juce::Component& over, juce::Point<float> to)
        {
            window->mouseUp (over, to);
            // Strips of either kind may be in flight, so both containers have to report that no
            // drag is running before results are read.
            ASSERT_TRUE (OkariTest::pumpUntil ([this]
                                               { return ! tab->getChannelContainer().isDragAndDropActive()
                                                        && ! tab->getAuxContainer().isDragAndDropActive(); }));

            // A refused drop flies its image back; it must be gone before the display closes.
            ASSERT_TRUE (OkariTest::pumpUntil ([]
                                               { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }));
        }

        /** A point of the regular area over the left part of slot k. */
        static juce::Point<float> regularSlot (int k) { return { 5.0f + 53.0f * (float)k + 3.0f, 400.0f }; }

        /** The same in the aux area, whose strips sit against its right end. */
        juce::Point<float> auxSlot (int k) const
        {
            // Counting back from the right edge works even if the area is wider than its strips.
            // For two strips in 106 px, slots 0 and 1 give x 3 and 56, and the end slot gives 103.
            auto const n = (int)tab->getAuxStrips().size();
            auto const right = tab->getAuxContainer().getWidth();

            // The end slot: the right half of the last strip, inside the area.
            if (k >= n)
                return { (float)(right - 3), 400.0f };

            return { (float)(right - 53 * n + 53 * k + 3), 400.0f };
        }

        // Performs the whole gesture from press to release and returns when the drag has ended. It
        // needs showInWindow to have been called, and the slot counts strips of the same kind.
        void dropStrip (ChannelStrip& strip, bool aux, int slot)
        {
            juce::Component& area = aux ? (juce::Component&)tab->getAuxContainer() : (juce::Component&)tab->getChannelContainer();
            auto const to = aux ? auxSlot (slot) : regularSlot (slot);
            dragStripTo (strip, area, to);
            releaseAt (area, to);
        }

        // The result holds tree indices, not strip positions: with A, B, C, X, Y the aux strip X
        // is reported as 3.
        std::set<size_t> selected (bool aux) { return selection().getSelection (0, aux); }
    };

    // Stops each drag midway to inspect the marker before releasing. The release then happens over
    // the wrong area, so the order and the modified flag must be untouched.
    TEST_F (TabDrops, MarkersShowTheSlotInEachAreasColourAndTheOtherAreaRefuses)
    {
        startWith ({ { "A" }, { "B" }, { "C" }, { "X", true }, { "Y", true } });
        makeTab();
        showInWindow();

        // A regular strip over the regular area: the blue marker at slot 2.
        auto& a = *tab->getChannelStrips()[0];
        dragStripTo (a, tab->getChannelContainer(), regularSlot (2));
        // Slot 2 is aimed at with x = 5 + 106 + 3 = 114, which is 3 px into C and so in its left
        // half. The marker goes to 5 + 2 * 53 = 111.
        EXPECT_EQ (tab->getChannelContainer().dropIndex, 2);
        auto image = OkariTest::snapshot (*tab, "regular-marker");
        auto const markerX = tab->getChannelContainer().dropIndicatorX;
        EXPECT_EQ (markerX, 111);

        // The marker is 4 px wide around its x, covering 109 to 112. The probe at 114 lies outside
        // it. Container and tab coordinates agree here because the channel viewport sits at 0, 0
        // and is not scrolled.
        for (int x = markerX - 2; x < markerX + 2; ++x)
            EXPECT_TRUE (pixelIs (image, x, 50, 0xff1e90ff)) << x;

        EXPECT_FALSE (pixelIs (image, markerX + 3, 50, 0xff1e90ff));

        // The same drag over the aux area shows nothing there.
        window->mouseDrag (tab->getAuxContainer(), auxSlot (1));
        window->mouseDrag (tab->getAuxContainer(), auxSlot (1) + juce::Point<float> (1.0f, 0.0f));
        OkariTest::pumpMessages (20);
        // The two areas answer separately: the aux area never takes a slot for a regular strip,
        // and the regular area gives up its own once the pointer has left.
        EXPECT_EQ (tab->getAuxContainer().dropIndex, -1);
        EXPECT_EQ (tab->getChannelContainer().dropIndex, -1); // left the regular area
        releaseAt (tab->getAuxContainer(), auxSlot (1));
        EXPECT_EQ (order(), "A,B,C,X,Y");
        EXPECT_FALSE (bridge->isSessionModified());

        // An aux strip over the aux area: the orange marker; over the regular area nothing.
        auto& y = *tab->getAuxStrips()[1];
        dragStripTo (y, tab->getAuxContainer(), auxSlot (0));
        EXPECT_EQ (tab->getAuxContainer().dropIndex, 0);
        auto auxImage = OkariTest::snapshot (*tab, "aux-marker");
        auto const auxMarker = tab->getAuxViewport().getX() + tab->getAuxContainer().dropIndicatorX
                               - tab->getAuxViewport().getViewPositionX();
        // The marker position is relative to the container, so it is moved by the viewport's place
        // in the tab and its scroll offset before the image is probed.
        EXPECT_TRUE (pixelIs (auxImage, auxMarker + 1, 50, 0xffffa500));
        window->mouseDrag (tab->getChannelContainer(), regularSlot (1));
        window->mouseDrag (tab->getChannelContainer(), regularSlot (1) + juce::Point<float> (1.0f, 0.0f));
        OkariTest::pumpMessages (20);
        EXPECT_EQ (tab->getChannelContainer().dropIndex, -1);
        releaseAt (tab->getChannelContainer(), regularSlot (1));
        EXPECT_EQ (order(), "A,B,C,X,Y");
        EXPECT_FALSE (bridge->isSessionModified());
    }

    // A strip has two slots that mean "stay here", the one at its left edge and the one at its
    // right. Neither may produce an undo step or mark the session as modified.
    TEST_F (TabDrops, DropOnItsOwnSlotOrTheNextMovesNothingButSelectsTheStrip)
    {
        startWith ({ { "A" }, { "B" }, { "C" }, { "X", true }, { "Y", true } });
        makeTab();
        showInWindow();

        for (int slot : { 1, 2 })
        {
            // Selecting A first makes sure that finding B selected afterwards is the work of the
            // drop and not a leftover.
            selection().selectOnly (0, 0, false);
            dropStrip (*tab->getChannelStrips()[1], false, slot);
            EXPECT_EQ (order(), "A,B,C,X,Y") << slot;
            EXPECT_EQ (selected (false), std::set<size_t> ({ 1 })) << slot;
        }

        // X is the first aux strip, so its own slots are 0 and 1, while its channel index in the
        // tree is 3.
        for (int slot : { 0, 1 })
        {
            dropStrip (*tab->getAuxStrips()[0], true, slot);
            EXPECT_EQ (order(), "A,B,C,X,Y") << slot;
            EXPECT_EQ (selected (true), std::set<size_t> ({ 3 })) << slot;
        }

        EXPECT_FALSE (bridge->isSessionModified());
        EXPECT_FALSE (undoManager.canUndo());
    }

    TEST_F (TabDrops, OneStripOfASelectionMovesTheWholeSelectionAsOneStep)
    {
        startWith ({ { "A" }, { "B" }, { "C" }, { "D" }, { "E" }, { "X", true } });
        makeTab();
        showInWindow();

        // A, C and D selected; C dragged to the end slot.
        selection().selectOnly (0, 0, false);
        selection().addToSelection (0, 2, false);
        selection().addToSelection (0, 3, false);
        dropStrip (*tab->getChannelStrips()[2], false, 5);

        // The end slot of the regular area is index 5, in front of X. Taking out A, C and D
        // removes three channels before it, so the block lands at 5 - 3 = 2 and keeps its inner
        // order.
        EXPECT_EQ (order(), "B,E,A,C,D,X");
        EXPECT_EQ (selected (false), std::set<size_t> ({ 2, 3, 4 }));
        EXPECT_TRUE (bridge->isSessionModified());

        // A single undo restores the order and leaves nothing more to undo, so the three moves
        // were recorded together.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (order(), "A,B,C,D,E,X");
        EXPECT_FALSE (undoManager.canUndo());

        // Upwards, onto slot 1: the block lands at 1.
        tab->rebuildStrips();
        // After the undo the strips had to be rebuilt, so that strip 4 is E again. D and E are
        // dragged to slot 1, and since neither stood before that slot, the block starts at 1.
        selection().selectOnly (0, 3, false);
        selection().addToSelection (0, 4, false);
        dropStrip (*tab->getChannelStrips()[4], false, 1);
        EXPECT_EQ (order(), "A,D,E,B,C,X");
        EXPECT_EQ (selected (false), std::set<size_t> ({ 1, 2 }));
    }

    // Slots count strips of one kind, while moves happen in the mixed tree. The slot therefore has
    // to be turned into the channel whose strip stands there.
    TEST_F (TabDrops, InterleavedKindsMoveTheChannelTheSlotShows)
    {
        // Tree order A, X (aux), B, Y (aux), C: regular slots 0..3 are A, B, C and the end.
        startWith ({ { "A" }, { "X", true }, { "B" }, { "Y", true }, { "C" } });
        makeTab();
        showInWindow();

        struct Case
        {
            bool aux;
            size_t strip;
            int slot;
            std::string expected;
            size_t selectedChannel;
        };

        // Dropping A on regular slot 2 means in front of C, which gives X, B, Y, A, C with A at
        // index 3. For X at the aux end slot, the end is right behind Y, the last aux, and not the
        // end of the tree, so C stays last.
        for (auto& c : { Case{ false, 2, 0, "C,A,X,B,Y", 0 },
                         Case{ false, 0, 3, "X,B,Y,C,A", 4 },
                         Case{ false, 0, 2, "X,B,Y,A,C", 3 },
                         Case{ true, 1, 0, "A,Y,X,B,C", 1 },
                         Case{ true, 0, 2, "A,B,Y,X,C", 3 } })
        {
            // The previous pass ended with an undo, so the strips are rebuilt to match the tree
            // before one is picked by its position.
            tab->rebuildStrips();
            auto& strip = c.aux ? *tab->getAuxStrips()[c.strip] : *tab->getChannelStrips()[c.strip];
            // The flag may still be set from the pass before. Clearing it makes the check after
            // the drop speak for this move alone.
            bridge->clearSessionModified();
            dropStrip (strip, c.aux, c.slot);

            EXPECT_EQ (order(), c.expected) << c.aux << c.strip << c.slot;
            EXPECT_EQ (selected (c.aux), std::set<size_t> ({ c.selectedChannel })) << c.aux << c.strip << c.slot;
            EXPECT_TRUE (bridge->isSessionModified());

            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (order(), "A,X,B,Y,C");
        }
    }

    TEST_F (TabDrops, AuxSelectionMovesTogether)
    {
        startWith ({ { "A" }, { "X", true }, { "Y", true }, { "Z", true } });
        makeTab();
        showInWindow();

        // The indices given to the selection are tree indices, 1 and 2 for X and Y, while the
        // strip and slot passed to dropStrip count auxes only.
        selection().selectOnly (0, 1, true);
        selection().addToSelection (0, 2, true);
        dropStrip (*tab->getAuxStrips()[0], true, 3);

        // Aux slot 3 is the end. X and Y go behind Z as a block and end up at tree indices 2 and
        // 3, where the selection follows them.
        EXPECT_EQ (order(), "A,Z,X,Y");
        EXPECT_EQ (selected (true), std::set<size_t> ({ 2, 3 }));
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (order(), "A,X,Y,Z");
    }

    TEST_F (TabDrops, PressOnTheEmptyAreaOrTheTabClearsTheSelection)
    {
        startWith ({ { "A" }, { "X", true } });
        makeTab();

        for (auto* target : { (juce::Component*)&tab->getChannelContainer(), (juce::Component*)tab.get() })
        {
            selection().selectOnly (0, 0, false);
            // Both points miss the strips: y 0.5 lies above their top edge at 1, and x 600 lies
            // far right of A, which ends at 57.
            OkariTest::click (*target, target == tab.get() ? juce::Point<float> (300.0f, 0.5f) : juce::Point<float> (600.0f, 300.0f));
            EXPECT_FALSE (selection().hasSelection (0));
        }
    }

    const juce::KeyPress tabKey{ juce::KeyPress::tabKey };
    const juce::KeyPress shiftTabKey{ juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0 };

    // Waits for focus as well as for the open editor, because the next key press goes to whatever
    // has the focus. The editor is only asked for once the label is being edited, so the order of
    // the two conditions matters.
    bool waitForEditor (juce::Label& label)
    {
        return OkariTest::pumpUntil ([&label]
                                     { return label.isBeingEdited() && label.getCurrentTextEditor()->hasKeyboardFocus (false); });
    }

    /** Regular A, B, C and the aux X made by a command, so each regular strip has a send knob. */
    struct TabWiring : TabFixture
    {
        void SetUp() override
        {
            startWith ({ { "A" }, { "B" }, { "C" } });
            ASSERT_TRUE (addChannel ("X", true));
        }

        // Gives the first send knob of a regular strip. It needs makeTab to have run, and the
        // reference belongs to the strip, so it must not be kept across a rebuild.
        Okari::AuxSendKnob& knobOf (size_t strip)
        {
            return *tab->getChannelStrips()[strip]->getAuxSendsPanel()->getKnobs()[0].knob;
        }
    };

    // The walk order is A, B, C, X: Tab from C goes to X and from X back to A, and Shift+Tab from
    // A goes to X. Gain and pan each stay in their own list, so the focus never changes from one
    // kind of value to the other.
    TEST_F (TabWiring, TabMovesThroughRegularThenAuxStripsAndWrapsAround)
    {
        makeTab();
        showInWindow();
        auto& c = *tab->getChannelStrips()[2];
        auto& x = *tab->getAuxStrips()[0];
        auto& a = *tab->getChannelStrips()[0];

        c.showValueEditor();
        ASSERT_TRUE (waitForEditor (c.gainValueLabel));
        ASSERT_TRUE (window->keyPress (tabKey));
        ASSERT_TRUE (waitForEditor (x.gainValueLabel));
        ASSERT_TRUE (window->keyPress (tabKey));
        ASSERT_TRUE (waitForEditor (a.gainValueLabel));

        a.panKnob.valueLabel.showEditor();
        ASSERT_TRUE (waitForEditor (a.panKnob.valueLabel));
        ASSERT_TRUE (window->keyPress (shiftTabKey));
        ASSERT_TRUE (waitForEditor (x.panKnob.valueLabel));

        // Send knobs: the same knob on the next strip, after the last strip the next knob row.
        ASSERT_EQ (tab->getTabNavigation().getEntries (TabNavigation::sendList).size(), 3u);
        // The callbacks are called directly, without a key press. Only the three regular strips
        // have sends, and with one aux there is a single knob row, so going back from strip 0
        // wraps to strip 2.
        knobOf (0).onTab();
        ASSERT_NE (knobOf (1).getValueLabel(), nullptr);
        EXPECT_TRUE (knobOf (1).getValueLabel()->isBeingEdited());
        knobOf (0).onShiftTab();
        ASSERT_NE (knobOf (2).getValueLabel(), nullptr);
        EXPECT_TRUE (knobOf (2).getValueLabel()->isBeingEdited());
    }

    TEST_F (TabWiring, NameEditorOfAStripOutOfViewScrollsItIntoTheChannelArea)
    {
        // 200 px: 77 px of channel area, so C (x 111..162) is out of view.
        makeTab (200, 600);
        showInWindow();
        auto& viewport = tab->getChannelViewport();
        // 200 - 64 leaves 136 px; the bar takes 6 and the one aux step 53, which gives 77. The
        // start position of 0 is checked too, so that any later offset comes from the name
        // editors.
        ASSERT_EQ (viewport.getViewWidth(), 77);
        ASSERT_EQ (viewport.getViewPositionX(), 0);

        auto& b = *tab->getChannelStrips()[1];
        auto& c = *tab->getChannelStrips()[2];
        b.showNameEditor();
        ASSERT_TRUE (OkariTest::pumpUntil ([&b]
                                           { return b.nameLabel.isBeingEdited() && b.nameLabel.getCurrentTextEditor()->hasKeyboardFocus (false); }));
        ASSERT_TRUE (window->keyPress (tabKey));
        ASSERT_TRUE (OkariTest::pumpUntil ([&c]
                                           { return c.nameLabel.isBeingEdited(); }));
        // Scrolling right goes just far enough to show the strip's right edge: C ends at 163, so
        // the offset becomes 163 - 77 = 86.
        EXPECT_EQ (viewport.getViewPositionX(), c.getRight() - 77);

        // Back to A: scrolled to its left edge.
        ASSERT_TRUE (window->keyPress (shiftTabKey));
        ASSERT_TRUE (OkariTest::pumpUntil ([&b]
                                           { return b.nameLabel.isBeingEdited() && b.nameLabel.getCurrentTextEditor()->hasKeyboardFocus (false); }));
        ASSERT_TRUE (window->keyPress (shiftTabKey));
        auto& a = *tab->getChannelStrips()[0];
        ASSERT_TRUE (OkariTest::pumpUntil ([&a]
                                           { return a.nameLabel.isBeingEdited(); }));
        // Scrolling left aligns the strip's left edge with the viewport, so the offset ends at A's
        // x of 5 and not at 0.
        EXPECT_EQ (viewport.getViewPositionX(), a.getX());
    }

    // The tallest pre-fader chain and the tallest post-fader chain sit on different strips, one of
    // them an aux. This shows that the two maxima are taken separately and across both kinds.
    TEST_F (TabWiring, InsertSectionsOfAllStripsTakeTheTallestChains)
    {
        makeTab();
        auto const plain = tab->getChannelStrips()[0]->getPreChainHeight();

        // Three slots in B's pre-fader chain, two in X's post-fader chain.
        auto mixer = session->mixers[0];
        // Slots are added straight to the session model, B being channel 1 and X channel 3, so the
        // strips have to be refreshed explicitly afterwards.
        for (int i = 0; i < 3; ++i)
            mixer->channels[1]->preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("pre" + std::to_string (i), i));
        for (int i = 0; i < 2; ++i)
            mixer->channels[3]->postFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("post" + std::to_string (i), i));

        // All strips are refreshed before the heights are synchronised, because the common height
        // is the maximum over them and a strip not yet refreshed would report its old one.
        for (auto& s : tab->getChannelStrips())
            s->refreshInsertsAndSends();
        for (auto& s : tab->getAuxStrips())
            s->refreshInsertsAndSends();
        tab->syncInsertSectionHeights();

        auto const pre = tab->getChannelStrips()[1]->getPreChainHeight();
        auto const post = tab->getAuxStrips()[0]->getPostChainHeight();
        // Guards the checks below: if the added slots did not make the chains taller, equal
        // heights would prove nothing.
        ASSERT_GT (pre, plain);
        ASSERT_GT (post, plain);

        std::vector<ChannelStrip*> strips;
        for (auto& s : tab->getChannelStrips())
            strips.push_back (s.get());
        strips.push_back (tab->getAuxStrips()[0].get());

        for (auto* s : strips)
        {
            EXPECT_EQ (s->scrollSection->getMinPreHeight(), pre) << s->getStripName();
            EXPECT_EQ (s->scrollSection->getMinPostHeight(), post) << s->getStripName();
            // The common minimum heights exist for this: with sections of equal height, the faders
            // start at the same y on every strip.
            EXPECT_EQ (s->fader.getY(), strips[0]->fader.getY()) << s->getStripName();
        }

        // The post chains start level too.
        for (auto* s : strips)
            EXPECT_EQ (s->scrollSection->getPostInserts()->getY(), strips[0]->scrollSection->getPostInserts()->getY()) << s->getStripName();
    }
} // namespace MixerTabContentTests
