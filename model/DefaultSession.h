#pragma once

#include "model/MeterConfig.h"
#include "model/SessionConfig.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Okari
{
    /** The session the console starts with and returns to: one mixer of four
        channels fed by the first two DAW Returns and feeding the first two
        hardware outputs, eight DAW channels each way, meter and pan settings
        from the user's preferences (the preferences tree, read by its
        categories "Metering" and "Mixing"; the caller hands it in, as the
        model sits below the layer that keeps it). Never fails: missing
        preferences, or none given, fall back to the built-in values. */
    SessionConfig createDefaultSession (const juce::ValueTree& preferences = {});

    /** The meter settings of the preferences tree's category "Metering"; the
        built-in values where it is missing. */
    MeterConfig meterConfigFromPreferences (const juce::ValueTree& preferences);
} // namespace Okari
