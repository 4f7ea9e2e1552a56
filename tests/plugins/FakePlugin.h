/*
 * Stands in for a hosted plug-in in tests, so that a processor's handling of it can be read off
 * from counters and from plain arithmetic on the samples. Each instance counts its own prepares,
 * releases and blocks, while lifetime events go to static counters that outlive the instance and
 * carry over from one test to the next. Editor options take effect when an editor is created, so a
 * test sets them first. A test that names a forbidden thread has to clear it again afterwards.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace OkariTest
{
    /** Counts what happens to fake plug-in instances, process-wide. */
    struct FakePluginCounters
    {
        // Raised in the constructor and lowered in the destructor, so it returns to 0 once a test
        // has let go of its instances.
        static inline std::atomic<int> alive{ 0 };
        static inline std::atomic<int> destroyedOnForbiddenThread{ 0 };
        static inline std::atomic<int> usedAfterDestruction{ 0 };
        // Destroyed while an editor of it was still alive.
        static inline std::atomic<int> destroyedWithEditor{ 0 };
        // Destroying an instance on this thread (the simulated audio thread) is counted as a fault.
        static inline std::atomic<std::thread::id> forbiddenThread{};
    };

    /** A parameter a host may automate, as a hosted plug-in's is; its value
        may be set from any thread. */
    class FakeParameter : public juce::AudioPluginInstance::HostedParameter
    {
    public:
        FakeParameter (const juce::String& parameterId, float defaultValue)
            : id (parameterId)
            , initial (defaultValue)
            , value (defaultValue)
        {
        }

        float getValue() const override { return value.load(); }
        void setValue (float newValue) override { value.store (newValue); }
        float getDefaultValue() const override { return initial; }
        // Cuts the id to the length the host asks for; the full id comes from getParameterID.
        juce::String getName (int maximumLength) const override { return id.substring (0, maximumLength); }
        juce::String getLabel() const override { return {}; }
        float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
        juce::String getParameterID() const override { return id; }

    private:
        const juce::String id;
        const float initial;
        std::atomic<float> value;
    };

    /**
        An AudioPluginInstance that multiplies by a fixed gain, with
        configurable channel counts and latency. It counts its calls, so the
        tests see whether and how the processor ran it.
    */
    class FakePlugin : public juce::AudioPluginInstance
    {
    public:
        // The same channel count goes to the input and the output bus: 1 gives mono in and out, 2
        // gives stereo.
        explicit FakePlugin (float gainToApply = 0.5f, int channels = 2, int latencySamples = 0)
            : juce::AudioPluginInstance (BusesProperties()
                                             .withInput ("In", juce::AudioChannelSet::canonicalChannelSet (channels), true)
                                             .withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (channels), true))
            , gain (gainToApply)
            , latencyToReport (latencySamples)
        {
            ++FakePluginCounters::alive;
            // Reported here already, so the latency can be read before the first prepareToPlay.
            setLatencySamples (latencySamples);
        }

        ~FakePlugin() override
        {
            // Cleared first, so that a block arriving from here on no longer matches aliveMagic
            // and is counted.
            magic = 0;
            --FakePluginCounters::alive;

            // The base class is still whole at this point, so it can still tell whether an editor
            // is open.
            if (getActiveEditor() != nullptr)
                ++FakePluginCounters::destroyedWithEditor;

            // A default-constructed thread id equals that of no running thread, so nothing is
            // counted until a test stores one.
            if (std::this_thread::get_id() == FakePluginCounters::forbiddenThread.load())
                ++FakePluginCounters::destroyedOnForbiddenThread;
        }

        void fillInPluginDescription (juce::PluginDescription& d) const override
        {
            d.name = "Fake";
            d.pluginFormatName = "Fake";
        }

        const juce::String getName() const override { return "Fake"; }

        void prepareToPlay (double, int block) override
        {
            ++prepareCalls;
            preparedBlock = block;
            setLatencySamples (latencyToReport);
        }

        void releaseResources() override { ++releaseCalls; }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            if (magic != aliveMagic)
                ++FakePluginCounters::usedAfterDestruction;

            // Relaxed order is enough for a bare count; it orders no other data between the
            // threads.
            processCalls.fetch_add (1, std::memory_order_relaxed);
            lastChannels.store (buffer.getNumChannels(), std::memory_order_relaxed);
            // Scales every channel of the buffer it is given, whatever the bus layout: 1.0 through
            // two fakes of gain 0.5 comes out as 0.25.
            buffer.applyGain (gain);
        }

        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        /** Off by default: W1-era tests expect an instance without an editor. */
        struct EditorOptions
        {
            bool enabled = false;
            int width = 300;
            int height = 200;
            bool resizable = false;
            bool useConstrainer = false;
            int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        };

        juce::AudioProcessorEditor* createEditor() override
        {
            if (! editorOptions.enabled)
                return nullptr;

            ++editorsCreated;
            // The caller owns the returned editor.
            auto* editor = new juce::GenericAudioProcessorEditor (*this);
            editor->setResizable (editorOptions.resizable, false);
            editor->setSize (editorOptions.width, editorOptions.height);

            if (editorOptions.useConstrainer)
            {
                // Limits as given, zeros included: the host derives what is missing.
                editorConstrainer.setMinimumWidth (editorOptions.minWidth);
                editorConstrainer.setMinimumHeight (editorOptions.minHeight);
                editorConstrainer.setMaximumWidth (editorOptions.maxWidth);
                editorConstrainer.setMaximumHeight (editorOptions.maxHeight);
                // The editor keeps a pointer to this member, so the plug-in must outlive its
                // editor; destroyedWithEditor counts the cases where it did not.
                editor->setConstrainer (&editorConstrainer);
            }

            return editor;
        }

        bool hasEditor() const override { return editorOptions.enabled; }

        /** Adds a parameter the host may automate (a fake has none unless asked). */
        FakeParameter& addFakeParameter (const juce::String& parameterId, float defaultValue)
        {
            auto parameter = std::make_unique<FakeParameter> (parameterId, defaultValue);
            // Taken before the move: the parameter stays at its heap address when ownership passes
            // to the processor, so the reference holds for as long as the plug-in lives.
            auto& added = *parameter;
            addHostedParameter (std::move (parameter));
            return added;
        }

        EditorOptions editorOptions;
        juce::ComponentBoundsConstrainer editorConstrainer;
        int editorsCreated = 0;
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        // Four bytes without a terminator, which makes a captured state non-empty;
        // setStateInformation ignores whatever is restored.
        void getStateInformation (juce::MemoryBlock& dest) override { dest.append ("fake", 4); }
        void setStateInformation (const void*, int) override {}

        const float gain;
        const int latencyToReport;
        // Atomic because a test may read it while the audio thread is running blocks; the plain
        // counts below have no such protection.
        std::atomic<int> processCalls{ 0 };
        std::atomic<int> lastChannels{ 0 };
        int prepareCalls = 0;
        int releaseCalls = 0;
        int preparedBlock = 0;

    private:
        static constexpr std::uint32_t aliveMagic = 0x600dcafe;
        // Volatile, so the compiler must carry out the destructor's write even though the object's
        // lifetime is ending.
        volatile std::uint32_t magic = aliveMagic;
    };
} // namespace OkariTest
