#pragma once

#include "ui/routing/RoutingEndpoint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The destination labels above the grid, rotated to read upwards, one
    column per destination, following the grid's horizontal scrolling;
    paints only the columns in view. */
class RoutingColumnHeaders : public juce::Component
{
public:
    RoutingColumnHeaders() = default;

    void setEndpoints (const std::vector<RoutingEndpoint>& newEndpoints);
    void setScrollOffset (int newOffset);
    void setHighlightedIndex (int newIndex);

    void paint (juce::Graphics& g) override;

    std::vector<RoutingEndpoint> endpoints;
    int scrollOffset = 0;
    int highlightedIndex = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingColumnHeaders)
};
