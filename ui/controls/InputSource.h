#pragma once

#include <juce_core/juce_core.h>

/** Where a channel's audio comes from, as the input selector shows and offers it. */
struct InputSource
{
    /** 0 no input, 1 hardware input, 2 DAW return, 3 mixer bus. */
    int kind = 0;
    /** The routing source id (or a stereo pair's combined id); empty for no input. */
    juce::String sourceId;
    juce::String displayName;
};
