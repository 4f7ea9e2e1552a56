/*
 * Drives TabNavigation with plain components and with callbacks that write to a log, so the order
 * of opened editors and scrolls can be compared as a list of strings. A NavigationRig holds the
 * targets, the lists under test and the log; a test adds entries first, then moves from a given
 * position and reads what was logged. The last test works without the rig and checks the static
 * scroll helper on a real viewport.
 */
#include "ui/mixer/TabNavigation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace TabNavigationTests
{
    /** A tab's worth of editors that note, in order, which editor was opened
        ("g2" is the gain editor of strip 2, "s1.0" the send knob 0 of strip 1)
        and which strip was scrolled to. */
    struct NavigationRig
    {
        // Creates the targets up front, because addStrip and addKnob index them unchecked: a strip
        // index must stay below the count given here.
        explicit NavigationRig (unsigned strips)
        {
            for (unsigned i = 0; i < strips; ++i)
                targets.push_back (std::make_unique<juce::Component>());
        }

        // Registers the strip in lists 0 to 2 under one index, so a single call makes it reachable
        // by name, gain and pan navigation alike. With scrolls false the scroll callback is an
        // empty function, which the navigation has to accept.
        void addStrip (unsigned index, bool scrolls)
        {
            const char* prefixes[] = { "n", "g", "p" };

            for (int list = 0; list < 3; ++list)
            {
                // The lambdas run long after this loop, so they keep their own copy of the name.
                const std::string name = prefixes[list] + std::to_string (index);
                navigation.addTabNavigationEntry (
                    list, index, targets[index].get(), [this, name]
                    { log.push_back (name); },
                    scrolls ? std::function<void()> ([this, index]
                                                     { log.push_back ("scroll" + std::to_string (index)); })
                            : std::function<void()>());
            }
        }

        // Send entries carry two keys, strip and knob, and go through the sorted insert, so the
        // order of these calls does not decide the order of the list.
        void addKnob (unsigned index, unsigned knob)
        {
            const auto name = "s" + std::to_string (index) + "." + std::to_string (knob);
            navigation.insertTabNavigationEntrySorted (index, knob, targets[index].get(), [this, name]
                                                       { log.push_back (name); },
                                                       {});
        }

        // Owned here so that a test can delete one target while its entries are still listed.
        std::vector<std::unique_ptr<juce::Component>> targets;
        TabNavigation navigation;
        std::vector<std::string> log;
    };

    using Log = std::vector<std::string>;

    TEST (TabNavigation, ThreeRegularStripsAndOneAuxWrapInBothDirections)
    {
        NavigationRig rig (4);

        for (unsigned i = 0; i < 3; ++i)
            rig.addStrip (i, true);

        rig.addStrip (3, false);

        // Next from gain 2 is g3, the aux strip, without a scroll. Next from 3 wraps to g0 and
        // scrolls, previous from pan 0 wraps to p3, and previous from name 2 is n1 followed by its
        // scroll.
        rig.navigation.focusNextTabEntry (TabNavigation::gainList, 2);
        rig.navigation.focusNextTabEntry (TabNavigation::gainList, 3);
        rig.navigation.focusPreviousTabEntry (TabNavigation::panList, 0);
        rig.navigation.focusPreviousTabEntry (TabNavigation::nameList, 2);

        // Regular strips scroll into view after the editor opens; the aux strip never scrolls.
        EXPECT_EQ (rig.log, (Log{ "g3", "g0", "scroll0", "p3", "n1", "scroll1" }));
    }

    TEST (TabNavigation, OneStripReopensItsOwnEditorAndUnknownPositionsMoveAsThePartSays)
    {
        NavigationRig rig (3);
        rig.addStrip (0, false);

        // With a single entry both directions wrap back to it, so n0 is logged twice instead of
        // nothing happening.
        rig.navigation.focusNextTabEntry (TabNavigation::nameList, 0);
        rig.navigation.focusPreviousTabEntry (TabNavigation::nameList, 0);
        EXPECT_EQ (rig.log, (Log{ "n0", "n0" }));

        rig.addStrip (1, false);
        rig.addStrip (2, false);
        rig.log.clear();

        // Not found: next counts as from the first entry, previous goes to the last.
        rig.navigation.focusNextTabEntry (TabNavigation::gainList, 42);
        rig.navigation.focusPreviousTabEntry (TabNavigation::gainList, 42);
        EXPECT_EQ (rig.log, (Log{ "g1", "g2" }));
    }

    TEST (TabNavigation, SendKnobsRunByKnobPositionFirst)
    {
        NavigationRig rig (2);

        // Inserted in strip order, as the tab wires them.
        for (unsigned strip = 0; strip < 2; ++strip)
            for (unsigned knob = 0; knob < 2; ++knob)
                rig.addKnob (strip, knob);

        // The sorted list reads s0.0, s1.0, s0.1, s1.1: knob 0 across the strips, then knob 1.
        // Next from strip 0 knob 0 is therefore s1.0, next from the last entry wraps to s0.0, and
        // previous from strip 0 knob 1 is s1.0.
        rig.navigation.focusNextSendEntry (0, 0);
        rig.navigation.focusNextSendEntry (1, 0);
        rig.navigation.focusNextSendEntry (1, 1);
        rig.navigation.focusPreviousSendEntry (0, 0);
        rig.navigation.focusPreviousSendEntry (0, 1);

        EXPECT_EQ (rig.log, (Log{ "s1.0", "s0.1", "s0.0", "s1.1", "s1.0" }));
    }

    TEST (TabNavigation, EmptyClearedAndStaleListsDoNothing)
    {
        NavigationRig rig (2);
        // Nothing is registered yet, and 7 is not a list number; both must return quietly.
        rig.navigation.focusNextTabEntry (TabNavigation::nameList, 0);
        rig.navigation.focusPreviousSendEntry (0, 0);
        rig.navigation.focusNextTabEntry (7, 0);

        rig.addStrip (0, true);
        rig.addStrip (1, true);
        // Send entries belong in insertTabNavigationEntrySorted, so the plain add has to ignore
        // this list number.
        rig.navigation.addTabNavigationEntry (TabNavigation::sendList, 0, rig.targets[0].get(), [&rig]
                                              { rig.log.push_back ("wrong list"); },
                                              {});
        EXPECT_TRUE (rig.navigation.getEntries (TabNavigation::sendList).empty());

        // A strip deleted before the lists are rebuilt is not touched.
        rig.targets[1].reset();
        // The entry after strip 0 is strip 1, whose target is gone. Neither its editor nor its
        // scroll callback may run.
        rig.navigation.focusNextTabEntry (TabNavigation::nameList, 0);

        rig.navigation.clearTabNavigation();
        rig.navigation.focusNextTabEntry (TabNavigation::nameList, 0);

        for (int list = 0; list < 4; ++list)
            EXPECT_TRUE (rig.navigation.getEntries (list).empty());

        // Checked once at the end, so a callback run by an earlier call in this test would show
        // here as well.
        EXPECT_TRUE (rig.log.empty());
    }

    TEST (TabNavigation, AnEditorThatRebuildsTheListsWhileOpeningIsSafe)
    {
        NavigationRig rig (2);
        rig.addStrip (0, false);
        // The opener clears the very list its entry is stored in. The scroll callback is still
        // expected afterwards, so the navigation must not depend on the stored entry once the
        // opener has started.
        rig.navigation.addTabNavigationEntry (
            TabNavigation::nameList, 1, rig.targets[1].get(), [&rig]
            {
            rig.navigation.clearTabNavigation();
            rig.log.push_back ("rebuilt"); },
            [&rig]
            { rig.log.push_back ("scrolled after rebuild"); });

        rig.navigation.focusNextTabEntry (TabNavigation::nameList, 0);
        EXPECT_EQ (rig.log, (Log{ "rebuilt", "scrolled after rebuild" }));
    }

    TEST (TabNavigation, StripsScrollFullyIntoViewAndOnlyAsFarAsNeeded)
    {
        juce::Viewport viewport;
        auto* content = new juce::Component();
        content->setSize (10 * 52, 100);
        // Passing true hands content over to the viewport, which deletes it.
        viewport.setViewedComponent (content, true);
        // Without scroll bars the visible width is the full 3 * 52 + 10 = 166 pixels that the
        // expected positions are worked out from.
        viewport.setScrollBarsShown (false, false);
        viewport.setSize (3 * 52 + 10, 100);

        std::vector<std::unique_ptr<juce::Component>> strips;

        for (int i = 0; i < 10; ++i)
        {
            strips.push_back (std::make_unique<juce::Component>());
            strips.back()->setBounds (i * 52, 0, 52, 100);
            content->addAndMakeVisible (*strips.back());
        }

        struct Case
        {
            int startX, strip, expectedX;
        };

        // A strip past the right edge moves the view until its right edge touches: strip 9 ends at
        // 520, and 520 - 166 = 354. A strip to the left lines up with the left edge: 2 * 52 = 104.
        // From 104 the view reaches 270, and strip 4 ends at 260, so nothing moves.
        const Case cases[] = {
            { 0, 1, 0 },     // already in view
            { 0, 3, 42 },    // right edge: 4 * 52 - 166
            { 200, 2, 104 }, // left of the view
            { 104, 4, 104 }, // exactly the last strip that fits
            { 0, 9, 354 },   // the far end
        };

        for (auto& c : cases)
        {
            // Sets the start anew so that one case's result does not carry over into the next.
            viewport.setViewPosition (c.startX, 0);
            TabNavigation::scrollStripIntoView (viewport, *strips[(size_t)c.strip]);
            EXPECT_EQ (viewport.getViewPositionX(), c.expectedX) << "strip " << c.strip << " from " << c.startX;
        }

        // The vector owns the strips and content is merely their parent, so they are detached
        // before either is destroyed.
        for (auto& strip : strips)
            content->removeChildComponent (strip.get());
    }
} // namespace TabNavigationTests
