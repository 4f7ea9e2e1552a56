#include "ControlEvents.h"

#include "ui/controls/Fader.h"
#include "ui/controls/FilmstripPanKnob.h"

#include <gtest/gtest.h>

namespace ControlPaintTests
{
    using namespace ControlEvents;

    /** Paints with a given image instead of the embedded one. */
    template <typename Control>
    struct PaintedWith : Control
    {
        juce::Image image;
        void paint (juce::Graphics& g) override { this->paintWithImage (g, image); }
    };

    juce::Image transparentThumb()
    {
        return juce::Image (juce::Image::ARGB, 256, 256, true);
    }

    TEST (FaderPaint, LevelFillRunsFromLightToDarkBlueBelowTheThumb)
    {
        PaintedWith<Fader> fader;
        fader.image = transparentThumb(); // lets the probes see under the thumb
        fader.setSize (40, 200);
        fader.setValueDb (10.0f);

        // Thumb centre 23; track 23..157; the fill is 1 pixel wide at x 20, from y 24, 132 high.
        const auto image = snapshot (fader);
        // Two pixels in from each end, past the rounded ends.
        EXPECT_TRUE (pixelIs (image, 20, 26, 0xFF4A9EFF, 2));
        EXPECT_TRUE (pixelIs (image, 20, 153, 0xFF2171D6, 2));
        EXPECT_FALSE (pixelIs (image, 20, 90, 0xFF4A9EFF, 2)) << "a gradient, not one colour";

        // Unity mark: 2 pixels high from 2 left of the track, 16 wide.
        const auto unity = fader.getUnityLineY();
        EXPECT_TRUE (pixelIs (image, 17, unity - 1, 0xFFFFBB00));
        EXPECT_TRUE (pixelIs (image, 32, unity, 0xFFFFBB00));
        EXPECT_FALSE (pixelIs (image, 33, unity, 0xFFFFBB00));
    }

    TEST (FaderPaint, NoFillAtMinusInfAndAGreyThumbWithoutImage)
    {
        PaintedWith<Fader> fader;
        fader.setSize (40, 200);
        fader.setValueDb (-60.0f);

        const auto image = snapshot (fader);
        const auto thumb = fader.getThumbBounds();
        EXPECT_EQ (thumb.getY(), 134);
        EXPECT_TRUE (pixelIs (image, 20, thumb.getCentreY(), 0xFF808080));
        EXPECT_TRUE (pixelIs (image, 2, thumb.getY() + 2, 0xFF808080));

        for (int y = 0; y < thumb.getY(); ++y)
            EXPECT_FALSE (pixelIs (image, 20, y, 0xFF4A9EFF, 40)) << y;
    }

    TEST (FaderPaint, ScaleMarksAndLabelsSitLeftOfTheTrack)
    {
        PaintedWith<Fader> fader;
        fader.image = transparentThumb();
        fader.setSize (40, 200);
        fader.setValueDb (-60.0f);
        const auto image = snapshot (fader);

        // Nothing is drawn right of the unity mark's end except the value label.
        const auto track = fader.getTrackBounds();

        for (int y = 0; y < 180; ++y)
            for (int x = 33; x < 40; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;

        // The label's translucent black background covers the foot.
        EXPECT_EQ (image.getPixelAt (1, 190).getAlpha(), 0x4C);
        EXPECT_GT (track.getHeight(), 0);
    }

    TEST (PanKnobPaint, ShowsTheFrameOfItsPan)
    {
        // A stand-in filmstrip: black except frames 0, 100 and 199.
        juce::Image strip (juce::Image::RGB, 201 * 256, 256, true);
        {
            juce::Graphics g (strip);
            g.setColour (juce::Colour (0xFFFF0000));
            g.fillRect (0, 0, 256, 256);
            g.setColour (juce::Colour (0xFF00FF00));
            g.fillRect (100 * 256, 0, 256, 256);
            g.setColour (juce::Colour (0xFF0000FF));
            g.fillRect (199 * 256, 0, 256, 256);
        }

        PaintedWith<FilmstripPanKnob> knob;
        knob.image = strip;
        knob.setSize (52, 61);

        const struct
        {
            float pan;
            juce::uint32 colour;
        } cases[] = { { -1.0f, 0xFFFF0000 }, { 0.0f, 0xFF00FF00 }, { 1.0f, 0xFF0000FF } };

        for (const auto& c : cases)
        {
            knob.setPan (c.pan);
            const auto image = snapshot (knob, knob.getValueText());
            // The square (3, 0, 45, 45) holds exactly the frame; nothing left or right of it.
            EXPECT_TRUE (pixelIs (image, 3, 0, c.colour)) << c.pan;
            EXPECT_TRUE (pixelIs (image, 25, 22, c.colour)) << c.pan;
            EXPECT_TRUE (pixelIs (image, 46, 43, c.colour)) << c.pan;
            EXPECT_EQ (image.getPixelAt (2, 22).getAlpha(), 0) << c.pan;
            EXPECT_EQ (image.getPixelAt (48, 22).getAlpha(), 0) << c.pan;
        }
    }

    TEST (PanKnobPaint, MissingImageDrawsAGreySquareOutline)
    {
        PaintedWith<FilmstripPanKnob> knob;
        knob.setSize (52, 61);
        const auto image = snapshot (knob);
        EXPECT_TRUE (pixelIs (image, 3, 20, 0xFF808080));
        EXPECT_TRUE (pixelIs (image, 47, 20, 0xFF808080));
        EXPECT_TRUE (pixelIs (image, 20, 0, 0xFF808080));
        EXPECT_TRUE (pixelIs (image, 20, 44, 0xFF808080));
        EXPECT_EQ (image.getPixelAt (25, 22).getAlpha(), 0);
    }
} // namespace ControlPaintTests
