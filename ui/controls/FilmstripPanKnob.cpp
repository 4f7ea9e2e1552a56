/*
 * Turns drags, wheel moves, clicks and typed text into a pan from -1 (left) to 1 (right), and
 * paints it as one filmstrip frame above a text label. Pan changes go through setPan, which
 * clamps, snaps to the centre, rewrites the label and repaints, but tells nobody. The user input
 * paths therefore call notifyPanChanged themselves after it, while a model update through setPan
 * cannot echo back. A knob drag and a Ctrl-click reset are bracketed by onDragStart and onDragEnd;
 * a wheel step sends only onPanChange.
 */
#include "ui/controls/FilmstripPanKnob.h"

#include "resources/EmbeddedImages.h"
#include "resources/FilmstripFrames.h"
#include "ui/common/ColourArithmetic.h"
#include "ui/common/LayoutConstants.h"

#include <cmath>

namespace
{
    int knobSize()
    {
        return LayoutConstants::getInstance().panKnob.knobSize;
    }

    /** The integer at the start of a text (after white space and a sign), 0
        when there is none; saturates instead of overflowing on long digit runs. */
    int leadingInteger (const juce::String& text)
    {
        auto t = text.trimStart();
        bool negative = false;

        if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        {
            negative = t.startsWithChar ('-');
            t = t.substring (1);
        }

        int value = 0;

        for (auto c : t)
        {
            if (! juce::CharacterFunctions::isDigit (c))
                break;

            // The cap applies at each digit, so the product never exceeds 10,000,009 and fits an
            // int; callers clamp to 100 afterwards anyway.
            value = juce::jmin (1000000, value * 10 + (int)(c - '0'));
        }

        return negative ? -value : value;
    }
} // namespace

FilmstripPanKnob::FilmstripPanKnob()
{
    setupValueLabel();
    updateValueText();
}

FilmstripPanKnob::~FilmstripPanKnob()
{
    tabKeyListener.reset();
}

void FilmstripPanKnob::setupValueLabel()
{
    addAndMakeVisible (valueLabel);
    valueLabel.setFont (juce::Font (11.0f, juce::Font::plain));
    valueLabel.setJustificationType (juce::Justification::centred);
    updateValueLabelColour();
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    valueLabel.setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    // A double click opens the editor, a single click does not, and losing the focus keeps the
    // typed text instead of discarding it.
    valueLabel.setEditable (false, true, false);
    valueLabel.onTextChange = [this]
    { typedTextCommitted(); };
    valueLabel.onEditorShow = [this]
    { editorShown(); };
}

void FilmstripPanKnob::lookAndFeelChanged()
{
    // The label's text colour is a computed override set on the label itself, so it does not
    // follow a new look and feel until it is worked out again.
    updateValueLabelColour();
}

void FilmstripPanKnob::updateValueLabelColour()
{
    // The label is transparent over the strip, whose fill is the window background darkened.
    auto& laf = getLookAndFeel();
    auto const stripFill = laf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.1f);
    valueLabel.setColour (juce::Label::textColourId,
                          Okari::readableTextColour (juce::Colour (0xFFFFFFFF), stripFill, laf.findColour (juce::Label::textColourId)));
}

float FilmstripPanKnob::snapToCentre (float value)
{
    // Values strictly within 0.05 of the centre become exactly 0, so the centre is easy to hit:
    // 0.04 gives 0, 0.06 stays.
    return std::abs (value) < 0.05f ? 0.0f : value;
}

void FilmstripPanKnob::setPan (float newPan)
{
    // NaN would pass through jlimit and the equality test below, and then stay in pan.
    if (! std::isfinite (newPan))
        return;

    // Clamping and snapping here keep the stored pan either exactly 0 or at least 0.05 away from
    // it, within -1 to 1.
    const auto value = snapToCentre (juce::jlimit (-1.0f, 1.0f, newPan));

    if (value == pan)
        return;

    pan = value;
    updateValueText();
    repaint();
}

void FilmstripPanKnob::setAuxStyle()
{
    if (style == 1)
        return;

    style = 1;
    repaint();
}

juce::String FilmstripPanKnob::getValueText() const
{
    // Because setPan snaps small values, the lowest text next to "C" is "L5" or "R5".
    if (std::abs (pan) < 0.01f)
        return "C";

    // Adding a half before the cast rounds to the nearest percent: -0.254 gives 25.9, cut to 25,
    // shown as "L25".
    const auto percent = (int)(std::abs (pan) * 100.0f + 0.5f);
    return (pan < 0.0f ? "L" : "R") + juce::String (percent);
}

void FilmstripPanKnob::updateValueText()
{
    // Without dontSendNotification the label would report this as typed text and run
    // typedTextCommitted.
    valueLabel.setText (getValueText(), juce::dontSendNotification);
}

void FilmstripPanKnob::setValueFromText (const juce::String& text)
{
    // Upper case lets "l25" work like "L25", which gives -0.25. A bare number is a signed
    // percentage: "-40" gives -0.4 and "150" is limited to 1. Text with no leading number counts
    // as 0, the centre.
    const auto t = text.toUpperCase().trim();
    float value = 0.0f;

    if (t == "C" || t == "0")
        value = 0.0f;
    else if (t.startsWithChar ('L'))
        value = -(float)juce::jlimit (0, 100, leadingInteger (t.substring (1))) / 100.0f;
    else if (t.startsWithChar ('R'))
        value = (float)juce::jlimit (0, 100, leadingInteger (t.substring (1))) / 100.0f;
    else
        value = (float)juce::jlimit (-100, 100, leadingInteger (t)) / 100.0f;

    setPan (value);
    // The label still holds the typed text when the pan did not change.
    updateValueText();
    // Sent even when the pan is unchanged, unlike a drag or wheel move that changes nothing.
    notifyPanChanged();
    repaint();
}

juce::Rectangle<int> FilmstripPanKnob::getKnobBounds() const
{
    const auto size = knobSize();
    return { (getWidth() - size) / 2, 0, size, size };
}

int FilmstripPanKnob::frameIndexForPan (float value)
{
    // Maps -1 to frame 0, 0 to 99.5 and so frame 100, and 1 to frame 199; the limit keeps
    // out-of-range arguments on those end frames.
    return juce::jlimit (0, 199, juce::roundToInt ((value + 1.0f) * 0.5f * 199.0f));
}

int FilmstripPanKnob::getFrameIndex() const
{
    return frameIndexForPan (pan);
}

void FilmstripPanKnob::notifyPanChanged()
{
    if (onPanChange != nullptr)
        onPanChange (pan);
}

void FilmstripPanKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! getKnobBounds().contains (e.getPosition()))
        return;

    // The reset sends its own start and end and leaves dragging false, so the following mouseUp
    // does not send a second end.
    if (e.mods.isCtrlDown())
    {
        if (onDragStart != nullptr)
            onDragStart();

        setPan (0.0f);
        notifyPanChanged();

        if (onDragEnd != nullptr)
            onDragEnd();

        return;
    }

    dragging = true;
    dragStartY = e.y;
    dragStartPan = pan;

    if (onDragStart != nullptr)
        onDragStart();
}

void FilmstripPanKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // A full half range takes 100 pixels, or about 333 with Shift for fine setting.
    const auto perPixel = e.mods.isShiftDown() ? 0.003f : 0.01f;
    // Measured from the start of the drag, not from the last pan, so small moves add up past the
    // centre snap: from 0, 4 pixels up still give 0, but 6 give 0.06.
    const auto value = snapToCentre (juce::jlimit (-1.0f, 1.0f, dragStartPan + (float)(dragStartY - e.y) * perPixel));

    if (value == pan)
        return;

    setPan (value);
    notifyPanChanged();
}

void FilmstripPanKnob::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
    {
        dragging = false;

        if (onDragEnd != nullptr)
            onDragEnd();
    }

    repaint();
}

void FilmstripPanKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (getKnobBounds().contains (e.getPosition()))
        valueLabel.showEditor();
}

void FilmstripPanKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
    {
        // Sideways scrolling belongs to the strip area around the knob.
        if (auto* parent = getParentComponent())
            parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);

        return;
    }

    const auto value = snapToCentre (juce::jlimit (-1.0f, 1.0f, pan + wheel.deltaY * 0.1f));

    // A NaN delta survives jlimit and differs from every pan; setPan would ignore it, but the
    // callback would still fire.
    if (! std::isfinite (value) || value == pan)
        return;

    setPan (value);
    notifyPanChanged();
}

void FilmstripPanKnob::resized()
{
    // A component shorter than the knob leaves the label a height of 0 rather than a negative one.
    const auto top = juce::jmin (getHeight(), knobSize());
    valueLabel.setBounds (0, top, getWidth(), getHeight() - top);
}

namespace
{
    const char* filmstripName (int styleIndex)
    {
        return styleIndex == 1 ? "knob_6x12_red_128_2x.png" : "knob_6x12_pink_128_2x.png";
    }
} // namespace

juce::Image FilmstripPanKnob::getFilmstrip (int styleIndex)
{
    return Okari::EmbeddedImages::get (filmstripName (styleIndex));
}

void FilmstripPanKnob::paint (juce::Graphics& g)
{
    // The frame at the knob's size, not the whole filmstrip: the same pixels.
    if (frameWidth == Okari::FilmstripFrames::frameSize && frameHeight == Okari::FilmstripFrames::frameSize)
    {
        // The inner block ends before the fallback below, so the narrowed clip is undone when draw
        // returns false.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (getKnobBounds());

        if (Okari::FilmstripFrames::draw (g, filmstripName (style), getFrameIndex(), getKnobBounds()))
            return;
    }

    // The empty image selects the grey outline, used when the frame could not be drawn.
    paintWithImage (g, {});
}

void FilmstripPanKnob::paintWithImage (juce::Graphics& g, const juce::Image& filmstrip)
{
    const auto knob = getKnobBounds();

    if (filmstrip.isValid() && frameWidth != 0)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (knob);
        // Frames lie side by side in one row, so the source x is the frame index times the frame
        // width: frame 100 starts at 25600 with 256-pixel frames.
        g.drawImage (filmstrip, knob.getX(), knob.getY(), knob.getWidth(), knob.getHeight(),
                     getFrameIndex() * frameWidth, 0, frameWidth, frameHeight);
        return;
    }

    g.setColour (juce::Colour (0xFF808080));
    g.drawRect (knob, 1);
}

void FilmstripPanKnob::typedTextCommitted()
{
    if (onDragStart != nullptr)
        onDragStart();

    setValueFromText (valueLabel.getText().trim());
}

void FilmstripPanKnob::editorShown()
{
    auto* editor = valueLabel.getCurrentTextEditor();

    if (editor == nullptr)
        return;

    editor->selectAll();
    // The label makes a new text editor each time editing starts, so each one gets its own
    // listener; the assignment drops the previous listener.
    tabKeyListener = std::make_unique<TabKeyListener> (*this, valueLabel, onTab, onShiftTab);
    editor->addKeyListener (tabKeyListener.get());
}
