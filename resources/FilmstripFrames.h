#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace Okari
{
    /** The frames of the embedded knob filmstrips for the size the display
        draws them. A filmstrip (frames of 256 x 256 side by side) is tens of
        megabytes decoded, while a knob shows one frame a few dozen pixels
        wide, for which the renderer's scaling reads only a few source lines
        in each direction. So a strip is decoded once for each size in use,
        only those pixels of every frame are kept, and the strip is freed; a
        knob draws its frame from them exactly as it drew from the strip.
        Frames nothing has drawn for a while are freed as well.

        Message thread only, except the background work it starts itself.
    */
    class FilmstripFrames
    {
    public:
        static constexpr int frameSize = 256;
        static constexpr int framesShown = 200;

        /** Draws frame `frame` of the named strip into area, the same pixels
            as g.drawImage (strip, area, frame x 256, 0, 256, 256) gives. While
            the frames of this size are being made in the background it draws
            nothing and returns false (the window is repainted when they
            arrive); it also returns false for an unknown name. */
        static bool draw (juce::Graphics& g, const juce::String& fileName, int frame, juce::Rectangle<int> area);

        /** From now on frames are made on a thread of their own instead of at
            the first draw that needs them (the program does this before its
            window opens; tests keep the default, drawing at once). */
        static void makeInBackground (bool shouldMakeInBackground);

        /** Runs the message loop until every set of frames asked for is made. */
        static bool waitUntilMade (int timeoutMs);

        /** Frees the frames nothing drew in the last idleMs milliseconds. A
            timer does this every few seconds with a longer idle time. */
        static void freeIdle (juce::uint32 idleMs);

        /** The bytes of the decoded frames kept now. */
        static std::size_t getBytesKept();
    };
} // namespace Okari
