#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Okari
{
    /** Red, green and blue each multiplied by 1 / (1 + k), truncated; alpha kept. */
    juce::Colour darkenedBy (juce::Colour colour, float k);

    /** Each of red, green and blue v becomes 255 - (255 - v) / (1 + k), truncated; alpha kept. */
    juce::Colour brightenedBy (juce::Colour colour, float k);

    /** Relative luminance (0 black to 1 white) of an opaque colour, as contrast ratios use it. */
    double relativeLuminance (juce::Colour colour);

    /** (lighter + 0.05) / (darker + 0.05) of two opaque colours: 1 to 21. */
    double contrastRatio (juce::Colour a, juce::Colour b);

    /** Whether a background belongs to the light theme (lighter than mid grey). */
    bool isLightBackground (juce::Colour background);

    /** The text colour to draw on an opaque background. A fixed text colour
        (translucent ones composited over the background) that reads 4.5:1 is
        kept. Below that, on a light background it gives way to themeText, the
        theme's own text colour; on a dark one, for which the fixed colours were
        made, it is lifted towards themeText just until it reads. */
    juce::Colour readableTextColour (juce::Colour fixed, juce::Colour background, juce::Colour themeText);
} // namespace Okari
