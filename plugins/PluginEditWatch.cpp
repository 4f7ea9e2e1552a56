#include "plugins/PluginEditWatch.h"

namespace
{
    bool isMeter (const juce::AudioProcessorParameter& parameter)
    {
        // The meter categories share their upper half.
        return ((static_cast<unsigned int> (parameter.getCategory()) & 0xffff0000u) >> 16) == 2;
    }
} // namespace

std::shared_ptr<PluginEditWatch> PluginEditWatch::attachTo (juce::AudioProcessor& processor)
{
    std::shared_ptr<PluginEditWatch> watch (new PluginEditWatch (processor));

    for (auto* parameter : processor.getParameters())
        parameter->addListener (watch.get());

    return watch;
}

PluginEditWatch::PluginEditWatch (juce::AudioProcessor& processor)
    : numParameters (processor.getParameters().size())
    , parameters (std::make_unique<Parameter[]> ((size_t)numParameters))
{
    for (int i = 0; i < numParameters; ++i)
    {
        auto const& parameter = *processor.getParameters()[i];
        parameters[(size_t)i].value.store (parameter.getValue(), std::memory_order_relaxed);
        parameters[(size_t)i].userSets = parameter.isAutomatable() && ! isMeter (parameter);
    }
}

PluginEditWatch::Parameter* PluginEditWatch::parameterAt (int parameterIndex) const noexcept
{
    return parameterIndex >= 0 && parameterIndex < numParameters ? &parameters[(size_t)parameterIndex] : nullptr;
}

bool PluginEditWatch::isProgramChangeOnThisThread() const noexcept
{
    return programThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

void PluginEditWatch::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (auto* parameter = parameterAt (parameterIndex))
        parameter->inGesture.store (gestureIsStarting, std::memory_order_relaxed);
}

void PluginEditWatch::parameterValueChanged (int parameterIndex, float newValue)
{
    auto* parameter = parameterAt (parameterIndex);

    if (parameter == nullptr)
        return;

    // Kept current also for the program's own changes, so a plug-in that
    // later reports the same values again (a host resync) moves nothing.
    auto const previous = parameter->value.exchange (newValue, std::memory_order_relaxed);

    if (previous == newValue || isProgramChangeOnThisThread())
        return;

    if (parameter->userSets || parameter->inGesture.load (std::memory_order_relaxed))
        edited.store (true, std::memory_order_relaxed);
}

//==============================================================================
PluginEditWatch::ProgramChange::ProgramChange (PluginEditWatch* watch) noexcept
{
    if (watch == nullptr)
        return;

    // Taken only when no scope is open: an outer scope of this thread keeps
    // it, and one of another thread is left alone.
    juce::Thread::ThreadID none = nullptr;

    if (watch->programThread.compare_exchange_strong (none, juce::Thread::getCurrentThreadId(), std::memory_order_relaxed))
        owner = watch;
}

PluginEditWatch::ProgramChange::~ProgramChange()
{
    if (owner != nullptr)
        owner->programThread.store (nullptr, std::memory_order_relaxed);
}
