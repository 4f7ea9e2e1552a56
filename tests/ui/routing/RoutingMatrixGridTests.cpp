/*
 * Checks the routing matrix widgets by feeding them hand-made endpoint lists and comparing what
 * they build, report and paint. Rows come from the sources and columns from the destinations; the
 * tests set both lists, then let updateCellStates ask a callback for the state and reason of a
 * pair, and read the result back through getCell, the click and hover callbacks or snapshots. The
 * two header strips take the same endpoints but know nothing of the grid, so their scroll offset
 * and highlight are set separately. Expected positions are multiples of the shared cell size, and
 * expected colours are blended from the widget's own background.
 */
#include "RoutingTestSupport.h"

#include "ui/common/LayoutConstants.h"
#include "ui/routing/RoutingColours.h"

namespace RoutingMatrixGridTests
{
    using namespace RoutingTest;

    int cellSize()
    {
        // Read from the layout constants so that the expected bounds follow a change of size. The
        // pixel probes also add fixed offsets of up to 14 to a cell's corner, so they need cells
        // larger than that.
        return LayoutConstants::getInstance().routingMatrix.cellSize;
    }

    // A colour left at 0 has alpha 0, which the header strips treat as having no mark. Fields not
    // set here keep the defaults of RoutingEndpoint.
    RoutingEndpoint endpoint (int kind, const juce::String& id, const juce::String& label, std::uint32_t colour = 0)
    {
        RoutingEndpoint e;
        e.kind = kind;
        e.id = id;
        e.label = label;
        e.colour = colour;
        return e;
    }

    // Ids count from 0 and labels from 1: a count of 2 with prefix "hw_in_" gives the ids hw_in_0
    // and hw_in_1 and the labels "hw_in_ 1" and "hw_in_ 2". State callbacks read the number at the
    // end of the id back as a row or column.
    std::vector<RoutingEndpoint> endpoints (int count, int kind, const juce::String& prefix)
    {
        std::vector<RoutingEndpoint> result;

        for (int i = 0; i < count; ++i)
            result.push_back (endpoint (kind, prefix + juce::String (i), prefix + " " + juce::String (i + 1)));

        return result;
    }

    // The position in this list matters: tests index it with a column number or a sum modulo 5,
    // and the expected tooltips follow the same order. Reordering it would break them.
    const std::vector<RoutingCellState> allStates{ RoutingCellState::Available, RoutingCellState::Connected, RoutingCellState::AvailableReplaces,
                                                   RoutingCellState::Incompatible, RoutingCellState::WouldCreateCycle };

    /** One row with one cell per state, in enumeration order. */
    void showEveryState (RoutingMatrixGrid& grid)
    {
        grid.setSources ({ endpoint (RoutingEndpointKind::HardwareIn, "hw_in_0", "Mic") });
        // Five columns match the five entries of allStates. The callback below indexes that list
        // by column, so a sixth destination would read past its end.
        grid.setDestinations (endpoints (5, RoutingEndpointKind::HardwareOut, "hw_out_"));
        grid.updateCellStates ([] (const RoutingEndpoint&, const RoutingEndpoint& destination, juce::String& reason)
                               {
                                   // For example hw_out_3 ends in 3 and gets Incompatible.
                                   auto const state = allStates[(size_t) destination.id.getTrailingIntValue()];

                                   // The other states leave the reason alone, and the tooltip test
                                   // expects it to be empty for them.
                                   if (state == RoutingCellState::AvailableReplaces)
                                       reason = "hw_in_0 L";

                                   return state; });
    }

    // Away from the check mark, the cross and the outline of a cell.
    constexpr int fillX = 12;
    // The single row of showEveryState starts at y = 0, so this offset is also the absolute y in
    // its snapshots.
    constexpr int fillY = 3;

    TEST (RoutingMatrixGrid, CellsAreRowMajorOnASquareGrid)
    {
        RoutingMatrixGrid grid;
        auto const c = cellSize();
        // A position other than the origin shows that setting the lists resizes the grid without
        // moving it.
        grid.setTopLeftPosition (7, 9);
        grid.setSources (endpoints (3, RoutingEndpointKind::HardwareIn, "hw_in_"));
        grid.setDestinations (endpoints (4, RoutingEndpointKind::HardwareOut, "hw_out_"));

        // Stops the test here if the count is wrong, since cells[9] is read directly below.
        ASSERT_EQ (grid.cells.size(), 12u);
        EXPECT_EQ (grid.getBounds(), juce::Rectangle<int> (7, 9, 4 * c, 3 * c));
        // Row-major order with 4 columns puts row 2, column 1 at 2 * 4 + 1 = 9.
        EXPECT_EQ (grid.getCell (2, 1), grid.cells[9].get());
        // The column gives x and the row gives y; the different row and column numbers would
        // expose a swap.
        EXPECT_EQ (grid.getCell (2, 1)->getBounds(), juce::Rectangle<int> (c, 2 * c, c, c));
        EXPECT_EQ (grid.getCell (2, 1)->source.id, "hw_in_2");
        EXPECT_EQ (grid.getCell (2, 1)->destination.id, "hw_out_1");
        EXPECT_EQ (grid.getNumChildComponents(), 12);

        // One step beyond each of the four edges. With 3 rows and 4 columns, 3 and 4 are the first
        // invalid indices, and the answer must be null rather than a neighbouring cell.
        for (auto [row, column] : { std::pair<int, int>{ -1, 0 }, { 0, -1 }, { 3, 0 }, { 0, 4 } })
            EXPECT_EQ (grid.getCell (row, column), nullptr) << row << ", " << column;

        // No destinations: no cells, no width, the height kept.
        grid.setDestinations ({});
        // The cells built earlier must go, both from the vector and from the child components.
        EXPECT_TRUE (grid.cells.empty());
        EXPECT_EQ (grid.getNumChildComponents(), 0);
        EXPECT_EQ (grid.getWidth(), 0);
        EXPECT_EQ (grid.getHeight(), 3 * c);
        EXPECT_EQ (grid.getCell (0, 0), nullptr);
    }

    TEST (RoutingMatrixGrid, CallbacksCarryTheCellsPairAndState)
    {
        RoutingMatrixGrid grid;
        showEveryState (grid);

        std::vector<std::string> clicks;
        std::vector<std::pair<int, int>> hovers;
        // Flattens a click into one string such as "hw_in_0>hw_out_4:4", so one comparison covers
        // the pair, the state and the number of calls.
        grid.onCellClicked = [&clicks] (const RoutingEndpoint& s, const RoutingEndpoint& d, RoutingCellState state)
        { clicks.push_back ((s.id + ">" + d.id + ":" + juce::String ((int)state)).toStdString()); };
        grid.onCellHover = [&hovers] (int row, int column)
        { hovers.emplace_back (row, column); };

        // Column 4 is the WouldCreateCycle cell. The grid reports a click there too and passes the
        // state along, so the receiver has to decide whether to act on it.
        auto* cell = grid.getCell (0, 4);
        // Clicks are sent to the grid in grid coordinates, 12 pixels into column 4, while enter
        // and exit go to the cell itself in cell coordinates.
        auto const centre = juce::Point<float> ((float) (4 * cellSize() + 12), 12.0f);

        // Entering gives the first hover entry, { 0, 4 }. The right click that follows must not
        // count as a click.
        OkariTest::mouseEnter (*cell, { 5, 5 });
        OkariTest::rightClick (grid, centre);
        EXPECT_TRUE (clicks.empty());

        // The release position plays no part: the pointer may have left the cell.
        OkariTest::mouseDown (grid, centre);
        // Leaving the cell reports { -1, -1 }, which stands for no cell, but must not cancel the
        // press.
        OkariTest::mouseExit (*cell, { 50, 50 });
        OkariTest::mouseUp (grid, { -40.0f, 60.0f });
        // Exactly one click, for the pair under the press, although the release lies outside the
        // grid.
        EXPECT_EQ (clicks, (std::vector<std::string>{ "hw_in_0>hw_out_4:4" }));
        EXPECT_EQ (hovers, (std::vector<std::pair<int, int>>{ { 0, 4 }, { -1, -1 } }));
    }

    TEST (RoutingMatrixGrid, TooltipsExplainEachState)
    {
        RoutingMatrixGrid grid;
        showEveryState (grid);

        // The texts are in the order of allStates. The gap in "hw_out_ 1" comes from the labels
        // made by endpoints(), and the replaced source in the third text is the reason set by
        // showEveryState.
        std::vector<std::string> const expected{ "Click to route Mic -> hw_out_ 1",
                                                 "Mic -> hw_out_ 2. Click to remove.",
                                                 "Click to route Mic -> hw_out_ 3 (replaces hw_in_0 L)",
                                                 "Cannot route Mic -> hw_out_ 4",
                                                 "Would create circular dependency" };

        for (int j = 0; j < 5; ++j)
        {
            EXPECT_EQ (grid.getCell (0, j)->state, allStates[(size_t)j]);
            EXPECT_EQ (grid.getCell (0, j)->getTooltip().toStdString(), expected[(size_t)j]);
            // Column 2 is AvailableReplaces, the one state given a reason.
            EXPECT_EQ (grid.getCell (0, j)->reason, j == 2 ? "hw_in_0 L" : "");
        }
    }

    TEST (RoutingMatrixGrid, CellsPaintTheirStateAndBrightenUnderThePointer)
    {
        RoutingMatrixGrid grid;
        showEveryState (grid);
        auto const c = cellSize();
        // Taken before the pointer enters a cell, so it also serves as the baseline for the hover
        // comparison below.
        auto const image = snapshot (grid);

        EXPECT_TRUE (pixelIs (image, 1 * c + fillX, fillY, 0xFF4CAF50u, 0)); // Connected
        EXPECT_TRUE (pixelIs (image, 4 * c + fillX, fillY, 0xFFF44336u, 0)); // WouldCreateCycle

        // Translucent fills over the grid's background.
        auto const background = RoutingColours::background (grid);
        // The expected colour is computed by blending, so it follows whatever background the grid
        // has. Alpha 0x20 is 32 of 255, about an eighth white.
        EXPECT_TRUE (pixelIs (image, 0 * c + fillX, fillY, background.overlaidWith (juce::Colour (0x20FFFFFFu)).getARGB()));
        EXPECT_TRUE (pixelIs (image, 3 * c + fillX, fillY, background.overlaidWith (juce::Colour (0x40808080u)).getARGB()));

        // A white check mark on the connected cell, a white cross on the cycle.
        EXPECT_TRUE (pixelIs (image, 1 * c + 14, 12, 0xFFFFFFFFu, 8));
        EXPECT_TRUE (pixelIs (image, 4 * c + 12, 12, 0xFFFFFFFFu, 8));
        EXPECT_TRUE (pixelIs (image, 4 * c + 8, 8, 0xFFFFFFFFu, 8));
        // The centre of an available cell shows the bare fill, so no mark is drawn there.
        EXPECT_TRUE (pixelIs (image, 0 * c + 12, 12, background.overlaidWith (juce::Colour (0x20FFFFFFu)).getARGB()));

        // No exit is sent between the two enters, and the connected cell must still be bright
        // afterwards: the hover look belongs to the cell, not to one current cell of the grid.
        for (int j : { 1, 3 })
            OkariTest::mouseEnter (*grid.getCell (0, j), { 5, 5 });

        auto const hovered = snapshot (grid, "hovered");
        // The hovered colour shrinks each channel's distance to 255 by a factor of 1.2. For red,
        // 0x4C is 76, and 255 - 179 / 1.2 is about 105, which is 0x69.
        EXPECT_TRUE (pixelIs (hovered, 1 * c + fillX, fillY, 0xFF69BC6Du, 0));
        // Compared with the baseline instead of a constant: an incompatible cell must look the
        // same under the pointer.
        EXPECT_EQ (argbAt (hovered, 3 * c + fillX, fillY), argbAt (image, 3 * c + fillX, fillY));
        EXPECT_EQ (RoutingMatrixCell::getFillColour (RoutingCellState::Incompatible, true).getARGB(), 0x40808080u);
        EXPECT_EQ (RoutingMatrixCell::getFillColour (RoutingCellState::WouldCreateCycle, true).getARGB(), 0xFFF56257u);
        // Of the hovered fills checked here, Connected and WouldCreateCycle brighten while
        // Incompatible and Available keep their normal colour.
        EXPECT_EQ (RoutingMatrixCell::getFillColour (RoutingCellState::Available, true).getARGB(), 0x20FFFFFFu);
    }

    TEST (RoutingMatrixGrid, KindChangesDrawSeparatorsInTheGridAndTheRowHeaders)
    {
        auto const c = cellSize();
        auto sources = endpoints (4, RoutingEndpointKind::HardwareIn, "hw_in_");
        // The kind changes between row 3 and row 4, so the one separator belongs at y = 4 * c.
        sources.push_back (endpoint (RoutingEndpointKind::DawReturn, "ipc_out_0", "DAW Return 1"));
        sources.push_back (endpoint (RoutingEndpointKind::DawReturn, "ipc_out_1", "DAW Return 2"));

        RoutingMatrixGrid grid;
        grid.setSources (sources);
        grid.setDestinations (endpoints (2, RoutingEndpointKind::HardwareOut, "hw_out_"));
        // Cells cover the lines beneath them, so the grid is widened after the lists have set its
        // size; setting them again could undo this.
        grid.setSize (grid.getWidth() + 10, grid.getHeight() + 10); // room right of the cells

        auto const background = RoutingColours::background (grid);
        auto const line = background.overlaidWith (RoutingColours::gridLine);
        // The separator is painted over the ordinary grid line, so the expected colour blends both
        // in that order.
        auto const separated = line.overlaidWith (RoutingColours::separator);
        auto const x = 2 * c + 5; // right of the last column, below no cell
        auto const image = snapshot (grid);

        EXPECT_TRUE (pixelIs (image, x, 3 * c, line.getARGB()));
        // Of the three row borders probed, only the one between the kinds carries the separator; 3
        // * c lies inside the first kind and 5 * c inside the second.
        EXPECT_TRUE (pixelIs (image, x, 4 * c, separated.getARGB(), 2));
        EXPECT_TRUE (pixelIs (image, x, 5 * c, line.getARGB()));
        // One pixel lower is plain background again, so the line is one pixel thick.
        EXPECT_TRUE (pixelIs (image, x, 4 * c + 1, background.getARGB()));

        RoutingRowHeaders rows;
        rows.setSize (LayoutConstants::getInstance().routingMatrix.headerWidth, 6 * c + 4);
        rows.setEndpoints (sources);
        auto const headers = snapshot (rows, "rows");
        auto const headerBackground = RoutingColours::background (rows);
        // The header strip has no grid line under its separator, so one blend is enough here.
        EXPECT_TRUE (pixelIs (headers, 3, 4 * c, headerBackground.overlaidWith (RoutingColours::separator).getARGB()));
        EXPECT_TRUE (pixelIs (headers, 3, 3 * c, headerBackground.getARGB()));

        // Scrolled by one row, the separator moves up with the labels.
        rows.setScrollOffset (c);
        auto const scrolled = snapshot (rows, "scrolled");
        // The border moves from 4 * c to 4 * c - c = 3 * c, where the unscrolled strip showed
        // plain background.
        EXPECT_TRUE (pixelIs (scrolled, 3, 3 * c, headerBackground.overlaidWith (RoutingColours::separator).getARGB()));
    }

    TEST (RoutingMatrixGrid, HeadersMarkColouredEndpointsAndTheHighlightedLine)
    {
        auto const& sizes = LayoutConstants::getInstance().routingMatrix;
        auto const c = sizes.cellSize;

        RoutingColumnHeaders columns;
        columns.setSize (4 * c, sizes.headerHeight);
        // The four columns cover an opaque colour, a colour with alpha 0, no colour at all, and an
        // opaque colour on a kind that cannot be a destination.
        columns.setEndpoints ({ endpoint (RoutingEndpointKind::HardwareOut, "hw_out_0", "Main Left", 0xFFFF0000u),
                                endpoint (RoutingEndpointKind::HardwareOut, "hw_out_1", "Main Right", 0x00FF0000u),
                                endpoint (RoutingEndpointKind::MixerChannel, "ch_1", "A rather long channel name that cannot fit", 0),
                                endpoint (RoutingEndpointKind::HardwareIn, "hw_in_0", "Source", 0xFF00FF00u) });
        columns.setHighlightedIndex (2);

        auto const background = RoutingColours::background (columns);
        auto const image = snapshot (columns);
        auto const markY = sizes.headerHeight - 2;

        EXPECT_TRUE (pixelIs (image, c / 2, markY, 0xFFFF0000u, 0));
        EXPECT_TRUE (pixelIs (image, c + c / 2, markY, background.getARGB()));     // alpha 0: no mark
        EXPECT_TRUE (pixelIs (image, 3 * c + c / 2, markY, background.getARGB())); // a source kind: no mark
        // Probed one pixel inside the column, because x = 2 * c itself holds the separator.
        EXPECT_TRUE (pixelIs (image, 2 * c + 1, 1, background.overlaidWith (RoutingColours::highlight).getARGB()));
        EXPECT_TRUE (pixelIs (image, 1 * c + 1, 1, background.getARGB()));

        // The separator between the hardware and channel kinds, at x = 2c.
        EXPECT_TRUE (pixelIs (image, 2 * c, 1, background.overlaidWith (RoutingColours::highlight).overlaidWith (RoutingColours::separator).getARGB(), 2));

        // The text stands upright in its column: pixels differ from the
        // background inside the column's label box and not beside it.
        auto const inkIn = [&image, &background] (juce::Rectangle<int> area)
        {
            // Exact comparison with the plain background means the area must avoid the highlight,
            // separators and colour marks. The boxes below lie in column 0, which is not
            // highlighted, and end above the mark.
            int count = 0;

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    count += image.getPixelAt (x, y) != background ? 1 : 0;

            return count;
        };

        EXPECT_GT (inkIn ({ 6, 4, 12, sizes.headerHeight - 8 }), 20);
        EXPECT_EQ (inkIn ({ 1, 4, 4, sizes.headerHeight - 8 }), 0);

        RoutingRowHeaders rows;
        rows.setSize (sizes.headerWidth, 2 * c);
        // Mirror of the column case: a bus is a source and gets its mark, while a hardware output
        // in a row does not, despite its opaque colour.
        rows.setEndpoints ({ endpoint (RoutingEndpointKind::MixerBus, "mx", "Main Bus L", 0xFF0000FFu),
                             endpoint (RoutingEndpointKind::HardwareOut, "hw_out_0", "Wrong side", 0xFF0000FFu) });
        rows.setHighlightedIndex (1);
        auto const rowImage = snapshot (rows, "rows");
        EXPECT_TRUE (pixelIs (rowImage, sizes.headerWidth - 2, c / 2, 0xFF0000FFu, 0));
        // The background was read from the column strip, so this check relies on both strips
        // sharing one background colour.
        EXPECT_TRUE (pixelIs (rowImage, sizes.headerWidth - 2, c + c / 2, background.overlaidWith (RoutingColours::highlight).getARGB()));
    }

    TEST (RoutingMatrixGrid, OnlyTheVisibleWindowHasCellComponentsAndScrollingKeepsTheOverlap)
    {
        auto const c = cellSize();
        RoutingMatrixGrid grid;
        // In x the area runs from 1.5 to 4.5 cells, which touches columns 1 to 4. In y it ends
        // exactly at 4 * c, so row 4 is not included. It is set before the lists exist and must
        // still apply once they arrive.
        grid.setVisibleArea ({ c + c / 2, 2 * c, 3 * c, 2 * c }); // columns 1 to 4 partly, rows 2 and 3
        grid.setSources (endpoints (40, RoutingEndpointKind::HardwareIn, "hw_in_"));
        grid.setDestinations (endpoints (30, RoutingEndpointKind::HardwareOut, "hw_out_"));
        grid.updateCellStates ([] (const RoutingEndpoint& s, const RoutingEndpoint& d, juce::String& reason)
                               {
                                   // The sum ties state and reason to the pair: row 3, column 2
                                   // gives the reason "5" and allStates[0].
                                   auto const sum = s.id.getTrailingIntValue() + d.id.getTrailingIntValue();
                                   reason = juce::String (sum);
                                   return allStates[(size_t) (sum % 5)]; });

        EXPECT_EQ (grid.getBounds().getWidth(), 30 * c);
        // The grid keeps the full size of 40 rows by 30 columns, 1200 pairs, while 8 components
        // exist.
        EXPECT_EQ (grid.getBounds().getHeight(), 40 * c);
        ASSERT_EQ (grid.cells.size(), 2u * 4u);
        EXPECT_EQ (grid.getNumChildComponents(), 8);

        // Every pair keeps its state; only the window has components, each in place.
        EXPECT_EQ (grid.getCellState (39, 29), allStates[(39 + 29) % 5]);
        EXPECT_EQ (grid.getCellReason (39, 29), "68");
        // Indices beyond the lists answer with the state that permits nothing.
        EXPECT_EQ (grid.getCellState (40, 0), RoutingCellState::Incompatible) << "outside the array";
        EXPECT_EQ (grid.getCell (0, 0), nullptr);
        EXPECT_EQ (grid.getCell (2, 0), nullptr);

        for (int row = 2; row < 4; ++row)
        {
            for (int column = 1; column < 5; ++column)
            {
                auto* cell = grid.getCell (row, column);
                ASSERT_NE (cell, nullptr) << row << ", " << column;
                EXPECT_EQ (cell->getBounds(), juce::Rectangle<int> (column * c, row * c, c, c));
                EXPECT_EQ (cell->source.id, "hw_in_" + juce::String (row));
                EXPECT_EQ (cell->destination.id, "hw_out_" + juce::String (column));
                EXPECT_EQ (cell->state, allStates[(size_t)((row + column) % 5)]);
                EXPECT_EQ (cell->reason, juce::String (row + column));
            }
        }

        // One row down: the overlapping cells stay the same components; the new
        // row's cells are made with their pair's state.
        auto* kept = grid.getCell (3, 2);
        // The rows shown change from 2 and 3 to 3 and 4. Row 3 is in both windows, so the pointer
        // taken above must stay the same.
        grid.setVisibleArea ({ c + c / 2, 3 * c, 3 * c, 2 * c });
        EXPECT_EQ (grid.getCell (3, 2), kept);
        EXPECT_EQ (grid.getCell (2, 2), nullptr);
        ASSERT_NE (grid.getCell (4, 4), nullptr);
        // The states are not recomputed after scrolling; 8 % 5 = 3 has to come from what the grid
        // stored for the pair.
        EXPECT_EQ (grid.getCell (4, 4)->state, allStates[(4 + 4) % 5]);
        EXPECT_EQ (grid.getNumChildComponents(), 8);

        // Clicks and hover still name the pair.
        std::vector<std::pair<int, int>> hovers;
        grid.onCellHover = [&hovers] (int row, int column)
        { hovers.emplace_back (row, column); };
        // This cell was made by the scroll, before the callback was assigned, and must still reach
        // it.
        OkariTest::mouseEnter (*grid.getCell (4, 3), { 5, 5 });
        EXPECT_EQ (hovers, (std::vector<std::pair<int, int>>{ { 4, 3 } }));

        // A jump far away replaces the window; an empty area leaves no cells.
        grid.setVisibleArea ({ 25 * c, 35 * c, 2 * c, c });
        // Two cell widths by one cell height, aligned to the cell borders, gives columns 25 and 26
        // of row 35.
        EXPECT_EQ (grid.cells.size(), 2u);
        EXPECT_EQ (grid.getCell (35, 26)->destination.id, "hw_out_26");
        grid.setVisibleArea ({ 0, 0, 0, 0 });
        EXPECT_TRUE (grid.cells.empty());
        EXPECT_EQ (grid.getNumChildComponents(), 0);
    }
} // namespace RoutingMatrixGridTests
