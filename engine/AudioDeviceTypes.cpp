/*
 * Hands the caller ownership of a new ASIO device type.
 */
#include "engine/AudioDeviceTypes.h"

#include "engine/AsioAudioIODeviceType.h"

std::unique_ptr<juce::AudioIODeviceType> createAsioDeviceType()
{
    return std::make_unique<AsioAudioIODeviceType>();
}
