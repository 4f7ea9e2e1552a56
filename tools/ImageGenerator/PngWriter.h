#pragma once

#include <juce_graphics/juce_graphics.h>

/** Encodes an ARGB image as an 8-bit RGBA PNG. Built with optimisation in every
    build type: converting a filmstrip's 13 million pixels is most of a
    generator run. */
class PngWriter
{
public:
    /** The PNG bytes, or an empty block when encoding failed. */
    static juce::MemoryBlock encode (const juce::Image& image);
};
