/*
 * Keeps a state and a reason for every source/destination pair, but builds cell components just
 * for the window of pairs that can be seen. New endpoint lists reset all pairs to Available and
 * drop every cell, so the states have to be computed again afterwards. Scrolling moves the window,
 * and showWindow reuses cells in the overlap and makes the rest from the stored pair data. Clicks
 * and hover travel from the cells through the grid's own callbacks.
 */
#include "ui/routing/RoutingMatrixGrid.h"

#include "ui/common/LayoutConstants.h"
#include "ui/routing/RoutingColours.h"

namespace
{
    /** On screen each cell added or removed would add its own rectangle to
        the window's dirty region, which costs more the more it holds; hidden
        meanwhile, the grid repaints once. */
    struct HiddenWhileChanging
    {
        // Hides the grid just when it was visible, so a grid its owner had hidden stays hidden.
        // Nested use works for the same reason: the inner object finds the grid hidden already and
        // leaves showing it to the outer one.
        HiddenWhileChanging (juce::Component& gridToHide, bool manyCells)
            : grid (gridToHide)
            , hid (manyCells && gridToHide.isVisible())
        {
            if (hid)
                grid.setVisible (false);
        }

        ~HiddenWhileChanging()
        {
            if (hid)
                grid.setVisible (true);
        }

        juce::Component& grid;
        bool const hid;
    };
} // namespace

RoutingMatrixGrid::RoutingMatrixGrid() = default;

// Children are detached together first; otherwise each cell would look itself up in the grid's
// child list while being deleted.
RoutingMatrixGrid::~RoutingMatrixGrid()
{
    removeAllChildren();
    cells.clear();
}

void RoutingMatrixGrid::setSources (const std::vector<RoutingEndpoint>& newSources)
{
    sources = newSources;
    resetPairs();
}

void RoutingMatrixGrid::setDestinations (const std::vector<RoutingEndpoint>& newDestinations)
{
    destinations = newDestinations;
    resetPairs();
}

void RoutingMatrixGrid::setEndpoints (const std::vector<RoutingEndpoint>& newSources, const std::vector<RoutingEndpoint>& newDestinations)
{
    sources = newSources;
    destinations = newDestinations;
    resetPairs();
}

// Row-major position over the full lists, not the window: with 4 destinations, row 2 and column 1
// give 2 * 4 + 1 = 9. Indices must be in range, as nothing is checked here.
std::size_t RoutingMatrixGrid::pairIndex (int row, int column) const noexcept
{
    return static_cast<std::size_t> (row) * destinations.size() + static_cast<std::size_t> (column);
}

// Brings states, cells and size in line with new lists. The pair arrays are sized first because
// makeCell reads them as soon as a window is shown.
void RoutingMatrixGrid::resetPairs()
{
    auto const numPairs = sources.size() * destinations.size();
    pairStates.assign (numPairs, RoutingCellState::Available);
    pairReasons.assign (numPairs, juce::String());

    HiddenWhileChanging const hidden (*this, cells.size() > 16);

    // Every cell goes before the size changes: their endpoints belong to the
    // old lists, and a scroll the new size causes may ask for a new window.
    removeAllChildren();
    cells.clear();
    // The window has to be emptied along with the cells: setSize can call resized, which walks the
    // window and uses each cell without a null test.
    window = {};

    auto const c = LayoutConstants::getInstance().routingMatrix.cellSize;
    setSize (static_cast<int> (destinations.size()) * c, static_cast<int> (sources.size()) * c);
    // If the size change already led to this same window, the call returns at once and the cells
    // are not built twice.
    showWindow (windowFor (visibleArea), true);
}

RoutingMatrixGrid::Window RoutingMatrixGrid::windowFor (std::optional<juce::Rectangle<int>> area) const
{
    auto const numRows = static_cast<int> (sources.size());
    auto const numColumns = static_cast<int> (destinations.size());

    if (! area.has_value())
        return { 0, numRows, 0, numColumns };

    // A cell size of zero would divide by zero below, so at least 1 is used.
    auto const c = juce::jmax (1, LayoutConstants::getInstance().routingMatrix.cellSize);
    auto const clampTo = [] (int value, int limit)
    { return juce::jlimit (0, limit, value); };

    // A cell counts while any of it can be seen.
    Window result;
    // The start is rounded down and the end up: with cells of 20, an area from y 30 to 70 gives
    // rows 1 up to but not including 4, since row 3 begins at 60.
    result.firstRow = clampTo (area->getY() / c, numRows);
    result.endRow = clampTo ((area->getBottom() + c - 1) / c, numRows);
    result.firstColumn = clampTo (area->getX() / c, numColumns);
    result.endColumn = clampTo ((area->getRight() + c - 1) / c, numColumns);

    // Every empty result is returned as the same all-zero window, so two empty windows compare
    // equal and showWindow has nothing to do.
    if (area->isEmpty() || result.endRow <= result.firstRow || result.endColumn <= result.firstColumn)
        return {};

    return result;
}

// Builds a cell from the stored pair data, so one scrolled into view shows the right state without
// a new computation. The caller attaches it to the grid.
std::unique_ptr<RoutingMatrixCell> RoutingMatrixGrid::makeCell (int row, int column)
{
    auto cell = std::make_unique<RoutingMatrixCell>();
    cell->setEndpoints (sources[(std::size_t)row], destinations[(std::size_t)column]);
    cell->setState (pairStates[pairIndex (row, column)]);
    cell->reason = pairReasons[pairIndex (row, column)];

    // The handler receives references into the clicked cell, so it must copy the endpoints if it
    // may cause that cell to be deleted.
    cell->onClick = [this] (RoutingMatrixCell& clicked)
    {
        if (onCellClicked)
            onCellClicked (clicked.source, clicked.destination, clicked.state);
    };

    // Row and column are captured by value and stay right for the cell's whole life, because any
    // change of the lists discards all cells. Leaving reports -1 for both.
    cell->onHoverChanged = [this, row, column] (RoutingMatrixCell&, bool entered)
    {
        if (onCellHover)
            onCellHover (entered ? row : -1, entered ? column : -1);
    };

    auto const c = LayoutConstants::getInstance().routingMatrix.cellSize;
    cell->setBounds (column * c, row * c, c, c);
    return cell;
}

// Moves the window by taking over cells in the overlap of old and new, making the missing ones and
// deleting what is left. The cells vector ends up row-major within the new window, as getCell
// expects.
void RoutingMatrixGrid::showWindow (const Window& newWindow, bool keepExistingCells)
{
    if (keepExistingCells && newWindow == window)
        return;

    auto old = std::move (cells);
    auto const oldWindow = window;
    cells.clear();
    window = newWindow;

    std::vector<RoutingMatrixCell*> added;
    cells.reserve ((std::size_t) (window.endRow - window.firstRow) * (std::size_t)juce::jmax (0, window.numColumns()));

    for (int row = window.firstRow; row < window.endRow; ++row)
    {
        for (int column = window.firstColumn; column < window.endColumn; ++column)
        {
            if (keepExistingCells && oldWindow.contains (row, column))
            {
                // Position within the old window: if it began at row 2, column 3 and was 5 wide,
                // pair (3, 4) sits at 1 * 5 + 1 = 6. The move leaves a null behind, which marks
                // the cell as reused.
                auto& kept = old[(std::size_t) ((row - oldWindow.firstRow) * oldWindow.numColumns() + (column - oldWindow.firstColumn))];
                cells.push_back (std::move (kept));
                continue;
            }

            cells.push_back (makeCell (row, column));
            added.push_back (cells.back().get());
        }
    }

    // Detaching every child at once keeps this linear: a cell deleted while
    // still attached searches and shifts the child list. Cells kept in place
    // stay attached unless most of the window went away.
    std::size_t leftOver = 0;

    for (auto& cell : old)
        if (cell != nullptr)
            ++leftOver;

    HiddenWhileChanging const hidden (*this, added.size() + leftOver > 16);

    // With 40 old cells, 21 left over are enough to detach everything and attach the new set
    // again; with 20 or fewer, just the leavers are removed one by one.
    if (leftOver * 2 > old.size() || ! keepExistingCells)
    {
        removeAllChildren();
        old.clear();

        for (auto& cell : cells)
            addAndMakeVisible (*cell);
    }
    else
    {
        // Leavers are detached before old.clear deletes them; entries that are null were moved
        // into the new window.
        for (auto& cell : old)
            if (cell != nullptr)
                removeChildComponent (cell.get());

        old.clear();

        for (auto* cell : added)
            addAndMakeVisible (*cell);
    }
}

void RoutingMatrixGrid::setVisibleArea (juce::Rectangle<int> area)
{
    visibleArea = area;
    showWindow (windowFor (visibleArea), true);
}

void RoutingMatrixGrid::updateCellStates (const StateCallback& computeState)
{
    if (! computeState)
        return;

    // Adapts the endpoint form to the index form. Capturing the callback by reference is fine, as
    // it is called before this statement ends.
    updateCellStatesByIndex ([this, &computeState] (std::size_t row, std::size_t column, juce::String& reason)
                             { return computeState (sources[row], destinations[column], reason); });
}

void RoutingMatrixGrid::updateCellStatesByIndex (const IndexedStateCallback& computeState)
{
    if (! computeState)
        return;

    // Counts along in the same row-major order as pairIndex, so both address the same pair.
    std::size_t position = 0;

    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        for (std::size_t j = 0; j < destinations.size(); ++j, ++position)
        {
            // A fresh text for each pair, so a reason from an earlier pair cannot carry over when
            // the callback sets none.
            juce::String reason;
            pairStates[position] = computeState (i, j, reason);
            pairReasons[position] = std::move (reason);
        }
    }

    for (int row = window.firstRow; row < window.endRow; ++row)
    {
        for (int column = window.firstColumn; column < window.endColumn; ++column)
        {
            // Not null for any pair of the window, because showWindow fills cells with exactly one
            // entry per pair.
            auto* cell = getCell (row, column);
            cell->setState (pairStates[pairIndex (row, column)]);
            cell->reason = pairReasons[pairIndex (row, column)];
        }
    }
}

RoutingMatrixCell* RoutingMatrixGrid::getCell (int row, int column) const
{
    if (! window.contains (row, column))
        return nullptr;

    auto const position = static_cast<std::size_t> ((row - window.firstRow) * window.numColumns() + (column - window.firstColumn));
    return position < cells.size() ? cells[position].get() : nullptr;
}

RoutingCellState RoutingMatrixGrid::getCellState (int row, int column) const
{
    if (row < 0 || column < 0 || (std::size_t)row >= sources.size() || (std::size_t)column >= destinations.size())
        return RoutingCellState::Incompatible;

    return pairStates[pairIndex (row, column)];
}

juce::String RoutingMatrixGrid::getCellReason (int row, int column) const
{
    if (row < 0 || column < 0 || (std::size_t)row >= sources.size() || (std::size_t)column >= destinations.size())
        return {};

    return pairReasons[pairIndex (row, column)];
}

void RoutingMatrixGrid::resized()
{
    auto const c = LayoutConstants::getInstance().routingMatrix.cellSize;

    // Places existing cells by their row and column in the whole grid, not in the window.
    for (int row = window.firstRow; row < window.endRow; ++row)
        for (int column = window.firstColumn; column < window.endColumn; ++column)
            getCell (row, column)->setBounds (column * c, row * c, c, c);
}

void RoutingMatrixGrid::paint (juce::Graphics& g)
{
    auto const c = LayoutConstants::getInstance().routingMatrix.cellSize;
    auto const width = getWidth();
    auto const height = getHeight();
    auto const numRows = static_cast<int> (sources.size());
    auto const numColumns = static_cast<int> (destinations.size());

    g.fillAll (RoutingColours::background (*this));

    g.setColour (RoutingColours::gridLine);

    if (width > 0)
        for (int i = 0; i <= numRows; ++i)
            g.fillRect (0, i * c, width, 1);

    if (height > 0)
        for (int j = 0; j <= numColumns; ++j)
            g.fillRect (j * c, 0, 1, height);

    // Drawn after the grid lines and over them, wherever two neighbouring rows or columns differ
    // in kind.
    g.setColour (RoutingColours::separator);

    for (int i = 1; i < numRows; ++i)
        if (sources[(size_t)i].kind != sources[(size_t)i - 1].kind)
            g.fillRect (0, i * c, width, 1);

    for (int j = 1; j < numColumns; ++j)
        if (destinations[(size_t)j].kind != destinations[(size_t)j - 1].kind)
            g.fillRect (j * c, 0, 1, height);
}
