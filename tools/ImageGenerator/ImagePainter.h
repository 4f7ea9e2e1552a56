#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws the console's images from geometry alone: the knob filmstrips, the
    fader thumb, the mute and solo button strips and the application icon. */
class ImagePainter
{
public:
    /** Every file name the painter can draw. */
    static juce::StringArray getFileNames();

    /** The image for a file name, or a null image for a name it does not know. */
    static juce::Image paint (const juce::String& fileName);

    static constexpr int frameSize = 256;
    static constexpr int knobFrameCount = 201;
    static constexpr int buttonCellCount = 9;
    static constexpr int iconSize = 512;
};
