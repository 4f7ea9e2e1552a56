/*
 * Paints one source row: its label right-aligned, ending 4 px before the right edge, and for a
 * source colour with a non-zero alpha byte, a 3 px bar along that edge.
 */
#include "ui/routing/RoutingRowHeaders.h"

void RoutingRowHeaders::paintEntry (juce::Graphics& g, const RoutingEndpoint& endpoint, juce::Rectangle<int> cell,
                                    juce::Colour textColour)
{
    auto const y = cell.getY();
    auto const w = cell.getWidth();
    auto const c = cell.getHeight();

    g.setColour (textColour);
    g.drawText (endpoint.label, 0, y, w - 4, c, juce::Justification::centredRight, true);

    if (RoutingEndpoint::isSourceKind (endpoint.kind) && (endpoint.colour >> 24) != 0)
    {
        g.setColour (juce::Colour (endpoint.colour));
        g.fillRect (w - 3, y + 1, 3, c - 2);
    }
}
