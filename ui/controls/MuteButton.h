#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The single mute button of aux strips and the main bus strip. It does not
    toggle itself: the owner decides and calls setMuted. */
class MuteButton : public juce::Component
{
public:
    MuteButton();

    /** Shows a model state; fires no callback. */
    void setMuted (bool shouldBeMuted);
    bool isMuted() const noexcept { return muted; }

    int getCellIndex() const;

    /** Paints with the given image; an invalid image draws the plain "MUTE" button. */
    void paintWithImage (juce::Graphics& g, const juce::Image& image);

    /** "mute_128_2x.png", loaded once for the program's life. */
    static juce::Image getImage();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void()> onClick;
    std::function<void()> onCtrlClick;

private:
    bool muted = false;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuteButton)
};
