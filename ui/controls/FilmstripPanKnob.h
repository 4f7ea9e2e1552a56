#pragma once

#include "ui/controls/ValueLabelTabKeyListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The pan control of a channel strip: one frame of a 201-frame filmstrip in
    a square, with the pan text ("C", "L25", "R100") in a label below it. */
class FilmstripPanKnob : public juce::Component
{
public:
    using TabKeyListener = ValueLabelTabKeyListener;

    FilmstripPanKnob();
    ~FilmstripPanKnob() override;

    /** Shows a model value; fires no callback. */
    void setPan (float newPan);
    float getPan() const noexcept { return pan; }

    /** Switches once to the aux channels' filmstrip. */
    void setAuxStyle();
    int getStyle() const noexcept { return style; }

    juce::String getValueText() const;
    void updateValueText();
    void setValueFromText (const juce::String& text);

    juce::Rectangle<int> getKnobBounds() const;
    int getFrameIndex() const;
    static int frameIndexForPan (float pan);

    /** Paints with the given filmstrip; an invalid image draws the grey outline. */
    void paintWithImage (juce::Graphics& g, const juce::Image& filmstrip);

    /** The whole filmstrip of a style (0 regular, 1 aux), through the image
        cache; painting draws only the frame shown, from FilmstripFrames. */
    static juce::Image getFilmstrip (int style);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    juce::Label valueLabel;

    std::function<void (float)> onPanChange;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void()> onTab;
    std::function<void()> onShiftTab;

private:
    void setupValueLabel();
    void updateValueLabelColour();
    void typedTextCommitted();
    void editorShown();
    void notifyPanChanged();
    static float snapToCentre (float value);

    int style = 0;
    int frameWidth = 256;
    int frameHeight = 256;
    float pan = 0.0f;
    bool dragging = false;
    int dragStartY = 0;
    float dragStartPan = 0.0f;

    std::unique_ptr<TabKeyListener> tabKeyListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmstripPanKnob)
};
