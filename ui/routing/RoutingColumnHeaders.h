#pragma once

#include "ui/routing/RoutingHeaderStrip.h"

/** The destination labels above the grid, rotated to read upwards, one
    column per destination, following the grid's horizontal scrolling;
    paints only the columns in view. */
class RoutingColumnHeaders : public RoutingHeaderStrip
{
public:
    RoutingColumnHeaders()
        : RoutingHeaderStrip (true)
    {
    }

protected:
    void paintEntry (juce::Graphics& g, const RoutingEndpoint& endpoint, juce::Rectangle<int> cell, juce::Colour textColour) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingColumnHeaders)
};
