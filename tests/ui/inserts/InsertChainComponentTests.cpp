/*
 * Drives an insert chain's view with simulated mouse events and snapshots, and checks what it
 * reports, where its rows lie and how it paints them. LoggedChain ties a chain to its component
 * and records the callbacks, so a test acts on the component and then compares records with the
 * state of the chain. For slots the view only makes requests: clicks, moves and slot bypasses are
 * reported while the chain stays as it was. A press on the header is different, as it changes the
 * chain's shared bypass flag itself. Rows reflect the chain as it was when they were built, until
 * refresh() is called.
 */
#include "InsertTestSupport.h"

#include "ui/inserts/InsertChainComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace InsertChainComponentTests
{
    using namespace InsertTest;

    /** A chain component at a typical strip width with every callback logged. */
    struct LoggedChain
    {
        explicit LoggedChain (std::shared_ptr<Okari::InsertChain> c, int kind = InsertChainComponent::preFader)
            : chain (std::move (c))
            , component (chain, kind)
        {
            // With a width of 44 the rows are 40 wide, 2 in from either side. The height comes
            // from the component, so it follows the number of slots.
            component.setSize (44, component.getPreferredHeight());
            // The callbacks capture this, so a LoggedChain has to stay where it was built; a
            // copy's component would go on reporting to the original.
            component.setOnAddPlugin ([this]
                                      { ++adds; });
            component.setOnChainBypassChanged ([this] (bool b)
                                               { chainBypassReports.push_back (b); });
            component.setOnSlotBypassChanged ([this] (int i, bool b)
                                              { slotBypassReports.emplace_back (i, b); });
            component.setOnSlotClicked ([this] (int i)
                                        { clicks.push_back (i); });
            component.setOnSlotMenu ([this] (int i, const juce::MouseEvent&)
                                     { menus.push_back (i); });
            component.setOnSlotMoved ([this] (int from, int to)
                                      { moves.emplace_back (from, to); });
        }

        // Looks at every record, so a test that expects silence also notices a report of an
        // unexpected kind.
        bool nothingReported() const
        {
            return adds == 0 && chainBypassReports.empty() && slotBypassReports.empty() && clicks.empty() && menus.empty() && moves.empty();
        }

        // Must stay declared before component: members are initialised in this order, and the
        // component is built from this member because c has been moved from by then.
        std::shared_ptr<Okari::InsertChain> chain;
        InsertChainComponent component;
        int adds = 0;
        std::vector<bool> chainBypassReports;
        // Slot index and the bypass state asked for, which is not the state the slot has.
        std::vector<std::pair<int, bool>> slotBypassReports;
        std::vector<int> clicks;
        std::vector<int> menus;
        std::vector<std::pair<int, int>> moves;
    };

    TEST (InsertChainGeometry, PreferredHeightsAndRowPlaces)
    {
        LoggedChain none (nullptr);
        LoggedChain empty (makeChain ({}));
        LoggedChain three (makeChain ({ "EQ", "Comp", "Gate" }));

        // One row needs 7 above it, 14 for itself and 2 below, which makes 23. Each plug-in adds a
        // pitch of 16 for its row and gap, so three give 23 + 48 = 71.
        EXPECT_EQ (none.component.getPreferredHeight(), 23);
        EXPECT_EQ (empty.component.getPreferredHeight(), 23);
        EXPECT_EQ (three.component.getPreferredHeight(), 71);

        ASSERT_EQ (none.component.getNumRows(), 1) << "no chain: only the add row";
        // Three plug-in rows and the add row, which comes last.
        ASSERT_EQ (three.component.getNumRows(), 4);

        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (three.component.getRow (k)->getBounds(), juce::Rectangle<int> (2, 7 + k * 16, 40, 14)) << k;

        EXPECT_TRUE (three.component.getRow (2)->isPluginRow());
        EXPECT_FALSE (three.component.getRow (3)->isPluginRow());
    }

    TEST (InsertChainGeometry, TooltipsNameTheKindAndTheHeaderBypass)
    {
        LoggedChain pre (makeChain ({}), InsertChainComponent::preFader);
        LoggedChain post (makeChain ({}), InsertChainComponent::postFader);

        EXPECT_EQ (pre.component.getTooltip(), "Pre-fader inserts (blue). Click the top border to bypass the chain.");
        EXPECT_EQ (post.component.getTooltip(), "Post-fader inserts (amber). Click the top border to bypass the chain.");
        EXPECT_EQ (dynamic_cast<juce::TooltipClient*> (pre.component.getRow (0)), nullptr) << "rows carry no tooltip";
    }

    TEST (InsertChainMouse, DraggingTheSecondOfThreeSlots)
    {
        // Drop targets in chain coordinates: the rows are at 7, 23, 39; the pitch is 16.
        const struct
        {
            float toY;
            // Counts the gaps between rows, from 0 above the first to 3 below the third, with the
            // dragged row still in place.
            int expectedDropIndex;
            // The second number is the index after the dragged slot has been taken out. Slot 1
            // dropped into gap 3 therefore moves to 2, while gap 0 stays 0. Gaps 1 and 2 both
            // touch the dragged row, so no move is reported for them.
            std::optional<std::pair<int, int>> expectedMove;
        } cases[] = {
            { 60.0f, 3, std::make_pair (1, 2) },   // below the third
            { 25.0f, 1, std::nullopt },            // onto itself
            { 40.0f, 2, std::nullopt },            // just above the third: the same place
            { 5000.0f, 3, std::make_pair (1, 2) }, // far below: clamped to the slot count
            { -200.0f, 0, std::make_pair (1, 0) }, // far above: first place
            { 10.0f, 0, std::make_pair (1, 0) },   // upper half of the first row: before it
            { 16.0f, 1, std::nullopt },            // lower half of the first row: where it is
        };

        for (const auto& c : cases)
        {
            LoggedChain logged (makeChain ({ "EQ", "Comp", "Gate" }));
            const auto from = rowCentre (1);

            OkariTest::mouseDown (logged.component, from);
            // Starts the drag for certain before going to the target. The target at 25 is so close
            // to the middle of the second row, which spans 23 to 37, that moving straight there
            // might count as a click.
            OkariTest::mouseDrag (logged.component, { from.x, from.y + 20.0f }); // past the drag threshold
            OkariTest::mouseDrag (logged.component, { from.x, c.toY });
            EXPECT_EQ (logged.component.getDragSourceIndex(), 1) << c.toY;
            EXPECT_EQ (logged.component.getDropIndex(), c.expectedDropIndex) << c.toY;

            OkariTest::mouseUp (logged.component, { from.x, c.toY });
            // -1 stands for no drop position, both after a drop and when no drag is going on.
            EXPECT_EQ (logged.component.getDropIndex(), -1) << "the drag ends with the drop";

            if (c.expectedMove)
                EXPECT_EQ (logged.moves, (std::vector<std::pair<int, int>>{ *c.expectedMove })) << c.toY;
            else
                EXPECT_TRUE (logged.moves.empty()) << c.toY;

            EXPECT_TRUE (logged.clicks.empty()) << "a drag is no click";
            EXPECT_EQ (logged.chain->slots[1]->description.name, "Comp") << "the view reorders nothing itself";
        }
    }

    TEST (InsertChainMouse, LessThanSixPixelsIsAClick)
    {
        // 5 is still a click and 6 is already a drag. The movement is sideways, so distance counts
        // in any direction, not just along the list.
        for (const auto distance : { 0.0f, 3.0f, 5.0f, 6.0f, 9.0f })
        {
            LoggedChain logged (makeChain ({ "EQ", "Comp", "Gate" }));
            const auto from = rowCentre (2);

            OkariTest::mouseDown (logged.component, from);
            OkariTest::mouseDrag (logged.component, from.translated (distance, 0.0f));
            OkariTest::mouseUp (logged.component, from.translated (distance, 0.0f));

            // A drag that ends over its own row reports nothing at all: it is no longer a click,
            // and the slot would not change place.
            if (distance < 6.0f)
                EXPECT_EQ (logged.clicks, std::vector<int>{ 2 }) << distance;
            else
                EXPECT_TRUE (logged.clicks.empty() && logged.moves.empty()) << distance << ": a drag back onto the same place";
        }
    }

    TEST (InsertChainMouse, CtrlReleaseRequestsTheOppositeBypassAndChangesNothing)
    {
        LoggedChain logged (makeChain ({ "EQ", "Comp", "Gate" }));
        // Starts one slot bypassed and leaves the other active, so both directions of the request
        // are covered.
        logged.chain->slots[1]->setBypassed (true);

        OkariTest::click (logged.component, rowCentre (1), ctrl);
        OkariTest::click (logged.component, rowCentre (0), ctrl);

        // The bypassed slot 1 asks for false and the active slot 0 for true, in the order of the
        // clicks. The checks below show that neither flag has changed; applying the request is
        // left to the receiver of the callback.
        EXPECT_EQ (logged.slotBypassReports, (std::vector<std::pair<int, bool>>{ { 1, false }, { 0, true } }));
        EXPECT_TRUE (logged.chain->slots[1]->isBypassed());
        EXPECT_FALSE (logged.chain->slots[0]->isBypassed());
        EXPECT_TRUE (logged.clicks.empty());
    }

    TEST (InsertChainMouse, RightPressOpensTheMenuOnPlugInRowsOnly)
    {
        LoggedChain logged (makeChain ({ "EQ", "Comp" }));

        OkariTest::rightMouseDown (logged.component, rowCentre (1));
        EXPECT_EQ (logged.menus, std::vector<int>{ 1 }) << "the menu opens on the press";
        OkariTest::mouseUp (logged.component, rowCentre (1));

        // With two plug-ins, row 2 is the add row.
        OkariTest::rightClick (logged.component, rowCentre (2));
        EXPECT_EQ (logged.menus, std::vector<int>{ 1 });
        EXPECT_EQ (logged.adds, 0) << "a right press on the add row does nothing";
        EXPECT_TRUE (logged.clicks.empty());

        OkariTest::click (logged.component, rowCentre (2));
        EXPECT_EQ (logged.adds, 1);
    }

    TEST (InsertChainMouse, ASlotWithoutAPlugInNameIgnoresEverything)
    {
        // The unnamed slot still takes up row 1, so Gate keeps row 2 and row numbers go on
        // matching slot indexes.
        LoggedChain logged (makeChain ({ "EQ", "", "Gate" }));
        ASSERT_FALSE (logged.component.getRow (1)->isPluginRow());

        OkariTest::click (logged.component, rowCentre (1));
        OkariTest::click (logged.component, rowCentre (1), ctrl);
        OkariTest::rightClick (logged.component, rowCentre (1));
        // 40 pixels is well past the drag threshold, so only the missing name can keep this drag
        // from starting.
        OkariTest::drag (logged.component, rowCentre (1), rowCentre (1).translated (0.0f, 40.0f));

        // Includes the add count: a row without a plug-in must not be taken for the add row.
        EXPECT_TRUE (logged.nothingReported());
        EXPECT_EQ (logged.component.getDropIndex(), -1);
    }

    TEST (InsertChainMouse, ActionsOfRowsBuiltBeforeTheChainShrankAreDropped)
    {
        LoggedChain logged (makeChain ({ "EQ", "Comp", "Gate" }));
        // Takes the slot out behind the component's back, with no refresh(), so a row for index 2
        // still exists while the chain ends at 1. The index has to be checked against the chain
        // when the action happens, not when the row was built.
        logged.chain->slots.pop_back();

        OkariTest::click (logged.component, rowCentre (2));
        OkariTest::click (logged.component, rowCentre (2), ctrl);
        OkariTest::rightClick (logged.component, rowCentre (2));
        // Row 1 still has its slot, so its click must get through; this shows that only the
        // outdated index is dropped.
        OkariTest::click (logged.component, rowCentre (1));

        EXPECT_EQ (logged.clicks, std::vector<int>{ 1 });
        EXPECT_TRUE (logged.slotBypassReports.empty() && logged.menus.empty());
    }

    TEST (InsertChainBypass, HeaderPressFlipsTheSharedFlagAndTellsTheRows)
    {
        LoggedChain logged (makeChain ({ "EQ" }, Okari::InsertChain::PostFader), InsertChainComponent::postFader);

        // The header is the band above the first row, which starts at y = 7. Both 3 here and 6
        // below fall inside it.
        OkariTest::click (logged.component, { 20.0f, 3.0f });
        EXPECT_TRUE (logged.chain->isBypassed());
        // The plug-in row and the add row are both told at once, with no refresh() in between.
        EXPECT_TRUE (logged.component.getRow (0)->isChainBypassed());
        EXPECT_TRUE (logged.component.getRow (1)->isChainBypassed());

        OkariTest::rightClick (logged.component, { 20.0f, 6.0f });
        EXPECT_FALSE (logged.chain->isBypassed()) << "any button presses the header";
        EXPECT_FALSE (logged.component.getRow (0)->isChainBypassed());
        // Each report carries the new state of the chain: on after the first press, off after the
        // second.
        EXPECT_EQ (logged.chainBypassReports, (std::vector<bool>{ true, false }));

        // Below the header, between rows: nothing.
        OkariTest::click (logged.component, { 20.0f, 22.0f });
        EXPECT_EQ (logged.chainBypassReports.size(), 2u);

        // A component may be built without a chain, so the header has to cope with having no flag
        // to flip.
        LoggedChain none (nullptr);
        OkariTest::click (none.component, { 20.0f, 3.0f });
        EXPECT_TRUE (none.chainBypassReports.empty()) << "without a chain the header does nothing";
    }

    TEST (InsertChainBypass, RefreshHandsTheRowsTheChainsState)
    {
        LoggedChain logged (makeChain ({ "EQ", "Comp" }));
        // Both changes are made directly on the chain, and the component has to pick them up in
        // refresh().
        logged.chain->setBypassed (true);
        logged.chain->addSlot (makeSlot ("Gate"));

        logged.component.refresh();

        // Three plug-ins and the add row, so the new slot has got a row, and that row knows the
        // bypass state too.
        ASSERT_EQ (logged.component.getNumRows(), 4);

        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE (logged.component.getRow (k)->isChainBypassed()) << k;
    }

    TEST (InsertChainBypass, TheAudioThreadReadsTheFlagWhileTheHeaderIsPressed)
    {
        LoggedChain logged (makeChain ({ "EQ" }));
        std::atomic<bool> started{ false };
        int seenBypassed = 0;

        // Reads the flag from a second thread without a lock while the message thread changes it,
        // as audio processing would.
        std::thread audio ([&]
                           {
                           started = true;

                           for (int block = 0; block < 100000; ++block)
                               seenBypassed += logged.chain->isBypassed() ? 1 : 0; });

        // Waits until the reader is running, so that the presses can overlap with its loop instead
        // of being over before it starts.
        while (! started)
            std::this_thread::yield();

        for (int press = 0; press < 200; ++press)
            OkariTest::click (logged.component, { 20.0f, 2.0f });

        // seenBypassed is a plain int written by the other thread, so it may be read here only
        // after the join. The reader must also be finished before the chain it uses goes out of
        // scope.
        audio.join();

        EXPECT_EQ (logged.chainBypassReports.size(), 200u);
        EXPECT_FALSE (logged.chain->isBypassed()) << "an even number of presses";
        // How many reads saw the bypass depends on timing, so the number is not checked; adding it
        // up only gives the loop a result.
        juce::ignoreUnused (seenBypassed);
    }

    //==============================================================================
    TEST (InsertChainPaint, ColoursOfTheTwoKindsAndOfABypassedChain)
    {
        const struct
        {
            int kind;
            bool bypassed;
            juce::uint32 frame;
            // Used only in the bypassed case. An active row's fill is derived from the accent
            // colour instead, so those cases leave 0 here.
            juce::uint32 row;
        } cases[] = {
            { InsertChainComponent::preFader, false, 0xff4488cc, 0 },
            { InsertChainComponent::postFader, false, 0xffcc8844, 0 },
            { InsertChainComponent::postFader, true, 0xff606060, 0xff2a2a2a },
        };

        for (const auto& c : cases)
        {
            LoggedChain logged (makeChain ({ "Compressor" }), c.kind);
            logged.component.setSize (60, logged.component.getPreferredHeight());

            // Bypasses through the header rather than on the chain, so the rows are told and paint
            // themselves dimmed.
            if (c.bypassed)
                OkariTest::click (logged.component, { 30.0f, 3.0f });

            const auto suffix = juce::String (c.kind) + (c.bypassed ? "-bypassed" : "");
            const auto image = OkariTest::snapshot (logged.component, suffix);
            const auto bottom = logged.component.getHeight() - 1;

            EXPECT_TRUE (OkariTest::pixelIs (image, 30, 3, c.frame)) << suffix << ": header band";
            EXPECT_TRUE (OkariTest::pixelIs (image, 0, 15, c.frame)) << suffix << ": left border";
            EXPECT_TRUE (OkariTest::pixelIs (image, 58, 15, c.frame)) << suffix << ": right border";
            EXPECT_TRUE (OkariTest::pixelIs (image, 30, bottom, c.frame)) << suffix << ": bottom border";
            // The first row covers y = 7 to 20 and the second starts at 23, so y = 21 lies in the
            // gap and shows the body.
            EXPECT_TRUE (OkariTest::pixelIs (image, 30, 21, 0xff1a1a1a)) << suffix << ": body between the rows";

            // The plug-in row: its fill at the edge, its name in the middle.
            const juce::Rectangle<int> nameArea (6, 7, 48, 14);

            if (c.bypassed)
            {
                EXPECT_TRUE (OkariTest::pixelIs (image, 3, 8, c.row)) << suffix << ": dimmed row";
                // Text is drawn with soft edges, so no single pixel is sure to have the full ink
                // colour. The brightest red in the name's area is held between two bounds, which
                // tells a grey name from both a white one and a missing one.
                const auto ink = brightestRed (image, nameArea);
                EXPECT_GE (ink, 0x70) << suffix << ": grey name";
                EXPECT_LE (ink, 0x81) << suffix << ": grey name";
            }
            else
            {
                // The last argument is the hover state, false here as no mouse has entered the
                // row.
                const auto fill = PluginSlotComponent::pluginRowColour (logged.component.getAccentColour(), false, false);
                EXPECT_TRUE (OkariTest::pixelIs (image, 3, 8, fill.getARGB())) << suffix << ": row fill";
                EXPECT_GE (brightestRed (image, nameArea), 0xf0) << suffix << ": white name";
            }

            // The add row: grey fill inside the dashes.
            EXPECT_TRUE (OkariTest::pixelIs (image, 10, 7 + 16 + 5, 0xff2a2a2a)) << suffix;
        }
    }

    TEST (InsertChainPaint, DropBarIsDrawnAboveTheRowAtTheDropPosition)
    {
        const struct
        {
            int kind;
            juce::uint32 bar;
        } cases[] = { { InsertChainComponent::preFader, 0xff82afdd }, { InsertChainComponent::postFader, 0xffddaf82 } };

        for (const auto& c : cases)
        {
            LoggedChain logged (makeChain ({ "EQ", "Comp", "Gate" }), c.kind);
            const auto from = rowCentre (1);

            OkariTest::mouseDown (logged.component, from);
            // Far above the chain, which clamps the drop position to 0. The bar then covers y = 7
            // and 8, the top of the first row, and so stays clear of the header band.
            OkariTest::mouseDrag (logged.component, { from.x, -50.0f });
            ASSERT_EQ (logged.component.getDropIndex(), 0);

            auto image = OkariTest::snapshot (logged.component, juce::String (c.kind) + "-top");
            EXPECT_TRUE (OkariTest::pixelIs (image, 20, 7, c.bar));
            EXPECT_TRUE (OkariTest::pixelIs (image, 20, 8, c.bar));

            // Lower half of the third row, which covers y = 39 to 52, so the drop goes below it.
            // The add row starts at 7 + 3 * 16 = 55, and the bar fills the two pixels above that,
            // 53 and 54.
            OkariTest::mouseDrag (logged.component, { from.x, 47.0f });
            ASSERT_EQ (logged.component.getDropIndex(), 3);
            image = OkariTest::snapshot (logged.component, juce::String (c.kind) + "-end");
            EXPECT_TRUE (OkariTest::pixelIs (image, 20, 53, c.bar)) << "in the gap above the add row";
            EXPECT_TRUE (OkariTest::pixelIs (image, 20, 54, c.bar));

            // The drop only reports a move, so the rows stay as they were and the bar is what
            // should differ between the last two snapshots.
            OkariTest::mouseUp (logged.component, { from.x, 47.0f });
            image = OkariTest::snapshot (logged.component, juce::String (c.kind) + "-dropped");
            EXPECT_FALSE (OkariTest::pixelIs (image, 20, 53, c.bar)) << "the bar goes with the drop";
        }
    }

    TEST (InsertChainPaint, HoveredRowsAreBrighter)
    {
        LoggedChain logged (makeChain ({ "EQ" }));
        logged.component.setSize (60, logged.component.getPreferredHeight());

        // Enters the rows themselves, with points relative to each row. Two rows at once would not
        // happen with one mouse, but it lets a single snapshot show both hover colours.
        OkariTest::mouseEnter (*logged.component.getRow (0), { 5.0f, 5.0f });
        OkariTest::mouseEnter (*logged.component.getRow (1), { 5.0f, 5.0f });
        const auto image = OkariTest::snapshot (logged.component);

        const auto fill = PluginSlotComponent::pluginRowColour (logged.component.getAccentColour(), false, true);
        EXPECT_TRUE (OkariTest::pixelIs (image, 3, 8, fill.getARGB()));
        // If both states had the same colour, the pixel check above would pass without showing any
        // hover effect.
        EXPECT_NE (fill, PluginSlotComponent::pluginRowColour (logged.component.getAccentColour(), false, false));
        EXPECT_TRUE (OkariTest::pixelIs (image, 10, 7 + 16 + 5, 0xff353535)) << "the add row when hovered";
    }
} // namespace InsertChainComponentTests
