/*
 * Presents the registered ASIO drivers to JUCE as devices selected by name. A scan stores the
 * driver list; name lookups, the default index and device creation all read that copy, so drivers
 * registered later appear only after another scan.
 */
#include "engine/AsioAudioIODeviceType.h"

#include "engine/AsioAudioIODevice.h"

AsioAudioIODeviceType::AsioAudioIODeviceType()
    : juce::AudioIODeviceType (typeName)
{
}

void AsioAudioIODeviceType::scanForDevices()
{
    scanned = true;
    drivers = listAsioDrivers();
}

juce::StringArray AsioAudioIODeviceType::getDeviceNames (bool) const
{
    jassert (scanned); // scanForDevices() first

    juce::StringArray names;

    for (const auto& driver : drivers)
        names.add (juce::String (driver.name));

    return names;
}

int AsioAudioIODeviceType::getDefaultDeviceIndex (bool) const
{
    return drivers.empty() ? -1 : 0;
}

int AsioAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // The index counts within the last scan's list; a null device or a name not in that list gives
    // -1.
    return device == nullptr ? -1 : getDeviceNames (asInput).indexOf (device->getName());
}

bool AsioAudioIODeviceType::hasSeparateInputsAndOutputs() const
{
    return false;
}

juce::AudioIODevice* AsioAudioIODeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // One driver serves both directions; two different names cannot be one device.
    if (outputDeviceName.isNotEmpty() && inputDeviceName.isNotEmpty() && outputDeviceName != inputDeviceName)
        return nullptr;

    const auto name = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

    // Unlike the name list, which asserts a prior scan, creation runs the first scan itself.
    if (! scanned)
        scanForDevices();

    for (const auto& driver : drivers)
        if (juce::String (driver.name) == name)
            return new AsioAudioIODevice (name, driver.classId);

    return nullptr;
}
