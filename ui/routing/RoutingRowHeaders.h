#pragma once

#include "ui/routing/RoutingHeaderStrip.h"

/** The source labels beside the grid, one row per source, following the
    grid's vertical scrolling; paints only the rows in view. */
class RoutingRowHeaders : public RoutingHeaderStrip
{
public:
    RoutingRowHeaders()
        : RoutingHeaderStrip (false)
    {
    }

protected:
    void paintEntry (juce::Graphics& g, const RoutingEndpoint& endpoint, juce::Rectangle<int> cell, juce::Colour textColour) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingRowHeaders)
};
