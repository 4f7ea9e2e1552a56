#pragma once

#include "app/Okari_ConsoleApplication.h"
#include "ui/common/ColourArithmetic.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace OkariTest
{
    /** How well text in area reads: the contrast ratio between the area's most
        common colour (its background) and the pixel that stands out most from
        it. An empty or blank area measures 1. */
    inline double measuredTextContrast (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        std::map<juce::uint32, int> counts;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];

        if (counts.empty())
            return 1.0;

        auto background = counts.begin()->first;

        for (auto const& [argb, n] : counts)
            if (n > counts[background])
                background = argb;

        double best = 1.0;

        for (auto const& entry : counts)
            best = std::max (best, Okari::contrastRatio (juce::Colour (entry.first), juce::Colour (background)));

        return best;
    }

    /** The program's dark or light theme as the default look-and-feel while it
        lives; windows on the desktop are told, as the preferences' Apply does.
        The previous default comes back at the end. */
    struct ThemeScope
    {
        explicit ThemeScope (bool dark)
            : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
        {
            theme.setColourScheme (dark ? Okari_ConsoleApplication::getDarkColourScheme()
                                        : Okari_ConsoleApplication::getLightColourScheme());
            theme.setDefaultSansSerifTypefaceName ("DejaVu Sans"); // as the view tests pin it
            juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        }

        ~ThemeScope() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

        juce::LookAndFeel_V4 theme;
        juce::LookAndFeel* previous;
    };
} // namespace OkariTest
