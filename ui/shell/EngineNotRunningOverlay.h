#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

/** Darkens the content area with a card and an "Open audio device" button
    whenever no device is open or opening. */
class EngineNotRunningOverlay : public juce::Component,
                                private juce::Timer
{
public:
    static constexpr int checkIntervalMs = 250;

    explicit EngineNotRunningOverlay (AudioEngine& engine);
    ~EngineNotRunningOverlay() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** One visibility check, as the timer runs it. */
    void updateVisibility();

    std::function<void()> onOpenAudioDevice;

    juce::TextButton& getButton() noexcept { return button; }
    juce::Rectangle<int> getCardBounds() const noexcept { return { cardX, cardY, cardWidth, cardHeight }; }

private:
    void timerCallback() override;

    AudioEngine& engine;
    juce::TextButton button{ "Open audio device" };
    int cardX = 0, cardY = 0, cardWidth = 0, cardHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineNotRunningOverlay)
};
