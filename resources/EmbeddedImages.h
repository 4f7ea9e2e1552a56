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

        /** The image decoded afresh, kept by no cache: the caller's copy is
            the only one. A null image for an unknown name. */
        static juce::Image decodeUncached (const juce::String& fileName);

        /** The embedded PNG bytes; a null pointer and size 0 for an unknown name. */
        static RawData getRawData (const juce::String& fileName);

        /** Every embedded file name, in build order. */
        static juce::StringArray getFileNames();

        /** Starts decoding these images, in this order, on a thread of their
            own, so that no window waits for them: the program asks for the
            images of its controls before it opens its window. Each image,
            once decoded, is handed to the message thread, put in the cache
            that get uses, and every window is repainted. Names already asked
            for, or unknown, are skipped. */
        static void decodeInBackground (const juce::StringArray& fileNames);

        /** What a control paints with: the decoded image, or a null image while
            a background decode of it is still running (the control paints its
            plain fallback and is repainted when the image arrives). An image
            nobody asked to decode in the background is decoded here and now,
            as get does. Decoded images are kept for the program's life. */
        static juce::Image getForPainting (const juce::String& fileName);

        /** Waits until every background decode asked for so far has been
            handed over (message thread only; it runs the message loop). */
        static bool waitForBackgroundDecodes (int timeoutMs);
    };
} // namespace Okari
