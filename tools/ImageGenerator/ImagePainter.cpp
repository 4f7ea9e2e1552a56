#include "ImagePainter.h"

#include <cstring>

namespace
{
    using juce::Colour;

    constexpr float pi = juce::MathConstants<float>::pi;

    //==============================================================================
    // Knob filmstrips: frame k shows the value min (k, 199) / 199 over a 270 degree
    // sweep, so the last frame repeats the one before it.

    struct KnobStyle
    {
        const char* fileName;
        Colour accent;
        Colour pointer;
        bool arcFromTop; // pan knobs fill from the centre position, send knobs from the start
    };

    const KnobStyle knobStyles[] = {
        { "knob_6x12_pink_128_2x.png", Colour (0xffff5fa8), Colour (0xfff4f4f4), true },
        { "knob_6x12_red_128_2x.png", Colour (0xffe8463c), Colour (0xfff4f4f4), true },
        { "knob_6x12_blue_128_2x.png", Colour (0xff3d9bff), Colour (0xfff4f4f4), false },
        { "knob_6x12_yellow_128_2x.png", Colour (0xfff2c22e), Colour (0xfff4f4f4), false },
        { "knob_6x12_grey_128_2x.png", Colour (0xff8a8a8a), Colour (0xffc4c4c4), false },
        { "knob_6x12_green_128_2x.png", Colour (0xff3ccf7a), Colour (0xfff4f4f4), false },
    };

    constexpr float knobStartAngle = -0.75f * pi; // -135 degrees, 0 is straight up
    constexpr float knobSweep = 1.5f * pi;        // 270 degrees
    constexpr float knobBodyRadius = 100.0f;
    constexpr float knobArcRadius = 112.0f;
    constexpr float knobArcThickness = 16.0f;
    constexpr float knobPointerThickness = 22.0f;

    juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
    {
        return centre.getPointOnCircumference (radius, angle);
    }

    void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    // The groove and the body are the same in every frame.
    void paintKnobBase (juce::Graphics& g)
    {
        const juce::Point<float> centre (128.0f, 128.0f);

        // The whole range as a faint groove, so the travel is visible at any value.
        g.setColour (juce::Colours::white.withAlpha (0.13f));
        strokeArc (g, centre, knobArcRadius, knobStartAngle, knobStartAngle + knobSweep, knobArcThickness);

        // Body: lit from above, with a rim that separates it from dark strips.
        const auto body = juce::Rectangle<float> (2.0f * knobBodyRadius, 2.0f * knobBodyRadius).withCentre (centre);
        g.setGradientFill (juce::ColourGradient (Colour (0xff4c4d53), centre.x, centre.y - knobBodyRadius,
                                                 Colour (0xff1b1c1f), centre.x, centre.y + knobBodyRadius, false));
        g.fillEllipse (body);
        g.setColour (Colour (0xff0c0c0d));
        g.drawEllipse (body.reduced (1.5f), 3.0f);
        g.setColour (Colour (0x30ffffff));
        g.drawEllipse (body.reduced (5.0f), 2.0f);
    }

    // The value's arc, outside the body, and the pointer on top of it.
    void paintKnobValue (juce::Graphics& g, const KnobStyle& style, float value)
    {
        const juce::Point<float> centre (128.0f, 128.0f);
        const auto angle = knobStartAngle + value * knobSweep;
        const auto arcStart = style.arcFromTop ? 0.0f : knobStartAngle;

        if (std::abs (angle - arcStart) > 1.0e-4f)
        {
            g.setColour (style.accent);
            strokeArc (g, centre, knobArcRadius, arcStart, angle, knobArcThickness);
        }

        // Pointer from 40 % to 90 % of the body radius; round caps end exactly there.
        const auto capRadius = knobPointerThickness * 0.5f;
        juce::Path pointer;
        pointer.startNewSubPath (pointOnCircle (centre, 0.4f * knobBodyRadius + capRadius, angle));
        pointer.lineTo (pointOnCircle (centre, 0.9f * knobBodyRadius - capRadius, angle));
        g.setColour (style.pointer);
        g.strokePath (pointer, juce::PathStrokeType (knobPointerThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    juce::Image paintKnobStrip (const KnobStyle& style)
    {
        const auto size = ImagePainter::frameSize;
        juce::Image strip (juce::Image::ARGB, size * ImagePainter::knobFrameCount, size, true, juce::SoftwareImageType());
        juce::Image base (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());

        {
            juce::Graphics g (base);
            paintKnobBase (g);
        }

        // Copied rather than drawn 201 times: the strip starts clear, so a copy
        // is what drawing the base would give.
        {
            const juce::Image::BitmapData from (base, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (strip, juce::Image::BitmapData::readWrite);

            for (int k = 0; k < ImagePainter::knobFrameCount; ++k)
                for (int y = 0; y < size; ++y)
                    std::memcpy (to.getPixelPointer (k * size, y), from.getLinePointer (y), static_cast<size_t> (size * from.pixelStride));
        }

        juce::Graphics g (strip);

        for (int k = 0; k < ImagePainter::knobFrameCount; ++k)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (k * size, 0, size, size);
            g.setOrigin (k * size, 0);
            paintKnobValue (g, style, static_cast<float> (juce::jmin (k, 199)) / 199.0f);
        }

        return strip;
    }

    //==============================================================================
    // Fader thumb: a grey cap of 210 x 120 centred in the frame, with a sharp
    // index line on row 128 that marks the fader's value.

    juce::Image paintFaderThumb()
    {
        const auto size = ImagePainter::frameSize;
        juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        juce::Graphics g (image);

        const juce::Rectangle<int> cap (23, 68, 210, 120);
        const auto capF = cap.toFloat();
        const auto corner = 12.0f;

        juce::ColourGradient shade (Colour (0xffdcdcdc), 0.0f, capF.getY(), Colour (0xffb4b4b4), 0.0f, capF.getBottom(), false);
        shade.addColour (0.46, Colour (0xff8e8e8e));
        shade.addColour (0.54, Colour (0xff8e8e8e));
        g.setGradientFill (shade);
        g.fillRoundedRectangle (capF, corner);

        // Grip grooves above and below the index line.
        for (const auto offset : { -40, -26, 26, 40 })
        {
            const auto y = 128 + offset;
            g.setColour (Colour (0xff5c5c5c));
            g.fillRect (cap.getX() + 14, y - 2, cap.getWidth() - 28, 3);
            g.setColour (Colour (0xffeeeeee));
            g.fillRect (cap.getX() + 14, y + 1, cap.getWidth() - 28, 2);
        }

        g.setColour (Colour (0xff3a3a3a));
        g.drawRoundedRectangle (capF.reduced (1.0f), corner - 1.0f, 2.0f);

        // Whole pixels, no anti-aliasing: the line stays sharp at every scale.
        g.setColour (Colour (0xff101010));
        g.fillRect (cap.getX(), 125, cap.getWidth(), 6);
        g.setColour (Colour (0xfff4f4f4));
        g.fillRect (cap.getX() + 3, 127, cap.getWidth() - 6, 2);

        return image;
    }

    //==============================================================================
    // Mute and solo buttons. States per cell: off, pressed while on, on, pressed
    // while off.

    enum class ButtonState
    {
        off,
        pressedWhileOn,
        on,
        pressedWhileOff
    };

    const Colour muteColour (0xffe8552e);
    const Colour soloColour (0xfff0c234);

    juce::Path letterM (juce::Rectangle<float> box)
    {
        juce::Path p;
        p.startNewSubPath (box.getBottomLeft());
        p.lineTo (box.getTopLeft());
        p.lineTo (box.getCentreX(), box.getY() + box.getHeight() * 0.62f);
        p.lineTo (box.getTopRight());
        p.lineTo (box.getBottomRight());
        return p;
    }

    juce::Path letterS (juce::Rectangle<float> box)
    {
        // Two stacked half-ellipses: the upper one turns left, the lower one right.
        const auto rx = box.getWidth() * 0.5f;
        const auto ry = box.getHeight() * 0.25f;
        const auto cx = box.getCentreX();
        juce::Path p;
        p.addCentredArc (cx, box.getY() + ry, rx, ry, 0.0f, 0.35f * pi, -pi, true);
        p.addCentredArc (cx, box.getBottom() - ry, rx, ry, 0.0f, 0.0f, 1.35f * pi, false);
        return p;
    }

    void paintButton (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour lit, bool isSolo, ButtonState state,
                      float letterHeight, float letterStroke)
    {
        const auto pressed = state == ButtonState::pressedWhileOn || state == ButtonState::pressedWhileOff;
        const auto isOn = state == ButtonState::on || state == ButtonState::pressedWhileOn;
        const auto corner = bounds.getWidth() * 0.12f;

        // A dark frame stays put; a pressed face sinks into it.
        g.setColour (Colour (0xff0e0e10));
        g.fillRoundedRectangle (bounds, corner);

        auto face = bounds.reduced (pressed ? 7.0f : 4.0f);
        auto base = isOn ? lit : Colour (0xff44454b);

        if (pressed)
            base = base.darker (0.35f);

        g.setGradientFill (juce::ColourGradient (base.brighter (pressed ? 0.05f : 0.25f), 0.0f, face.getY(),
                                                 base.darker (pressed ? 0.05f : 0.3f), 0.0f, face.getBottom(), false));
        g.fillRoundedRectangle (face, corner * 0.8f);

        if (! pressed)
        {
            g.setColour (juce::Colours::white.withAlpha (isOn ? 0.35f : 0.12f));
            g.drawRoundedRectangle (face.reduced (1.0f), corner * 0.8f, 2.0f);
        }

        auto letterBox = juce::Rectangle<float> (letterHeight * (isSolo ? 0.72f : 0.92f), letterHeight)
                             .withCentre ({ bounds.getCentreX(), bounds.getCentreY() + (pressed ? 1.5f : 0.0f) });
        const auto path = isSolo ? letterS (letterBox) : letterM (letterBox);
        auto ink = isOn ? Colour (0xff141414) : Colour (0xffc8c8cc);

        if (pressed)
            ink = ink.interpolatedWith (base, 0.25f);

        g.setColour (ink);
        g.strokePath (path, juce::PathStrokeType (letterStroke, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    ButtonState cellState (int cell, int firstCell)
    {
        const auto index = cell - firstCell;
        return index >= 1 && index <= 3 ? static_cast<ButtonState> (index) : ButtonState::off;
    }

    juce::Image paintMuteSoloStrip()
    {
        const auto size = ImagePainter::frameSize;
        juce::Image strip (juce::Image::ARGB, size * ImagePainter::buttonCellCount, size, true, juce::SoftwareImageType());
        juce::Graphics g (strip);

        // Cells 4 and 8 are never shown and stay empty. Both buttons centre on
        // row 134, where the pair's painter centres its crop.
        const juce::Rectangle<float> muteArea (36.0f, 68.0f, 88.0f, 132.0f);
        const juce::Rectangle<float> soloArea (136.0f, 68.0f, 88.0f, 132.0f);

        for (int cell = 0; cell < ImagePainter::buttonCellCount; ++cell)
        {
            if (cell == 4 || cell == 8)
                continue;

            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (cell * size, 0, size, size);
            g.setOrigin (cell * size, 0);
            paintButton (g, muteArea, muteColour, false, cellState (cell, 0), 44.0f, 9.0f);
            paintButton (g, soloArea, soloColour, true, cellState (cell, 4), 44.0f, 9.0f);
        }

        return strip;
    }

    juce::Image paintMuteStrip()
    {
        const auto size = ImagePainter::frameSize;
        juce::Image strip (juce::Image::ARGB, size * ImagePainter::buttonCellCount, size, true, juce::SoftwareImageType());
        juce::Graphics g (strip);

        // Shown through the centred 128 x 128 of each cell.
        const juce::Rectangle<float> area (70.0f, 70.0f, 116.0f, 116.0f);

        for (int cell = 0; cell < 4; ++cell)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (cell * size, 0, size, size);
            g.setOrigin (cell * size, 0);
            paintButton (g, area, muteColour, false, static_cast<ButtonState> (cell), 50.0f, 11.0f);
        }

        return strip;
    }

    //==============================================================================
    // Application icon: three faders at different levels on a dark tile.

    juce::Image paintIcon()
    {
        const auto size = ImagePainter::iconSize;
        juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        juce::Graphics g (image);

        const auto tile = juce::Rectangle<int> (size, size).toFloat().reduced (16.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xff34363e), 0.0f, tile.getY(), Colour (0xff16171b), 0.0f, tile.getBottom(), false));
        g.fillRoundedRectangle (tile, 96.0f);
        g.setColour (Colour (0x40ffffff));
        g.drawRoundedRectangle (tile.reduced (2.0f), 94.0f, 4.0f);

        const float top = 112.0f, bottom = 400.0f;
        const float xs[] = { 160.0f, 256.0f, 352.0f };
        const float levels[] = { 0.45f, 0.8f, 0.6f };
        const Colour fills[] = { Colour (0xffff5fa8), Colour (0xff3d9bff), Colour (0xff3ccf7a) };

        for (int i = 0; i < 3; ++i)
        {
            const auto x = xs[i];
            const auto capY = bottom - levels[i] * (bottom - top);

            g.setColour (Colour (0xff0b0b0c));
            g.fillRoundedRectangle (x - 7.0f, top, 14.0f, bottom - top, 7.0f);
            g.setColour (fills[i]);
            g.fillRoundedRectangle (x - 4.0f, capY, 8.0f, bottom - capY - 3.0f, 4.0f);

            const juce::Rectangle<float> cap (x - 36.0f, capY - 20.0f, 72.0f, 40.0f);
            g.setGradientFill (juce::ColourGradient (Colour (0xffe0e0e0), 0.0f, cap.getY(), Colour (0xff9a9a9a), 0.0f, cap.getBottom(), false));
            g.fillRoundedRectangle (cap, 7.0f);
            g.setColour (Colour (0xff101010));
            g.fillRect (cap.getX(), capY - 2.0f, cap.getWidth(), 4.0f);
        }

        return image;
    }
} // namespace

juce::StringArray ImagePainter::getFileNames()
{
    juce::StringArray names;

    for (const auto& style : knobStyles)
        names.add (style.fileName);

    names.addArray ({ "fader_128_2x.png", "mute_solo_128_2x.png", "mute_128_2x.png", "okari_icon_512.png" });
    return names;
}

juce::Image ImagePainter::paint (const juce::String& fileName)
{
    for (const auto& style : knobStyles)
        if (fileName == style.fileName)
            return paintKnobStrip (style);

    if (fileName == "fader_128_2x.png")
        return paintFaderThumb();

    if (fileName == "mute_solo_128_2x.png")
        return paintMuteSoloStrip();

    if (fileName == "mute_128_2x.png")
        return paintMuteStrip();

    if (fileName == "okari_icon_512.png")
        return paintIcon();

    return {};
}
