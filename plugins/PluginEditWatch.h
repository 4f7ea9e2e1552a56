#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/**
    Tells a change the user makes in a plug-in's editor from everything else
    that moves the plug-in's parameters. An editor brackets what it changes
    in a gesture of that parameter (a VST3 editor's beginEdit and endEdit);
    a state load, a device's prepare or release, the block that hands
    pending edits over and the values a plug-in reports of its own while it
    plays (a meter) come without one. A parameter that changes inside its
    own gesture is an edit.

    The listener calls may come on any thread, the audio thread included,
    and do nothing but atomic loads and stores; the owner takes the edit on
    the message thread. Made and deleted on the message thread while the
    processor lives.
*/
class PluginEditWatch : private juce::AudioProcessorListener
{
public:
    explicit PluginEditWatch (juce::AudioProcessor& processorToWatch);
    ~PluginEditWatch() override;

    /** True when the user changed a parameter since the last call. */
    bool takeEdit() noexcept { return edited.exchange (false); }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    /** The gesture flag of a parameter; none for an index the plug-in did
        not list when the watch began. */
    std::atomic<bool>* gestureOf (int parameterIndex) const noexcept;

    juce::AudioProcessor& processor;
    const int numParameters;
    const std::unique_ptr<std::atomic<bool>[]> inGesture;
    std::atomic<bool> edited{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditWatch)
};
