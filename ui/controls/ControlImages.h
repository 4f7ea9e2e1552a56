/*
 * Declares a stateless image lookup by name, callable without an instance.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

struct ControlImages
{
    static juce::Image load (const char* name);
};
