#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Asks a plug-in to run its main input and output buses with numChannels
    channels (the canonical layout for that count). True when nothing had to
    change; false when the plug-in refused, and then it keeps its own layout.
    numChannels below 1 leaves the plug-in untouched. */
bool configurePluginChannelLayout (juce::AudioProcessor& instance, int numChannels);
