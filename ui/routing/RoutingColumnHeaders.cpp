#include "ui/routing/RoutingColumnHeaders.h"

#include "ui/mixer/LayoutConstants.h"
#include "ui/routing/RoutingColours.h"

void RoutingColumnHeaders::setEndpoints (const std::vector<RoutingEndpoint>& newEndpoints)
{
    endpoints = newEndpoints;
    repaint();
}

void RoutingColumnHeaders::setScrollOffset (int newOffset)
{
    if (scrollOffset == newOffset)
        return;

    scrollOffset = newOffset;
    repaint();
}

void RoutingColumnHeaders::setHighlightedIndex (int newIndex)
{
    if (highlightedIndex == newIndex)
        return;

    highlightedIndex = newIndex;
    repaint();
}

void RoutingColumnHeaders::paint (juce::Graphics& g)
{
    auto const& sizes = LayoutConstants::getInstance().routingMatrix;
    auto const c = sizes.cellSize;
    auto const h = sizes.headerHeight;

    g.fillAll (RoutingColours::background (*this));
    g.setFont (juce::Font (11.0f));
    auto const textColour = RoutingColours::text (*this);

    for (size_t j = 0; j < endpoints.size(); ++j)
    {
        auto const& endpoint = endpoints[j];
        auto const x = static_cast<int> (j) * c - scrollOffset;

        if (x + c < 0 || x > getWidth())
            continue;

        if (static_cast<int> (j) == highlightedIndex)
        {
            g.setColour (RoutingColours::highlight);
            g.fillRect (x, 0, c, h);
        }

        // The label box is laid along the column, then turned a quarter to
        // the left about its centre so the text reads upwards.
        auto const px = static_cast<float> (x) + static_cast<float> (c) / 2.0f;
        auto const py = 4.0f + static_cast<float> (h - 8) / 2.0f;
        auto const boxWidth = h - 8;
        auto const boxHeight = c;

        g.saveState();
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, px, py));
        g.setColour (textColour);
        g.drawText (endpoint.label,
                    juce::roundToInt (px - static_cast<float> (boxWidth) / 2.0f),
                    juce::roundToInt (py - static_cast<float> (boxHeight) / 2.0f),
                    boxWidth, boxHeight, juce::Justification::centred, true);
        g.restoreState();

        if (RoutingEndpoint::isDestinationKind (endpoint.kind) && (endpoint.colour >> 24) != 0)
        {
            g.setColour (juce::Colour (endpoint.colour));
            g.fillRect (x + 1, h - 3, c - 2, 3);
        }
    }

    g.setColour (RoutingColours::separator);

    for (size_t j = 1; j < endpoints.size(); ++j)
    {
        if (endpoints[j].kind == endpoints[j - 1].kind)
            continue;

        auto const x = static_cast<int> (j) * c - scrollOffset;

        if (x >= 0 && x <= getWidth() && getHeight() > 0)
            g.fillRect (x, 0, 1, getHeight());
    }
}
