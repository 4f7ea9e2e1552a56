#pragma once

#include "ui/routing/RoutingMatrixCell.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The scrolled area of the routing matrix: one state per source/destination
    pair, row-major, laid out on a square grid with lines and kind separators
    beneath. Only the pairs inside the visible area exist as cell components,
    so a matrix of a hundred thousand pairs costs what its window shows.
    Knows nothing of the session. */
class RoutingMatrixGrid : public juce::Component
{
public:
    using StateCallback = std::function<RoutingCellState (const RoutingEndpoint& source, const RoutingEndpoint& destination, juce::String& reason)>;
    using IndexedStateCallback = std::function<RoutingCellState (std::size_t row, std::size_t column, juce::String& reason)>;

    RoutingMatrixGrid();
    ~RoutingMatrixGrid() override;

    void setSources (const std::vector<RoutingEndpoint>& newSources);
    void setDestinations (const std::vector<RoutingEndpoint>& newDestinations);

    /** Both lists at once, so the cells are made once. */
    void setEndpoints (const std::vector<RoutingEndpoint>& newSources, const std::vector<RoutingEndpoint>& newDestinations);
    void updateCellStates (const StateCallback& computeState);

    /** The same, for a caller that prepared its answers by row and column. */
    void updateCellStatesByIndex (const IndexedStateCallback& computeState);

    /** The part of the grid that can be seen, in the grid's coordinates; cells
        exist only there. Until it is set the whole grid counts as visible. */
    void setVisibleArea (juce::Rectangle<int> area);

    /** The cell component at (row, column), or null outside the array or
        outside the visible area. */
    RoutingMatrixCell* getCell (int row, int column) const;

    /** The state and reason of any pair, seen or not (Incompatible and empty
        outside the array). */
    RoutingCellState getCellState (int row, int column) const;
    juce::String getCellReason (int row, int column) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (const RoutingEndpoint& source, const RoutingEndpoint& destination, RoutingCellState state)> onCellClicked;
    std::function<void (int row, int column)> onCellHover;
    std::vector<RoutingEndpoint> sources;
    std::vector<RoutingEndpoint> destinations;

    /** The cell components of the visible window, row-major within it. */
    std::vector<std::unique_ptr<RoutingMatrixCell>> cells;

private:
    struct Window
    {
        int firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;

        int numColumns() const noexcept { return endColumn - firstColumn; }
        bool contains (int row, int column) const noexcept
        {
            return row >= firstRow && row < endRow && column >= firstColumn && column < endColumn;
        }
        bool operator== (const Window& other) const noexcept
        {
            return firstRow == other.firstRow && endRow == other.endRow && firstColumn == other.firstColumn && endColumn == other.endColumn;
        }
    };

    void resetPairs();
    Window windowFor (std::optional<juce::Rectangle<int>> area) const;
    void showWindow (const Window& newWindow, bool keepExistingCells);
    std::unique_ptr<RoutingMatrixCell> makeCell (int row, int column);
    std::size_t pairIndex (int row, int column) const noexcept;

    std::vector<RoutingCellState> pairStates;
    std::vector<juce::String> pairReasons;
    std::optional<juce::Rectangle<int>> visibleArea;
    Window window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingMatrixGrid)
};
