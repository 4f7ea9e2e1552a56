#pragma once

#include "engine/AsioDrivers.h"

#include <juce_audio_devices/juce_audio_devices.h>

/**
    The "ASIO" device type: one device per driver registered under
    HKEY_LOCAL_MACHINE\SOFTWARE\ASIO. Scanning reads the registry only; a
    driver is loaded when its device is created. Inputs and outputs belong to
    the same driver, so a device has one name for both.
*/
class AsioAudioIODeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "ASIO";

    AsioAudioIODeviceType();

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    std::vector<AsioDriverInfo> drivers;
    bool scanned = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsioAudioIODeviceType)
};
