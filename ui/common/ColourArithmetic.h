#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Okari
{
    /** Red, green and blue each multiplied by 1 / (1 + k), truncated; alpha kept. */
    juce::Colour darkenedBy (juce::Colour colour, float k);

    /** Each of red, green and blue v becomes 255 - (255 - v) / (1 + k), truncated; alpha kept. */
    juce::Colour brightenedBy (juce::Colour colour, float k);
} // namespace Okari
