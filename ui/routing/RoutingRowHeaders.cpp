#include "ui/routing/RoutingRowHeaders.h"

#include "ui/mixer/LayoutConstants.h"
#include "ui/routing/RoutingColours.h"

void RoutingRowHeaders::setEndpoints (const std::vector<RoutingEndpoint>& newEndpoints)
{
    endpoints = newEndpoints;
    repaint();
}

void RoutingRowHeaders::setScrollOffset (int newOffset)
{
    if (scrollOffset == newOffset)
        return;

    scrollOffset = newOffset;
    repaint();
}

void RoutingRowHeaders::setHighlightedIndex (int newIndex)
{
    if (highlightedIndex == newIndex)
        return;

    highlightedIndex = newIndex;
    repaint();
}

void RoutingRowHeaders::paint (juce::Graphics& g)
{
    auto const& sizes = LayoutConstants::getInstance().routingMatrix;
    auto const c = sizes.cellSize;
    auto const w = sizes.headerWidth;

    g.fillAll (RoutingColours::background (*this));
    g.setFont (juce::Font (11.0f));
    auto const textColour = RoutingColours::text (*this);

    for (size_t i = 0; i < endpoints.size(); ++i)
    {
        auto const& endpoint = endpoints[i];
        auto const y = static_cast<int> (i) * c - scrollOffset;

        if (y + c < 0 || y > getHeight())
            continue;

        if (static_cast<int> (i) == highlightedIndex)
        {
            g.setColour (RoutingColours::highlight);
            g.fillRect (0, y, w, c);
        }

        g.setColour (textColour);
        g.drawText (endpoint.label, 0, y, w - 4, c, juce::Justification::centredRight, true);

        if (RoutingEndpoint::isSourceKind (endpoint.kind) && (endpoint.colour >> 24) != 0)
        {
            g.setColour (juce::Colour (endpoint.colour));
            g.fillRect (w - 3, y + 1, 3, c - 2);
        }
    }

    g.setColour (RoutingColours::separator);

    for (size_t i = 1; i < endpoints.size(); ++i)
    {
        if (endpoints[i].kind == endpoints[i - 1].kind)
            continue;

        auto const y = static_cast<int> (i) * c - scrollOffset;

        if (y >= 0 && y <= getHeight() && getWidth() > 0)
            g.fillRect (0, y, getWidth(), 1);
    }
}
