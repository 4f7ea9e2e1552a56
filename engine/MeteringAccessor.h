#pragma once

#include "model/MeterState.h"

#include <juce_core/juce_core.h>

#include <cstddef>

class RuntimeStateManager;
struct ChannelRuntime;
struct IoMeterSet;
struct MixerRuntime;
struct RuntimeState;

/**
    Hands the views the meter records of the runtime state (hardware, DAW,
    main-bus and channel-output levels) and resets all of them. Message thread
    only. A pointer stays valid until the record holding the meter is replaced
    or resized by a rebuild; the views then bind again.
*/
class MeteringAccessor
{
public:
    MeteringAccessor();
    ~MeteringAccessor();

    bool initialize (RuntimeStateManager* runtimeStateManager);
    void shutdown();

    void resetAllMeters();

    MeterState* getHardwareInputMeter (int index) const;
    MeterState* getHardwareOutputMeter (int index) const;
    MeterState* getDawSendMeter (int index) const;
    MeterState* getDawReturnMeter (int index) const;
    MeterState* getMainBusMeterLeft (std::size_t mixerIndex) const;
    MeterState* getMainBusMeterRight (std::size_t mixerIndex) const;
    MeterState* getChannelOutputMeterLeft (std::size_t mixerIndex, std::size_t channelIndex) const;
    MeterState* getChannelOutputMeterRight (std::size_t mixerIndex, std::size_t channelIndex) const;

private:
    MeterState* getIoMeter (IoMeterSet RuntimeState::*set, bool output, int index) const;
    MixerRuntime* getMixer (std::size_t mixerIndex) const;
    ChannelRuntime* getChannel (std::size_t mixerIndex, std::size_t channelIndex) const;

    bool initialized = false;
    RuntimeStateManager* runtimeStateManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeteringAccessor)
};
