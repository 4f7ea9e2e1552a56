#include "ui/common/ColourArithmetic.h"

namespace Okari
{
    juce::Colour darkenedBy (juce::Colour colour, float k)
    {
        const auto scale = [k] (juce::uint8 v)
        { return (juce::uint8) (int)((double)v / (1.0 + (double)k)); };

        return juce::Colour (scale (colour.getRed()), scale (colour.getGreen()), scale (colour.getBlue()), colour.getAlpha());
    }

    juce::Colour brightenedBy (juce::Colour colour, float k)
    {
        // The whole result is truncated, so 0x44 brightened by 0.5 is 0x82.
        const auto scale = [k] (juce::uint8 v)
        { return (juce::uint8) (int)(255.0 - (double)(255 - v) / (1.0 + (double)k)); };

        return juce::Colour (scale (colour.getRed()), scale (colour.getGreen()), scale (colour.getBlue()), colour.getAlpha());
    }
} // namespace Okari
