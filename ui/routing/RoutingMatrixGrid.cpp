#include "ui/routing/RoutingMatrixGrid.h"

#include "ui/mixer/LayoutConstants.h"
#include "ui/routing/RoutingColours.h"

RoutingMatrixGrid::RoutingMatrixGrid() = default;

RoutingMatrixGrid::~RoutingMatrixGrid()
{
    deleteCells();
}

void RoutingMatrixGrid::setSources (const std::vector<RoutingEndpoint>& newSources)
{
    sources = newSources;
    recreateCells();
}

void RoutingMatrixGrid::setDestinations (const std::vector<RoutingEndpoint>& newDestinations)
{
    destinations = newDestinations;
    recreateCells();
}

void RoutingMatrixGrid::deleteCells()
{
    // Detaching every child at once, from the back, keeps this linear: a cell
    // deleted while still attached searches and shifts the child list.
    removeAllChildren();
    cells.clear();
}

void RoutingMatrixGrid::recreateCells()
{
    deleteCells();

    auto const numColumns = destinations.size();
    cells.reserve (sources.size() * numColumns);

    for (size_t i = 0; i < sources.size(); ++i)
    {
        for (size_t j = 0; j < numColumns; ++j)
        {
            auto cell = std::make_unique<RoutingMatrixCell>();
            cell->setEndpoints (sources[i], destinations[j]);

            cell->onClick = [this] (RoutingMatrixCell& clicked)
            {
                if (onCellClicked)
                    onCellClicked (clicked.source, clicked.destination, clicked.state);
            };

            auto const row = static_cast<int> (i);
            auto const column = static_cast<int> (j);
            cell->onHoverChanged = [this, row, column] (RoutingMatrixCell&, bool entered)
            {
                if (onCellHover)
                    onCellHover (entered ? row : -1, entered ? column : -1);
            };

            addAndMakeVisible (*cell);
            cells.push_back (std::move (cell));
        }
    }

    auto const c = LayoutConstants::getInstance().routingMatrix.cellSize;
    setSize (static_cast<int> (numColumns) * c, static_cast<int> (sources.size()) * c);

    // setSize lays out only when the size changed; new cells need bounds either way.
    resized();
}

void RoutingMatrixGrid::updateCellStates (const StateCallback& computeState)
{
    if (! computeState)
        return;

    for (size_t i = 0; i < sources.size(); ++i)
    {
        for (size_t j = 0; j < destinations.size(); ++j)
        {
            auto* cell = getCell (static_cast<int> (i), static_cast<int> (j));

            if (cell == nullptr)
                continue;

            juce::String reason;
            cell->setState (computeState (sources[i], destinations[j], reason));
            cell->reason = reason;
        }
    }
}

RoutingMatrixCell* RoutingMatrixGrid::getCell (int row, int column) const
{
    if (row < 0 || column < 0)
        return nullptr;

    auto const position = static_cast<size_t> (row) * destinations.size() + static_cast<size_t> (column);

    if (static_cast<size_t> (column) >= destinations.size() || position >= cells.size())
        return nullptr;

    return cells[position].get();
}

void RoutingMatrixGrid::resized()
{
    auto const c = LayoutConstants::getInstance().routingMatrix.cellSize;
    auto const numColumns = destinations.size();

    for (size_t position = 0; position < cells.size(); ++position)
    {
        auto const i = static_cast<int> (position / numColumns);
        auto const j = static_cast<int> (position % numColumns);
        cells[position]->setBounds (j * c, i * c, c, c);
    }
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

    g.setColour (RoutingColours::separator);

    for (int i = 1; i < numRows; ++i)
        if (sources[(size_t)i].kind != sources[(size_t)i - 1].kind)
            g.fillRect (0, i * c, width, 1);

    for (int j = 1; j < numColumns; ++j)
        if (destinations[(size_t)j].kind != destinations[(size_t)j - 1].kind)
            g.fillRect (j * c, 0, 1, height);
}
