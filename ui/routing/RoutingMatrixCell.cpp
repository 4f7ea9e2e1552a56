/*
 * Shows one source/destination pair as a coloured square with a tick or a cross, and passes hover
 * and clicks on through callbacks. The state decides the fill, the mark and the tooltip text; the
 * endpoints supply the tooltip's labels and are what a click handler reads back. The cell decides
 * nothing about routing: its owner sets state, endpoints and reason.
 */
#include "ui/routing/RoutingMatrixCell.h"

namespace
{
    // Each channel moved a sixth of the way to white, truncated, as
    // juce::Colour::brighter (0.2f) does; written out so the result is exact.
    juce::Colour brightenedForHover (juce::Colour colour)
    {
        // A channel of 76 becomes 255 - 179 * 0.8333333 = 105.8, cut to 105; 255 stays 255. Alpha
        // is passed through unchanged by the caller.
        auto const lift = [] (juce::uint8 value)
        { return static_cast<juce::uint8> (255.0 - (255.0 - value) * 0.8333333); };

        return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), colour.getAlpha());
    }

    const juce::Colour outlineColour (0x1AFFFFFFu);
} // namespace

void RoutingMatrixCell::setState (RoutingCellState newState)
{
    if (state == newState)
        return;

    state = newState;
    repaint();
}

// No repaint is needed, since paint depends on the state and hover alone; the labels are read when
// a tooltip is asked for.
void RoutingMatrixCell::setEndpoints (const RoutingEndpoint& newSource, const RoutingEndpoint& newDestination)
{
    source = newSource;
    destination = newDestination;
}

juce::Colour RoutingMatrixCell::getFillColour (RoutingCellState state, bool isHovered)
{
    juce::Colour fill;

    switch (state)
    {
        case RoutingCellState::Connected: fill = juce::Colour (0xFF4CAF50u); break;
        case RoutingCellState::Incompatible: fill = juce::Colour (0x40808080u); break;
        case RoutingCellState::WouldCreateCycle: fill = juce::Colour (0xFFF44336u); break;
        case RoutingCellState::Available:
        case RoutingCellState::AvailableReplaces:
        default: fill = juce::Colour (0x20FFFFFFu); break;
    }

    return isHovered && state != RoutingCellState::Incompatible ? brightenedForHover (fill) : fill;
}

void RoutingMatrixCell::paint (juce::Graphics& g)
{
    // One pixel is left free on each side for the outline; the clamp keeps a cell narrower than
    // two pixels from getting a negative size.
    auto const innerWidth = juce::jmax (0, getWidth() - 2);
    auto const innerHeight = juce::jmax (0, getHeight() - 2);
    auto const cx = static_cast<float> (innerWidth / 2 + 1);
    auto const cy = static_cast<float> (innerHeight / 2 + 1);
    juce::Rectangle<float> const inner (1.0f, 1.0f, (float)innerWidth, (float)innerHeight);

    g.setColour (getFillColour (state, hovered));
    g.fillRoundedRectangle (inner, 3.0f);

    if (state == RoutingCellState::Connected)
    {
        // The tick scales with the width: an inner width of 20 gives o = 6, so it runs from 6 left
        // of the centre, down to 4.2 below it, and up to 6 right and 3 above.
        auto const o = (float)innerWidth * 0.3f;
        juce::Path check;
        check.startNewSubPath (cx - o, cy);
        check.lineTo (cx - 0.3f * o, cy + 0.7f * o);
        check.lineTo (cx + o, cy - 0.5f * o);
        g.setColour (juce::Colours::white);
        g.strokePath (check, juce::PathStrokeType (2.0f));
    }
    else if (state == RoutingCellState::WouldCreateCycle)
    {
        auto const o = (float)innerWidth * 0.25f;
        g.setColour (juce::Colours::white);
        g.drawLine (cx - o, cy - o, cx + o, cy + o, 2.0f);
        g.drawLine (cx + o, cy - o, cx - o, cy + o, 2.0f);
    }

    g.setColour (outlineColour);
    g.drawRoundedRectangle (inner, 3.0f, 1.0f);
}

void RoutingMatrixCell::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();

    // The callback comes after the cell's own flag is updated, so a handler that looks at hovered
    // sees the new value.
    if (onHoverChanged)
        onHoverChanged (*this, true);
}

void RoutingMatrixCell::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();

    if (onHoverChanged)
        onHoverChanged (*this, false);
}

// JUCE still lists the released button in the modifiers of a mouse-up event, which is why the left
// button can be tested here.
void RoutingMatrixCell::mouseUp (const juce::MouseEvent& event)
{
    // The release counts wherever the pointer is by then.
    if (event.mods.isLeftButtonDown() && onClick)
        onClick (*this);
}

juce::String RoutingMatrixCell::getTooltip()
{
    auto const& s = source.label;
    auto const& d = destination.label;

    switch (state)
    {
        case RoutingCellState::Connected: return s + " -> " + d + ". Click to remove.";
        // The one text that uses reason, which names the source that now feeds the destination.
        case RoutingCellState::AvailableReplaces: return "Click to route " + s + " -> " + d + " (replaces " + reason + ")";
        case RoutingCellState::Incompatible: return "Cannot route " + s + " -> " + d;
        case RoutingCellState::WouldCreateCycle: return "Would create circular dependency";
        case RoutingCellState::Available:
        default: return "Click to route " + s + " -> " + d;
    }
}
