/*
 * Splits metering into a copying step and a drawing step. updateLevels copies peak, hold and RMS
 * from the bound records and requests a repaint; paint and getTooltip work from those copies and
 * never touch the records. Whether a right record is bound decides between the mono and stereo
 * layouts. Bound records must outlive the binding, which ends with reset or another setSource or
 * setSources call.
 */
#include "ui/controls/MeterDisplay.h"

#include "model/MeterState.h"
#include "ui/common/LayoutConstants.h"

namespace
{
    // The three loads are independent, so one result can mix values from two engine updates.
    MeterDisplay::Levels readLevels (const MeterState& record)
    {
        // The audio thread keeps writing; a value one block old is fine for a meter.
        return { record.peakDb.load (std::memory_order_relaxed),
                 record.holdDb.load (std::memory_order_relaxed),
                 record.rmsDb.load (std::memory_order_relaxed) };
    }

    constexpr juce::uint8 zoneAlpha = 0x33;
    constexpr juce::uint8 rmsAlpha = 0x80;
    constexpr float holdBrightening = 0.3f;
    constexpr float stereoGap = 2.0f;
} // namespace

MeterDisplay::MeterDisplay()
{
    // Painted edge to edge in black, so a meter tick repaints only the meter.
    setOpaque (true);
}

MeterDisplay::~MeterDisplay() = default;

void MeterDisplay::setSource (const MeterState* leftRecord)
{
    leftSource = leftRecord;
    // isStereo looks at this pointer alone, so clearing it switches to one bar. Levels copied
    // earlier stay until the next updateLevels.
    rightSource = nullptr;
}

void MeterDisplay::setSources (const MeterState* leftRecord, const MeterState* rightRecord)
{
    leftSource = leftRecord;
    rightSource = rightRecord;
}

void MeterDisplay::reset()
{
    leftSource = nullptr;
    rightSource = nullptr;
    // Cleared along with the pointers because updateLevels skips a null source and would otherwise
    // leave the last reading standing.
    left = {};
    right = {};
}

void MeterDisplay::updateLevels()
{
    if (leftSource != nullptr)
        left = readLevels (*leftSource);

    if (rightSource != nullptr)
        right = readLevels (*rightSource);

    repaint();
}

float MeterDisplay::dbToProportion (float db)
{
    auto const& scale = LayoutConstants::getInstance().meterDisplay;
    auto const minDb = static_cast<float> (scale.meterMinDb);
    auto const maxDb = static_cast<float> (scale.meterMaxDb);

    // Written as "not above" so that a NaN level sits at the bottom.
    if (! (db > minDb))
        return 0.0f;

    if (db >= maxDb)
        return 1.0f;

    // The returns above leave db strictly between the limits, so the divisor is positive. On a
    // scale from -60 to 0, a level of -15 gives 45 / 60 = 0.75.
    return (db - minDb) / (maxDb - minDb);
}

juce::Colour MeterDisplay::zoneColour (float db)
{
    auto const& scale = LayoutConstants::getInstance().meterDisplay;

    // Tested from the highest zone down, so a level exactly on a threshold takes the higher zone's
    // colour.
    if (db >= static_cast<float> (scale.orangeToRedDb))
        return juce::Colour (red);

    if (db >= static_cast<float> (scale.yellowToOrangeDb))
        return juce::Colour (orange);

    if (db >= static_cast<float> (scale.greenToYellowDb))
        return juce::Colour (yellow);

    return juce::Colour (green);
}

juce::Colour MeterDisplay::frameColour()
{
    return juce::Colour (0xFF808080).darker (0.5f);
}

void MeterDisplay::paint (juce::Graphics& g)
{
    auto const width = static_cast<float> (getWidth());
    auto const height = static_cast<float> (getHeight());

    g.fillAll (juce::Colour (background));
    g.setColour (frameColour());
    g.drawRect (getLocalBounds(), 1);

    if (isStereo())
    {
        // A width of 21 gives a left bar from 0 to 9.5, the gap up to 11.5 and a right bar up to
        // 21. The clamps prevent negative widths in a very narrow meter.
        auto const half = width * 0.5f;
        auto const leftWidth = juce::jmax (half - 1.0f, 0.0f);

        drawBar (g, { 0.0f, 0.0f, leftWidth, height }, left);
        drawBar (g, { half + 1.0f, 0.0f, juce::jmax (width - (half + 1.0f), 0.0f), height }, right);

        g.setColour (frameColour());
        g.fillRect (juce::Rectangle<float> (leftWidth, 0.0f, stereoGap, height));
    }
    else
    {
        drawBar (g, { 1.0f, 1.0f, juce::jmax (width - 2.0f, 0.0f), juce::jmax (height - 2.0f, 0.0f) }, left);
    }
}

void MeterDisplay::drawBar (juce::Graphics& g, juce::Rectangle<float> area, const Levels& levels) const
{
    auto const& scale = LayoutConstants::getInstance().meterDisplay;
    auto const x = area.getX();
    auto const y = area.getY();
    auto const w = area.getWidth();
    auto const h = area.getHeight();

    // Distance from the top, since y grows downwards: proportion 0.75 in a height of 100 gives 25.
    auto const offsetOf = [h] (int db)
    { return (1.0f - dbToProportion (static_cast<float> (db))) * h; };

    auto const yMax = offsetOf (scale.meterMaxDb);
    auto const yRed = offsetOf (scale.orangeToRedDb);
    auto const yOrange = offsetOf (scale.yellowToOrangeDb);
    auto const yYellow = offsetOf (scale.greenToYellowDb);

    auto const band = [&] (float top, float bottom, juce::uint32 colour)
    {
        // Thresholds that coincide, or are clamped to the same end of the scale, give an empty
        // band.
        if (bottom - top > 0.0f)
        {
            g.setColour (juce::Colour (colour).withAlpha (zoneAlpha));
            g.fillRect (juce::Rectangle<float> (x, y + top, w, bottom - top));
        }
    };

    band (yMax, yRed, red);
    band (yRed, yOrange, orange);
    band (yOrange, yYellow, yellow);
    band (yYellow, h, green);

    auto const minDb = static_cast<float> (scale.meterMinDb);

    // A level at or below the bottom of the scale draws no bar, and neither does NaN.
    if (levels.rmsDb > minDb)
    {
        auto const rmsHeight = dbToProportion (levels.rmsDb) * h;
        g.setColour (zoneColour (levels.rmsDb).withAlpha (rmsAlpha));
        g.fillRect (juce::Rectangle<float> (x, y + h - rmsHeight, w, juce::jmax (rmsHeight, 0.0f)));
    }

    // After the RMS bar, so the peak covers it wherever the peak is at least as high.
    if (levels.peakDb > minDb)
    {
        auto const peakHeight = dbToProportion (levels.peakDb) * h;
        g.setColour (zoneColour (levels.peakDb));
        g.fillRect (juce::Rectangle<float> (x, y + h - peakHeight, w, juce::jmax (peakHeight, 0.0f)));
    }

    if (levels.holdDb > minDb)
    {
        g.setColour (zoneColour (levels.holdDb).brighter (holdBrightening));
        // Two pixels thick and centred on the level: proportion 0.75 in a height of 100 covers 24
        // to 26 from the top.
        g.fillRect (juce::Rectangle<float> (x, y + h - dbToProportion (levels.holdDb) * h - 1.0f, w, 2.0f));
    }
}

void MeterDisplay::resized()
{
}

juce::String MeterDisplay::getTooltip()
{
    auto const text = [] (float db)
    { return juce::String (db, 1) + " dB"; };

    if (isStereo())
        return "L: " + text (left.peakDb) + "    R: " + text (right.peakDb);

    return text (left.peakDb);
}
