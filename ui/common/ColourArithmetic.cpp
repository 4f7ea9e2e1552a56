#include "ui/common/ColourArithmetic.h"

#include <algorithm>
#include <cmath>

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

    double relativeLuminance (juce::Colour colour)
    {
        const auto linear = [] (juce::uint8 v)
        {
            const auto c = (double)v / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
    }

    double contrastRatio (juce::Colour a, juce::Colour b)
    {
        const auto la = relativeLuminance (a);
        const auto lb = relativeLuminance (b);
        return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
    }

    bool isLightBackground (juce::Colour background)
    {
        return relativeLuminance (background) >= 0.18;
    }

    juce::Colour readableTextColour (juce::Colour fixed, juce::Colour background, juce::Colour themeText)
    {
        constexpr double minimumContrast = 4.5;

        // Translucent text reads as what it makes of the background.
        const auto reads = [background] (juce::Colour text)
        { return contrastRatio (background.overlaidWith (text), background) >= minimumContrast; };

        if (reads (fixed))
            return fixed;

        if (isLightBackground (background))
            return themeText;

        // On the dark theme the colour keeps its hue and is only lifted
        // towards the theme's text, in small steps, until it reads.
        constexpr int steps = 64;

        for (int step = 1; step < steps; ++step)
            if (auto const lifted = fixed.interpolatedWith (themeText, (float)step / (float)steps); reads (lifted))
                return lifted;

        return themeText;
    }
} // namespace Okari
