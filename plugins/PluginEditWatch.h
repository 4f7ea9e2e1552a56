#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/**
    Tells a change the user makes to a hosted plug-in, however its editor
    makes it (a drag inside a gesture; a wheel step, a typed value, arrow keys
    or a preset menu without one), from the changes the program makes itself.

    One watch per plug-in instance: attached once to each of its parameters
    when the console takes the instance in, never removed while it lives,
    and destroyed only after it. A plug-in reports on whatever thread it
    likes, so what it may call must not change while it runs; editor windows
    only read the watch. Nothing here touches the plug-in after the watch is
    attached. It listens to the parameters, not the processor: the host
    holds each parameter's own lock while it tells that parameter's
    listeners anyway, where every processor listener costs a lock of its own
    in some of the processor's notices.

    A change counts as the user's when the value really moves, no
    ProgramChange of the watch is open on the reporting thread (a state load,
    a device's prepare or release, the capture's hand-over), and the
    parameter is one the user sets: one a host may automate, or any other
    inside its own gesture. A plug-in's read-only outputs (meters, gain
    reduction), which are not automatable and come without a gesture, mark
    nothing. Where the two cannot be told apart (a plug-in that moves an
    automatable parameter of its own accord) a spurious mark is better than
    a lost edit.

    The listener calls may come on any thread, the audio thread included,
    and do only atomic loads, stores and exchanges, and read the calling
    thread's id; the owner takes the edit on the message thread.
*/
class PluginEditWatch : private juce::AudioProcessorParameter::Listener
{
public:
    /** Message thread: watches the processor from now on. The caller keeps
        the watch until after the processor is destroyed. */
    static std::shared_ptr<PluginEditWatch> attachTo (juce::AudioProcessor& processor);

    ~PluginEditWatch() override = default;

    /** True when the user changed the plug-in since the last call. */
    bool takeEdit() noexcept { return edited.exchange (false); }

    /**
        While one lives, what the plug-in reports on the thread that made it
        is the program's doing, not the user's: made around a state load, a
        prepare or release, or a block the program runs itself. Nested
        scopes on one thread are fine; a second thread's scope while another
        is open is not recorded (its reports may then mark spuriously).
    */
    class ProgramChange
    {
    public:
        explicit ProgramChange (PluginEditWatch* watch) noexcept;
        ~ProgramChange();

    private:
        PluginEditWatch* owner = nullptr;

        ProgramChange (const ProgramChange&) = delete;
        ProgramChange& operator= (const ProgramChange&) = delete;
    };

private:
    struct Parameter
    {
        std::atomic<float> value{ 0.0f };
        std::atomic<bool> inGesture{ false };
        bool userSets = false;
    };

    explicit PluginEditWatch (juce::AudioProcessor& processor);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** None for an index the plug-in did not list when the watch began. */
    Parameter* parameterAt (int parameterIndex) const noexcept;
    bool isProgramChangeOnThisThread() const noexcept;

    const int numParameters;
    const std::unique_ptr<Parameter[]> parameters;
    std::atomic<bool> edited{ false };
    // The thread inside a ProgramChange, or none.
    std::atomic<juce::Thread::ThreadID> programThread{ nullptr };

    static_assert (std::atomic<float>::is_always_lock_free);
    static_assert (std::atomic<juce::Thread::ThreadID>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditWatch)
};
