#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The few colours the routing matrix's components share. */
struct RoutingColours
{
    static inline const juce::Colour highlight{ 0x14FFFFFFu };
    static inline const juce::Colour gridLine{ 0x1AFFFFFFu };
    static inline const juce::Colour separator{ 0x4CFFFFFFu };

    /** A look-and-feel colour of the component, opaque black when the look
        and feel does not define it. */
    static juce::Colour fromLookAndFeel (const juce::Component& component, int colourId);

    static juce::Colour background (const juce::Component& component);
    static juce::Colour text (const juce::Component& component);
};
