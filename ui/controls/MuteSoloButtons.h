#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The mute and solo pair of a channel strip: mute on the left half, solo on
    the right, both cut from one image. A press toggles the shown state and
    reports the new one. */
class MuteSoloButtons : public juce::Component
{
public:
    MuteSoloButtons();

    /** Show model states; fire no callback. */
    void setMuted (bool shouldBeMuted);
    void setSoloed (bool shouldBeSoloed);
    bool isMuted() const noexcept { return muted; }
    bool isSoloed() const noexcept { return soloed; }

    juce::Rectangle<int> getMuteBounds() const;
    juce::Rectangle<int> getSoloBounds() const;
    int getMuteCellIndex() const;
    int getSoloCellIndex() const;

    /** Paints with the given image; an invalid image fills the component grey. */
    void paintWithImage (juce::Graphics& g, const juce::Image& image);

    /** "mute_solo_128_2x.png", loaded once for the program's life. */
    static juce::Image getImage();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (bool)> onMuteChange;
    std::function<void (bool)> onSoloChange;
    std::function<void()> onMuteCtrlClick;
    std::function<void()> onSoloCtrlClick;

private:
    juce::Rectangle<int> getButtonBounds (int sourceLeft, int sourceRight) const;

    bool muted = false;
    bool soloed = false;
    bool mutePressed = false;
    bool soloPressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuteSoloButtons)
};
