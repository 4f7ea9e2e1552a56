#pragma once

#include "ui/routing/RoutingCellState.h"
#include "ui/routing/RoutingEndpoint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One source/destination pair of the matrix: paints its state, explains it
    in a tooltip and reports the release of the left button and hover. */
class RoutingMatrixCell : public juce::Component, public juce::TooltipClient
{
public:
    RoutingMatrixCell() = default;

    void setState (RoutingCellState newState);
    void setEndpoints (const RoutingEndpoint& newSource, const RoutingEndpoint& newDestination);

    /** The fill for a state, brightened while hovered unless the pair is refused. */
    static juce::Colour getFillColour (RoutingCellState state, bool isHovered);

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    juce::String getTooltip() override;

    std::function<void (RoutingMatrixCell&)> onClick;
    std::function<void (RoutingMatrixCell&, bool entered)> onHoverChanged;
    RoutingCellState state = RoutingCellState::Available;
    RoutingEndpoint source;
    RoutingEndpoint destination;
    juce::String reason;
    bool hovered = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingMatrixCell)
};
