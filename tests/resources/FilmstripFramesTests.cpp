#include "resources/EmbeddedImages.h"
#include "resources/FilmstripFrames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace FilmstripFramesTests
{
    using Okari::FilmstripFrames;

    constexpr juce::uint32 background = 0xff2b2b2b;

    /** An opaque picture of width x height logical pixels at a device scale,
        with one frame drawn into area, either straight from the whole strip
        (as the knobs drew before) or through FilmstripFrames. */
    juce::Image drawn (const juce::Image* strip, const juce::String& name, int frame, juce::Rectangle<int> area, int scale,
                       int width, int height)
    {
        juce::Image picture (juce::Image::ARGB, width * scale, height * scale, true);
        juce::Graphics g (picture);
        g.addTransform (juce::AffineTransform::scale ((float)scale));
        g.fillAll (juce::Colour (background));
        g.reduceClipRegion (area);

        if (strip != nullptr)
            g.drawImage (*strip, area.getX(), area.getY(), area.getWidth(), area.getHeight(), frame * 256, 0, 256, 256);
        else
            EXPECT_TRUE (FilmstripFrames::draw (g, name, frame, area)) << name;

        return picture;
    }

    struct Difference
    {
        int pixels = 0;
        int largestStep = 0; // in any channel
    };

    /** Compares the pixels in region (device pixels), one pixel around a knob:
        the rest of the pictures is the plain background. */
    Difference compare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
    {
        Difference difference;
        juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);

        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
            {
                auto const p = pa.getPixelColour (x, y), q = pb.getPixelColour (x, y);

                if (p.getARGB() == q.getARGB())
                    continue;

                ++difference.pixels;

                for (auto const step : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha() })
                    difference.largestStep = juce::jmax (difference.largestStep, std::abs (step));
            }

        return difference;
    }

    // The knobs draw their frame from what is kept of it: every pixel must be
    // what drawing from the whole strip gave, at scale 1 and 2, for the pan
    // knob's square and the send knob, wherever the knob sits in the painted
    // image (the renderer carries that offset in a float transform, so far
    // from the origin its sample points move by a rounding step).
    TEST (FilmstripFrames, DrawsEveryPixelAsTheWholeStripDoes)
    {
        // Scale 2 for one knob of each size: each size and scale is a decode of the whole strip.
        const struct
        {
            const char* name;
            int size;
            int largestScale;
        } knobs[] = { { "knob_6x12_pink_128_2x.png", 45, 2 }, { "knob_6x12_red_128_2x.png", 45, 1 },
                      { "knob_6x12_blue_128_2x.png", 27, 2 }, { "knob_6x12_yellow_128_2x.png", 27, 1 },
                      { "knob_6x12_grey_128_2x.png", 27, 1 } };
        const juce::Point<int> places[] = { { 0, 0 }, { 3, 0 }, { 12, 185 }, { 263, 112 }, { 1003, 517 }, { 1877, 9 }, { 2890, 31 } };

        for (auto const& knob : knobs)
        {
            auto const strip = Okari::EmbeddedImages::decodeUncached (knob.name);
            ASSERT_TRUE (strip.isValid()) << knob.name;

            for (int scale = 1; scale <= knob.largestScale; ++scale)
                for (auto const place : places)
                    for (int frame : { 0, 1, 57, 100, 143, 199 })
                    {
                        juce::Rectangle<int> const area (place.x, place.y, knob.size, knob.size);
                        auto const width = place.x + knob.size + 2, height = place.y + knob.size + 2;
                        auto const expected = drawn (&strip, knob.name, frame, area, scale, width, height);
                        auto const difference = compare (expected, drawn (nullptr, knob.name, frame, area, scale, width, height),
                                                         (area.expanded (1) * scale).getIntersection (expected.getBounds()));
                        EXPECT_EQ (difference.pixels, 0) << knob.name << " frame " << frame << " at " << place.toString()
                                                         << " scale " << scale << ", by up to " << difference.largestStep;
                    }
        }

        FilmstripFrames::freeIdle (0);
    }

    TEST (FilmstripFrames, KeepsOnlyTheSizesDrawnAndFreesWhatNothingDraws)
    {
        FilmstripFrames::freeIdle (0);
        ASSERT_EQ (FilmstripFrames::getBytesKept(), 0u);

        juce::Image picture (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (picture);
        EXPECT_TRUE (FilmstripFrames::draw (g, "knob_6x12_pink_128_2x.png", 100, { 0, 0, 45, 45 }));
        auto const at45 = FilmstripFrames::getBytesKept();
        EXPECT_GT (at45, 0u);
        EXPECT_LT (at45, 200u * 256u * 256u * 4u / 6u) << "a few lines of each frame, not the frames";

        // Another frame of the same size is made already; another size is a second set.
        EXPECT_TRUE (FilmstripFrames::draw (g, "knob_6x12_pink_128_2x.png", 7, { 50, 0, 45, 45 }));
        EXPECT_EQ (FilmstripFrames::getBytesKept(), at45);
        EXPECT_TRUE (FilmstripFrames::draw (g, "knob_6x12_pink_128_2x.png", 7, { 0, 50, 27, 27 }));
        auto const both = FilmstripFrames::getBytesKept();
        EXPECT_GT (both, at45);

        EXPECT_FALSE (FilmstripFrames::draw (g, "no_such_image.png", 0, { 0, 0, 45, 45 }));
        EXPECT_FALSE (FilmstripFrames::draw (g, "knob_6x12_pink_128_2x.png", 200, { 0, 0, 45, 45 })) << "frame 200 is never shown";
        EXPECT_EQ (FilmstripFrames::getBytesKept(), both);

        // Drawn just now: a minute's idleness is not reached; no idleness at all frees them.
        FilmstripFrames::freeIdle (60000);
        EXPECT_GT (FilmstripFrames::getBytesKept(), 0u);
        FilmstripFrames::freeIdle (0);
        EXPECT_EQ (FilmstripFrames::getBytesKept(), 0u);
    }

    TEST (FilmstripFrames, MadeInTheBackgroundDrawNothingUntilTheyArrive)
    {
        FilmstripFrames::freeIdle (0);
        FilmstripFrames::makeInBackground (true);

        juce::Image picture (juce::Image::ARGB, 27, 27, true);
        {
            juce::Graphics g (picture);
            EXPECT_FALSE (FilmstripFrames::draw (g, "knob_6x12_grey_128_2x.png", 3, { 0, 0, 27, 27 }));
            EXPECT_FALSE (FilmstripFrames::draw (g, "knob_6x12_grey_128_2x.png", 3, { 0, 0, 27, 27 })) << "asked once, still pending";
        }
        EXPECT_EQ (picture.getPixelAt (13, 13).getARGB(), 0u);

        ASSERT_TRUE (FilmstripFrames::waitUntilMade (120000));
        {
            juce::Graphics g (picture);
            EXPECT_TRUE (FilmstripFrames::draw (g, "knob_6x12_grey_128_2x.png", 3, { 0, 0, 27, 27 }));
        }
        EXPECT_NE (picture.getPixelAt (13, 13).getARGB(), 0u);

        FilmstripFrames::makeInBackground (false);
        FilmstripFrames::freeIdle (0);
    }
} // namespace FilmstripFramesTests
