#pragma once

#include "ui/routing/RoutingEndpoint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    A strip of endpoint labels beside the routing grid, one cell per
    endpoint, following the grid's scrolling along the strip. Paints the
    background, every entry in view (through paintEntry) and a separator
    line wherever the endpoint kind changes.
*/
class RoutingHeaderStrip : public juce::Component
{
public:
    void setEndpoints (const std::vector<RoutingEndpoint>& newEndpoints);
    void setScrollOffset (int newOffset);
    void setHighlightedIndex (int newIndex);

    void paint (juce::Graphics& g) override;

    std::vector<RoutingEndpoint> endpoints;
    int scrollOffset = 0;
    int highlightedIndex = -1;

protected:
    /** Entries follow each other left to right when across, else top to bottom. */
    explicit RoutingHeaderStrip (bool entriesRunAcross);

    /** Draws one entry's label and colour into its cell: a cell wide and the
        header high when across, else the header wide and a cell high. */
    virtual void paintEntry (juce::Graphics& g, const RoutingEndpoint& endpoint, juce::Rectangle<int> cell, juce::Colour textColour) = 0;

private:
    void setAndRepaint (int& field, int newValue);

    const bool across;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingHeaderStrip)
};
