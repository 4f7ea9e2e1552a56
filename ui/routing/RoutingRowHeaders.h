#pragma once

#include "ui/routing/RoutingEndpoint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The source labels beside the grid, one row per source, following the
    grid's vertical scrolling; paints only the rows in view. */
class RoutingRowHeaders : public juce::Component
{
public:
    RoutingRowHeaders() = default;

    void setEndpoints (const std::vector<RoutingEndpoint>& newEndpoints);
    void setScrollOffset (int newOffset);
    void setHighlightedIndex (int newIndex);

    void paint (juce::Graphics& g) override;

    std::vector<RoutingEndpoint> endpoints;
    int scrollOffset = 0;
    int highlightedIndex = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingRowHeaders)
};
