#include "plugins/PluginEditWatch.h"

PluginEditWatch::PluginEditWatch (juce::AudioProcessor& processorToWatch)
    : processor (processorToWatch)
    , numParameters (processorToWatch.getParameters().size())
    , inGesture (std::make_unique<std::atomic<bool>[]> ((size_t)numParameters))
{
    processor.addListener (this);
}

PluginEditWatch::~PluginEditWatch()
{
    processor.removeListener (this);
}

std::atomic<bool>* PluginEditWatch::gestureOf (int parameterIndex) const noexcept
{
    return parameterIndex >= 0 && parameterIndex < numParameters ? &inGesture[(size_t)parameterIndex] : nullptr;
}

void PluginEditWatch::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (auto* gesture = gestureOf (parameterIndex))
        gesture->store (true, std::memory_order_relaxed);
}

void PluginEditWatch::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (auto* gesture = gestureOf (parameterIndex))
        gesture->store (false, std::memory_order_relaxed);
}

void PluginEditWatch::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    // A value the plug-in reports of its own, or one the host loads into
    // it, comes outside a gesture of that parameter.
    if (auto const* gesture = gestureOf (parameterIndex); gesture != nullptr && gesture->load (std::memory_order_relaxed))
        edited.store (true, std::memory_order_relaxed);
}
