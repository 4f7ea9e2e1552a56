/*
 * Looks up panel colours in a component's look-and-feel, with black for an id it does not specify.
 */
#include "ui/routing/RoutingColours.h"

juce::Colour RoutingColours::fromLookAndFeel (const juce::Component& component, int colourId)
{
    auto& lookAndFeel = component.getLookAndFeel();
    // Asked first because findColour() asserts in debug builds on an id never set.
    return lookAndFeel.isColourSpecified (colourId) ? lookAndFeel.findColour (colourId) : juce::Colours::black;
}

juce::Colour RoutingColours::background (const juce::Component& component)
{
    return fromLookAndFeel (component, juce::ResizableWindow::backgroundColourId);
}

juce::Colour RoutingColours::text (const juce::Component& component)
{
    return fromLookAndFeel (component, juce::Label::textColourId);
}
