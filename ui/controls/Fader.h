#pragma once

#include "ui/controls/EditableControl.h"

#include <optional>

/** The vertical gain fader of every strip: -60 to +10 dB, linear in dB, with
    a scale, a level fill below the thumb, a unity mark and an image thumb. */
class Fader : public EditableControl
{
public:
    static constexpr float minDb = -60.0f;
    static constexpr float maxDb = 10.0f;

    Fader();

    /** Shows a model value; fires no callback. Non-finite values are ignored. */
    void setValueDb (float db);

    float getValue() const override { return valueDb; }
    juce::String getValueText() const override;
    void setValueFromText (const juce::String& text) override;
    bool acceptsTypedText (const juce::String& text) const override;

    /** The strips show the value elsewhere: the fader then takes the full height. */
    void hideValueLabel();
    bool isValueLabelShown() const noexcept { return showValueLabel; }

    /** The gain a typed text stands for, or nothing for a text that is refused. */
    static std::optional<float> parseGainText (const juce::String& text);

    static float proportionOfValue (float db);
    /** With the snap to unity for results within half a dB of 0. */
    static float valueOfProportion (float proportion);

    int getFaderAreaHeight() const;
    juce::Rectangle<int> getThumbBounds() const;
    juce::Rectangle<int> getTrackBounds() const;
    int getUnityLineY() const;

    /** Paints with the given thumb image; an invalid image draws the grey fallback. */
    void paintWithImage (juce::Graphics& g, const juce::Image& thumbImage);

    /** "fader_128_2x.png", loaded once for the program's life. */
    static juce::Image getThumbImage();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /** Thumb travel in pixels; not positive on faders too short for a thumb,
        where position-based changes are left out. */
    int getThumbTravel() const;
    std::optional<float> valueAtY (int y) const;
    void showValue (float db);

    float valueDb = 0.0f;
    bool showValueLabel = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fader)
};
