/*
 * Maps a level in dB linearly to a thumb position and back, and draws scale, track, fill and
 * thumb. Positions come from one geometry: getFaderAreaHeight leaves out the label, getThumbTravel
 * is the distance the thumb can move, and the thumb, unity line and click position derive from it.
 * Input ends in showValue, which stores and redraws without a callback; the mouse handlers then
 * call notifyValueChanged themselves. Presses and Ctrl+clicks send drag start and end, wheel steps
 * do not.
 */
#include "ui/controls/Fader.h"

#include "resources/EmbeddedImages.h"
#include "ui/common/LayoutConstants.h"

#include <cmath>

namespace
{
    constexpr float faderRangeDb = Fader::maxDb - Fader::minDb;

    // Makes exact unity easy to hit: 0.4 and -0.4 become 0, while 0.5 stays as it is.
    float snapToUnity (float db)
    {
        return std::abs (db) < 0.5f ? 0.0f : db;
    }

    const LayoutConstants::Fader& faderSizes()
    {
        return LayoutConstants::getInstance().fader;
    }
} // namespace

// setupValueLabel needs this class's getValueText, so it is called here and not by the base
// constructor.
Fader::Fader()
{
    setSize (40, 200);
    setupValueLabel();
}

void Fader::setValueDb (float db)
{
    // Infinities are ignored along with NaN, not clamped to an end of the range.
    if (! std::isfinite (db))
        return;

    showValue (juce::jlimit (minDb, maxDb, db));
}

// Does not limit the value, so callers pass one already within minDb and maxDb.
void Fader::showValue (float db)
{
    valueDb = db;
    updateValueText();
    repaint();
}

juce::String Fader::getValueText() const
{
    if (valueDb <= minDb)
        return "-inf";

    // Negative zero compares equal as well, so it is shown without its sign.
    if (valueDb == 0.0f)
        return "0.0";

    return juce::String (valueDb, 1);
}

// "-6 dB" gives -6, a text containing "inf" in any case gives minDb, and a number too large for a
// float gives no value.
std::optional<float> Fader::parseGainText (const juce::String& text)
{
    auto t = text.trim();

    if (t.containsIgnoreCase ("inf") || t.contains ("-?"))
        return minDb;

    // A text without a number is a typo, not a request for unity gain.
    if (! t.containsAnyOf ("0123456789"))
        return std::nullopt;

    t = t.replace ("dB", "").replace ("db", "").trim();
    const auto value = t.getFloatValue();

    if (! std::isfinite (value))
        return std::nullopt;

    return juce::jlimit (minDb, maxDb, value);
}

bool Fader::acceptsTypedText (const juce::String& text) const
{
    return parseGainText (text).has_value();
}

void Fader::setValueFromText (const juce::String& text)
{
    // The base class asks acceptsTypedText first; the else branch serves direct calls and puts the
    // current value back in the label.
    if (auto value = parseGainText (text))
        showValue (*value);
    else
        updateValueText();
}

void Fader::hideValueLabel()
{
    if (! showValueLabel)
        return;

    showValueLabel = false;
    // The size has not changed, so the layout is run by hand to hide the label and give its space
    // to the fader.
    resized();
}

float Fader::proportionOfValue (float db)
{
    if (db <= minDb)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (db - minDb) / faderRangeDb);
}

float Fader::valueOfProportion (float proportion)
{
    const auto p = juce::jlimit (0.0f, 1.0f, proportion);
    return snapToUnity (p * faderRangeDb + minDb);
}

int Fader::getFaderAreaHeight() const
{
    const auto h = getHeight();
    // The 2 is a gap above the label: height 200 with a label of 16 leaves 182. The inner minimum
    // keeps a very low fader at 0 instead of below it.
    return showValueLabel ? h - juce::jmin (h, faderSizes().valueLabelHeight + 2) : h;
}

// Zero or negative when the area is no taller than the thumb, so code dividing by it checks first.
int Fader::getThumbTravel() const
{
    return getFaderAreaHeight() - faderSizes().thumbSize;
}

juce::Rectangle<int> Fader::getThumbBounds() const
{
    const auto thumb = faderSizes().thumbSize;
    // y counts downwards, so the proportion is inverted: with a travel of 150, maxDb is at 0, the
    // middle at 75 and minDb at 150.
    const auto y = (int)((float)getThumbTravel() * (1.0f - proportionOfValue (valueDb)));
    return { getWidth() / 2 - thumb / 2, y, thumb, thumb };
}

// Half a thumb is left free at each end, so the thumb's centre runs along the track: an area of
// 180 with a thumb of 30 gives a track from 15 to 165. The minimums keep the height from going
// negative.
juce::Rectangle<int> Fader::getTrackBounds() const
{
    const auto h = getFaderAreaHeight();
    const auto halfThumb = faderSizes().thumbSize / 2;
    const auto y = juce::jmin (h, halfThumb);
    const auto height = h - y - juce::jmin (h - y, halfThumb);
    return { getWidth() / 2 - faderSizes().trackWidth / 2, y, faderSizes().trackWidth, height };
}

int Fader::getUnityLineY() const
{
    // -minDb / faderRangeDb is the proportion of 0 dB, so the line meets the thumb's centre at
    // unity.
    return faderSizes().thumbSize / 2 + (int)((float)getThumbTravel() * (1.0f - -minDb / faderRangeDb));
}

std::optional<float> Fader::valueAtY (int y) const
{
    const auto travel = getThumbTravel();

    if (travel <= 0)
        return std::nullopt;

    // Inverse of getThumbBounds for the thumb's centre: with a thumb of 30 and a travel of 150, y
    // = 90 gives 1 - 75 / 150 = 0.5.
    const auto p = 1.0f - ((float)y - (float)faderSizes().thumbSize * 0.5f) / (float)travel;
    return juce::jlimit (minDb, maxDb, valueOfProportion (p));
}

void Fader::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    if (e.mods.isCtrlDown())
    {
        if (onDragStart != nullptr)
            onDragStart();

        setValueDb (0.0f);
        notifyValueChanged();

        if (onDragEnd != nullptr)
            onDragEnd();

        return;
    }

    dragging = true;
    dragStartY = e.y;

    if (onDragStart != nullptr)
        onDragStart();

    // A press beside the thumb brings its centre to the pointer; a press on the thumb must not
    // make it jump.
    if (! getThumbBounds().contains (e.getPosition()))
        if (auto value = valueAtY (e.y))
            showValue (*value);

    // Taken after the possible jump, so the drag continues from the new position.
    dragStartValue = valueDb;
    notifyValueChanged();
    repaint();
}

void Fader::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto travel = getThumbTravel();

    if (travel <= 0)
        return;

    // Moving by the whole travel covers the whole range, and Shift cuts that to a fifth.
    auto delta = (float)(dragStartY - e.y) * faderRangeDb / (float)travel;

    if (e.mods.isShiftDown())
        delta *= 0.2f;

    // Snapping applies to the result only, never to the start value, so a slow drag can leave 0
    // once it is 0.5 dB away.
    const auto value = juce::jlimit (minDb, maxDb, snapToUnity (dragStartValue + delta));

    if (value == valueDb)
        return;

    showValue (value);
    notifyValueChanged();
}

void Fader::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    dragging = false;

    if (onDragEnd != nullptr)
        onDragEnd();
}

void Fader::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
    {
        // Sideways scrolling belongs to the strip area around the fader.
        if (auto* parent = getParentComponent())
            parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);

        return;
    }

    // A deltaY of 1 moves the value by 4 percent of the range.
    const auto value = valueOfProportion (proportionOfValue (valueDb) + wheel.deltaY * 0.04f);

    if (! std::isfinite (value) || value == valueDb)
        return;

    setValueDb (value);
    notifyValueChanged();
}

void Fader::resized()
{
    const auto h = getHeight();

    if (showValueLabel)
    {
        // The label sits at the bottom edge and shrinks with a fader lower than itself.
        const auto labelHeight = juce::jmin (h, faderSizes().valueLabelHeight);
        valueLabel.setBounds (0, h - labelHeight, getWidth(), labelHeight);
        valueLabel.setVisible (true);
    }
    else
    {
        valueLabel.setVisible (false);
    }

    repaint();
}

juce::Image Fader::getThumbImage()
{
    return Okari::EmbeddedImages::getForPainting ("fader_128_2x.png");
}

void Fader::paint (juce::Graphics& g)
{
    paintWithImage (g, getThumbImage());
}

void Fader::paintWithImage (juce::Graphics& g, const juce::Image& thumbImage)
{
    auto& laf = getLookAndFeel();
    const auto track = getTrackBounds();
    const auto textColour = laf.findColour (juce::Label::textColourId);

    g.setFont (juce::Font (7.0f, juce::Font::plain));

    for (auto mark : { 10, 5, 0, -5, -10, -20, -30, -40, -50, -60 })
    {
        const auto p = proportionOfValue ((float)mark);
        // Marks use the track's own top and height, which places them level with the thumb's
        // centre.
        const auto y = track.getY() + (int)((1.0f - p) * (float)track.getHeight());
        const auto length = mark == 0 ? 3 : 2;

        g.setColour (textColour.withAlpha ((juce::uint8)0x4C));
        g.drawLine ((float)(track.getX() - length - 1), (float)y, (float)(track.getX() - 1), (float)y, 1.0f);

        // These marks keep their line but get no number.
        if (mark == 5 || mark == -5 || mark == -50)
            continue;

        const auto text = mark == -60 ? juce::String ("-inf") : juce::String (mark);
        g.setColour (textColour.withAlpha ((juce::uint8)0x80));
        g.drawText (text, juce::Rectangle<int> (0, y - 5, track.getX() - 2 - length, 10),
                    juce::Justification::centredRight, false);
    }

    const auto trackColour = laf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.6f);
    g.setColour (trackColour);
    g.fillRoundedRectangle (track.toFloat(), 2.0f);
    g.setColour (laf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.8f));
    g.drawRoundedRectangle (track.toFloat(), 2.0f, 1.0f);

    const auto thumb = getThumbBounds();
    const auto centre = thumb.getY() + thumb.getHeight() / 2;

    if (centre < track.getBottom())
    {
        // One pixel of track stays visible around the fill: with the centre at 90 and the bottom
        // at 165, it starts at 91 and is 73 high.
        const auto fillHeight = juce::jmax (0, juce::jmax (0, track.getBottom() - centre) - 2);
        const auto fillWidth = juce::jmax (0, track.getWidth() - 2);
        const auto x = (float)(track.getX() + 1);
        const auto top = (float)(centre + 1);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF4A9EFF), x, top,
                                                 juce::Colour (0xFF2171D6), x, top + (float)fillHeight, false));
        g.fillRoundedRectangle (x, top, (float)fillWidth, (float)fillHeight, 1.5f);
    }

    g.setColour (juce::Colour (0xFFFFBB00));
    g.fillRect (track.getX() - 2, getUnityLineY() - 1, faderSizes().unityMarkerWidth, 2);

    // Drawn last, so the thumb covers the upper end of the fill and the unity marker; without an
    // image a grey block stands in.
    if (thumbImage.isValid())
    {
        g.drawImage (thumbImage, thumb.getX(), thumb.getY(), thumb.getWidth(), thumb.getHeight(),
                     0, 0, thumbImage.getWidth(), thumbImage.getHeight());
    }
    else
    {
        g.setColour (juce::Colour (0xFF808080));
        g.fillRoundedRectangle (thumb.toFloat(), 2.0f);
    }
}
