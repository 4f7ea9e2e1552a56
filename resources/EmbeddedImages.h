#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Okari
{
    /** The images drawn at build time and embedded in the program, looked up by
        file name ("fader_128_2x.png", "knob_6x12_pink_128_2x.png", ...). */
    class EmbeddedImages
    {
    public:
        struct RawData
        {
            const void* data = nullptr;
            size_t size = 0;
        };

        /** The decoded image, through juce::ImageCache (decoded once while the
            cache holds it); a null image for an unknown name. */
        static juce::Image get (const juce::String& fileName);

        /** The embedded PNG bytes; a null pointer and size 0 for an unknown name. */
        static RawData getRawData (const juce::String& fileName);

        /** Every embedded file name, in build order. */
        static juce::StringArray getFileNames();
    };
} // namespace Okari
