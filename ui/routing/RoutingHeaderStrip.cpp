/*
 * Draws a row or column of endpoint labels that keeps step with a scrolled grid beside it. The
 * owner pushes in the endpoints, the scroll offset and the highlighted index, and each setter asks
 * for a repaint; paint then turns index and offset into cells and hands each one in view to the
 * subclass through paintEntry.
 */
#include "ui/routing/RoutingHeaderStrip.h"

#include "ui/common/LayoutConstants.h"
#include "ui/routing/RoutingColours.h"

RoutingHeaderStrip::RoutingHeaderStrip (bool entriesRunAcross)
    : across (entriesRunAcross)
{
}

void RoutingHeaderStrip::setEndpoints (const std::vector<RoutingEndpoint>& newEndpoints)
{
    endpoints = newEndpoints;
    repaint();
}

void RoutingHeaderStrip::setScrollOffset (int newOffset)
{
    setAndRepaint (scrollOffset, newOffset);
}

void RoutingHeaderStrip::setHighlightedIndex (int newIndex)
{
    setAndRepaint (highlightedIndex, newIndex);
}

// The equality test matters because scrolling and hovering report often, and an unchanged value
// should not cost a repaint.
void RoutingHeaderStrip::setAndRepaint (int& field, int newValue)
{
    if (field == newValue)
        return;

    field = newValue;
    repaint();
}

void RoutingHeaderStrip::paint (juce::Graphics& g)
{
    auto const& sizes = LayoutConstants::getInstance().routingMatrix;
    auto const c = sizes.cellSize;
    auto const length = across ? getWidth() : getHeight();
    auto const breadth = across ? getHeight() : getWidth();

    g.fillAll (RoutingColours::background (*this));
    g.setFont (juce::Font (11.0f));
    auto const textColour = RoutingColours::text (*this);

    for (size_t i = 0; i < endpoints.size(); ++i)
    {
        // With cells of 20 and an offset of 50, entry 2 starts at -10 and is still partly seen,
        // while entry 1 ends at -10 and is skipped.
        auto const position = static_cast<int> (i) * c - scrollOffset;

        if (position + c < 0 || position > length)
            continue;

        auto const cell = across ? juce::Rectangle<int> (position, 0, c, sizes.headerHeight)
                                 : juce::Rectangle<int> (0, position, sizes.headerWidth, c);

        if (static_cast<int> (i) == highlightedIndex)
        {
            g.setColour (RoutingColours::highlight);
            g.fillRect (cell);
        }

        paintEntry (g, endpoints[i], cell, textColour);
    }

    g.setColour (RoutingColours::separator);

    // A second pass, so that the separators lie on top of highlights and labels. It starts at 1
    // because each entry is compared with the one before it.
    for (size_t i = 1; i < endpoints.size(); ++i)
    {
        if (endpoints[i].kind == endpoints[i - 1].kind)
            continue;

        auto const position = static_cast<int> (i) * c - scrollOffset;

        if (position < 0 || position > length || breadth <= 0)
            continue;

        if (across)
            g.fillRect (position, 0, 1, breadth);
        else
            g.fillRect (0, position, breadth, 1);
    }
}
