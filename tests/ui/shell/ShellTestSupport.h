#pragma once

#include "support/GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace OkariTest
{
    /** Runs every message queued so far: a later one arrives after them. */
    inline void drainMessages()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached]
                                         { reached = true; });
        pumpUntil ([&reached]
                   { return reached; });
    }

    /** Whether any pixel in the area has the colour (for text and glyphs,
        whose edges are blended). */
    inline bool anyPixelIs (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb, int tolerance = 1)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (pixelIs (image, x, y, argb, tolerance))
                    return true;

        return false;
    }
} // namespace OkariTest
