#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The console's only audio device type, "ASIO". The one place that decides
    which implementation stands behind it. */
std::unique_ptr<juce::AudioIODeviceType> createAsioDeviceType();
