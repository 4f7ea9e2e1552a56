#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

class AudioEngine;

/**
    The 24-pixel strip at the bottom of the main window: device state and
    name, CPU, sample rate, buffer, DAW connection, a message, dropouts, the
    time since start and the size of the notification log, refreshed twice a
    second.
*/
class StatusBar : public juce::Component,
                  private juce::Timer
{
public:
    /** Milliseconds on a clock that never goes back. */
    using Clock = std::function<std::int64_t()>;

    static constexpr int refreshIntervalMs = 500;

    explicit StatusBar (AudioEngine& engine, Clock monotonicClockMs = {});
    ~StatusBar() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows a non-empty text in the message field; an empty one hides it. */
    void setStatusMessage (const juce::String& message);

    /** One refresh, as the timer runs it. */
    void refresh() { timerCallback(); }

    std::function<void()> onLogClicked;

    juce::Label& getStateDot() noexcept { return stateDot; }
    juce::Label& getDeviceField() noexcept { return device; }
    juce::Label& getCpuField() noexcept { return cpu; }
    juce::Label& getSampleRateField() noexcept { return sampleRate; }
    juce::Label& getBufferField() noexcept { return buffer; }
    juce::Label& getDawField() noexcept { return daw; }
    juce::Label& getMessageField() noexcept { return message; }
    juce::Label& getXrunField() noexcept { return xruns; }
    juce::Label& getLogField() noexcept { return log; }
    juce::Label& getUptimeField() noexcept { return uptime; }

    static juce::String formatSampleRate (double rate);
    static juce::String formatBufferSize (int samples);
    static juce::String formatUptime (std::int64_t elapsedMs);

private:
    void timerCallback() override;
    /** A fixed field colour, or where it would not read on the bar, one that does (Okari::readableTextColour). */
    juce::Colour readable (juce::Colour fixed);
    void refreshXruns();

    AudioEngine& engine;
    std::uint64_t engineDropouts = 0; // the engine's count already added to the counter
    Clock clock;

    juce::Label stateDot, device, cpu, sampleRate, buffer, daw, message, xruns, log, uptime;

    std::int32_t lastXrunCount = 0;
    std::int64_t uptimeStartMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
