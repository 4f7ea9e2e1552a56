#pragma once

#include "ui/routing/RoutingMatrixCell.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The scrolled area of the routing matrix: one cell per source/destination
    pair, row-major, laid out on a square grid with lines and kind separators
    beneath. Knows nothing of the session. */
class RoutingMatrixGrid : public juce::Component
{
public:
    using StateCallback = std::function<RoutingCellState (const RoutingEndpoint& source, const RoutingEndpoint& destination, juce::String& reason)>;

    RoutingMatrixGrid();
    ~RoutingMatrixGrid() override;

    void setSources (const std::vector<RoutingEndpoint>& newSources);
    void setDestinations (const std::vector<RoutingEndpoint>& newDestinations);
    void updateCellStates (const StateCallback& computeState);

    /** The cell at (row, column), or null outside the array. */
    RoutingMatrixCell* getCell (int row, int column) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (const RoutingEndpoint& source, const RoutingEndpoint& destination, RoutingCellState state)> onCellClicked;
    std::function<void (int row, int column)> onCellHover;
    std::vector<RoutingEndpoint> sources;
    std::vector<RoutingEndpoint> destinations;
    std::vector<std::unique_ptr<RoutingMatrixCell>> cells;

private:
    void recreateCells();
    void deleteCells();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingMatrixGrid)
};
