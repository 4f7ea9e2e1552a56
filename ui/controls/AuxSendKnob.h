#pragma once

#include "ui/controls/ValueLabelTabKeyListener.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

namespace Okari
{
    /** The small knob of one aux send: level -100 (off) to +10 dB on a
        filmstrip coloured by the send's state (blue pre-fader, yellow
        post-fader, grey off). Drag, wheel, Ctrl+click reset and typed entry
        change the level; Alt+click toggles the send, Shift+click its tap
        point. A bubble shows the aux name and level while hovered. It keeps
        only its shown state and reports through the callbacks. */
    class AuxSendKnob : public juce::Component
    {
    public:
        using TabKeyListener = ValueLabelTabKeyListener;

        static constexpr float minDb = -100.0f;
        static constexpr float maxDb = 10.0f;

        AuxSendKnob();
        ~AuxSendKnob() override;

        /** The setters show model values and fire no callback. */
        void setLevelDb (float db);

        /** The send's on/off state; hides Component::setEnabled on purpose, the
            knob itself is never disabled. */
        void setEnabled (bool shouldBeEnabled);
        void setTapPoint (int newTapPoint);
        void setAuxName (const juce::String& name);

        float getLevelDb() const noexcept { return levelDb; }
        bool isSendEnabled() const noexcept { return enabled; }
        int getTapPoint() const noexcept { return tapPoint; }
        const juce::String& getAuxName() const noexcept { return auxName; }

        static int getKnobSize();

        /** Opens the typed entry over the knob. */
        void showTextEntry();

        juce::String getValueText() const;
        juce::String getBubbleValueText() const;
        /** What the bubble shows: the aux name and the level on two lines. */
        juce::String getBubbleText() const;

        /** Parses a typed level; text that is not a level changes nothing. */
        void setValueFromText (const juce::String& text);

        static float proportionOfLevel (float db);
        static float levelOfProportion (float proportion);
        static int frameIndexForLevel (float db);
        int getFrameIndex() const { return frameIndexForLevel (levelDb); }

        /** The whole filmstrip for the current state, through the image
            cache; painting draws only the frame shown, from FilmstripFrames. */
        juce::Image getFilmstrip() const;
        const char* getFilmstripName() const;
        /** Paints with the given filmstrip; an invalid image draws the grey outline. */
        void paintWithImage (juce::Graphics& g, const juce::Image& filmstrip);

        juce::BubbleMessageComponent* getValueBubble() const noexcept { return valueBubble.get(); }
        juce::Label* getValueLabel() const noexcept { return valueLabel.get(); }

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
        void paint (juce::Graphics& g) override;
        void resized() override {}

        std::function<void (float)> onLevelChange;
        std::function<void()> onTapPointToggled;
        std::function<void()> onEnabledToggled;
        std::function<void()> onGestureStart;
        std::function<void()> onGestureEnd;
        std::function<void()> onTab;
        std::function<void()> onShiftTab;

    private:
        void notifyLevel();
        void gestureStart();
        void gestureEnd();
        /** The component the bubble is shown in: the knob's window content, or
            null for a knob without one (the bubble then gets a window of its own). */
        juce::Component* findBubbleHost();
        void showBubble();
        void refreshBubble();
        void typedTextCommitted();
        void editorShown();
        void editorHidden();

        int frameWidth = 256;
        int frameHeight = 256;
        float levelDb = minDb;
        int tapPoint = 0;
        bool enabled = true;
        juce::String auxName;
        bool dragging = false;
        int dragStartY = 0;
        float dragStartProportion = 0.0f;
        std::unique_ptr<juce::BubbleMessageComponent> valueBubble;
        std::unique_ptr<juce::Label> valueLabel;
        std::unique_ptr<TabKeyListener> tabKeyListener;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuxSendKnob)
    };
} // namespace Okari
