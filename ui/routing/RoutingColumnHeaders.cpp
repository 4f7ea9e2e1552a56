#include "ui/routing/RoutingColumnHeaders.h"

void RoutingColumnHeaders::paintEntry (juce::Graphics& g, const RoutingEndpoint& endpoint, juce::Rectangle<int> cell,
                                       juce::Colour textColour)
{
    auto const x = cell.getX();
    auto const c = cell.getWidth();
    auto const h = cell.getHeight();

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
