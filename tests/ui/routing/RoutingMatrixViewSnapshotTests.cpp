/*
 * Draws the routing matrix into an image and checks fills and header highlights at computed
 * pixels, then checks that the headers track the viewport. Both tests start from a session whose
 * first mixer already feeds the second, so the reverse direction would close a loop. Cells are
 * looked up by "id|channel" keys, and the same keys give the row and column numbers behind the
 * pixel positions. The hover has to come before the snapshot, because the lit header is checked in
 * the image.
 */
#include "RoutingTestSupport.h"

#include "ui/common/LayoutConstants.h"
#include "ui/routing/RoutingColours.h"

namespace RoutingMatrixViewSnapshotTests
{
    using namespace RoutingTest;

    /** The default session with a second mixer whose channel the default
        mixer's bus feeds, so every cell state has a place on screen. */
    Okari::SessionConfig everyStateSession()
    {
        auto session = Okari::createDefaultSession();
        session.mixers.push_back (makeMixer ("mx_second", "Mixer 2", { makeChannel ("m2_in", "From Main", false) }));
        session.routing.addConnection (OkariTest::makeRoute (Okari::MixerMainBus, session.mixers[0]->id, 0, Okari::MixerChannel, "m2_in", 0));
        return session;
    }

    TEST_F (RoutingFixture, TheMatrixShowsEveryStateWithItsHeaders)
    {
        start (everyStateSession());
        auto& view = makeView (460, 420);
        auto const& sizes = LayoutConstants::getInstance().routingMatrix;
        auto const c = sizes.cellSize;
        auto const mainId = juce::String (session->mixers[0]->id);

        struct Probe
        {
            juce::String source, destination;
            RoutingCellState state;
        };

        // ch_1|0 already has ipc_out_0|0 as its source, so another source there offers a
        // replacement, while ch_2|0 is plainly Available. The last two entries differ by mixer: a
        // bus into its own mixer's channel is refused outright, the second mixer's bus because of
        // the loop it would close.
        std::vector<Probe> const probes{ { "ipc_out_0|0", "ch_1|0", RoutingCellState::Connected },
                                         { "ipc_out_1|0", "ch_1|0", RoutingCellState::AvailableReplaces },
                                         { "ipc_out_2|0", "ch_2|0", RoutingCellState::Available },
                                         { "ipc_out_0|0", "ipc_in_0|0", RoutingCellState::Incompatible },
                                         { mainId + "|0", "ch_2|0", RoutingCellState::Incompatible },
                                         { "mx_second|0", "ch_2|0", RoutingCellState::WouldCreateCycle } };

        for (const auto& p : probes)
        {
            auto* cell = cellOf (p.source, p.destination);
            ASSERT_NE (cell, nullptr) << p.source << " -> " << p.destination;
            EXPECT_EQ (cell->state, p.state) << p.source << " -> " << p.destination;
        }

        // The crosshair of the hovered cell lights its row and column headers.
        auto* hovered = cellOf ("ipc_out_2|0", "ch_2|0");
        OkariTest::mouseEnter (*hovered, { 3, 3 });
        EXPECT_EQ (view.getRowHeaders().highlightedIndex, rowOf ("ipc_out_2|0"));
        EXPECT_EQ (view.getColumnHeaders().highlightedIndex, columnOf ("ch_2|0"));

        auto const image = snapshot (view);
        saveSnapshot (image, "routing-matrix");

        auto const originX = sizes.headerWidth;
        auto const originY = RoutingMatrixView::toolbarHeight + sizes.headerHeight;
        // Samples 12 pixels right of and 3 below a cell's top-left corner. Row 2, column 1 gives
        // originX + c + 12 and originY + 2 * c + 3.
        auto const fillAt = [&] (const juce::String& source, const juce::String& destination)
        { return argbAt (image, originX + columnOf (destination) * c + 12, originY + rowOf (source) * c + 3); };

        EXPECT_EQ (fillAt ("ipc_out_0|0", "ch_1|0"), 0xFF4CAF50u);
        EXPECT_EQ (fillAt ("mx_second|0", "ch_2|0"), 0xFFF44336u);
        EXPECT_EQ (fillAt ("mx_second|0", "ch_2|0"), fillAt ("mx_second|1", "ch_2|0"));

        // The hovered row's header is lit and another row's is not.
        auto const background = RoutingColours::background (view);
        // The lit colour is the highlight laid over the background, so the expected value is
        // composited the same way.
        EXPECT_TRUE (pixelIs (image, 2, originY + rowOf ("ipc_out_2|0") * c + 2, background.overlaidWith (RoutingColours::highlight).getARGB()));
        EXPECT_TRUE (pixelIs (image, 2, originY + rowOf ("ipc_out_3|0") * c + 2, background.getARGB()));

        OkariTest::mouseExit (*hovered, { 30, 30 });
        EXPECT_EQ (view.getRowHeaders().highlightedIndex, -1);
        EXPECT_EQ (view.getColumnHeaders().highlightedIndex, -1);
    }

    TEST_F (RoutingFixture, HeadersFollowTheGridsScrolling)
    {
        start (everyStateSession());
        auto& view = makeView (300, 250);
        auto const c = LayoutConstants::getInstance().routingMatrix.cellSize;

        // Two cells across and three down, so headers that mixed up the axes would fail: rows take
        // the vertical offset, columns the horizontal one.
        view.getViewport().setViewPosition (2 * c, 3 * c);
        EXPECT_EQ (view.getRowHeaders().scrollOffset, 3 * c);
        EXPECT_EQ (view.getColumnHeaders().scrollOffset, 2 * c);

        // A rebuild keeps the headers in step with where the viewport now is.
        view.rebuild();
        // Compared with the viewport's own position and not with 3 * c, so the check also holds if
        // the rebuild moves the viewport.
        EXPECT_EQ (view.getRowHeaders().scrollOffset, view.getViewport().getViewPositionY());
        EXPECT_EQ (view.getColumnHeaders().scrollOffset, view.getViewport().getViewPositionX());
        snapshot (view);
    }
} // namespace RoutingMatrixViewSnapshotTests
