/*
 * Looks up meter records inside the runtime state and hands out plain pointers to them, or null
 * when any step of the lookup fails. The manager given to initialize is the one shared link: each
 * lookup and reset goes through it, and shutdown clears it. Hardware and DAW lookups meet in
 * getIoMeter, while bus and channel lookups go through getMixer and getChannel. Nothing is cached,
 * so each call asks the manager afresh.
 */
#include "engine/MeteringAccessor.h"

#include "engine/RuntimeStateManager.h"
#include "logging/AsyncLogger.h"
#include "model/ForEachChannel.h"

#include <memory>
#include <vector>

namespace
{
    void logMetering (const std::string& message)
    {
        AsyncLogger::getInstance().log (message);
    }

    // With two meters, indices 0 and 1 reach an entry while -1 and 2 give null. An entry can
    // itself be null, so callers must check the result either way.
    MeterState* accessorMeterAt (const std::vector<std::unique_ptr<MeterState>>& meters, int index)
    {
        if (index < 0 || static_cast<std::size_t> (index) >= meters.size())
            return nullptr;

        return meters[static_cast<std::size_t> (index)].get();
    }

    void resetAll (std::vector<std::unique_ptr<MeterState>>& meters)
    {
        for (auto& meter : meters)
            if (meter != nullptr)
                meter->reset();
    }
} // namespace

MeteringAccessor::MeteringAccessor()
{
    logMetering ("MeteringAccessor: Constructor");
}

MeteringAccessor::~MeteringAccessor()
{
    logMetering ("MeteringAccessor: Destructor");

    // Skipped after an explicit shutdown, which has already cleared the flag.
    if (initialized)
        shutdown();
}

bool MeteringAccessor::initialize (RuntimeStateManager* manager)
{
    logMetering ("MeteringAccessor: Initializing...");

    // A second call keeps the first manager. Changing managers takes a shutdown first.
    if (initialized)
    {
        logMetering ("MeteringAccessor: Already initialized - rejecting double init");
        return false;
    }

    // Borrowed, not owned: shutdown only drops the pointer, so the manager must stay alive until
    // then. A null manager is accepted and makes every getter return null.
    runtimeStateManager = manager;
    initialized = true;
    logMetering ("MeteringAccessor: Initialization complete");
    return true;
}

void MeteringAccessor::shutdown()
{
    logMetering ("MeteringAccessor: Shutting down...");

    if (! initialized)
    {
        logMetering ("MeteringAccessor: Not initialized, nothing to shutdown");
        return;
    }

    runtimeStateManager = nullptr;
    initialized = false;
    logMetering ("MeteringAccessor: Shutdown complete");
}

void MeteringAccessor::resetAllMeters()
{
    // Before initialize and after shutdown this returns without logging or touching a meter.
    if (runtimeStateManager == nullptr)
        return;

    logMetering ("MeteringAccessor: Resetting all meter states");

    if (auto* state = runtimeStateManager->getRuntimeState())
    {
        resetAll (state->hardwareMeters.inputMeters);
        resetAll (state->hardwareMeters.outputMeters);
        resetAll (state->dawMeters.inputMeters);
        resetAll (state->dawMeters.outputMeters);

        for (auto& mixer : state->mixers)
        {
            if (mixer != nullptr)
            {
                mixer->busMeterLeft.reset();
                mixer->busMeterRight.reset();
            }
        }

        Okari::forEachChannel (state->mixers, [] (auto&, auto& channel)
                               {
                                   // A mono channel meters its input in inputMeter, a stereo one
                                   // in the left and right pair. Resetting all three spares a
                                   // check of the channel's type.
                                   channel.inputMeter.reset();
                                   channel.inputMeterLeft.reset();
                                   channel.inputMeterRight.reset();
                                   channel.outputMeterLeft.reset();
                                   channel.outputMeterRight.reset(); });
    }

    logMetering ("MeteringAccessor: All meter states reset complete");
}

// The member pointer picks the hardware or DAW set and output picks the list within it, so one
// body serves four getters. For example, getDawReturnMeter (2) reads dawMeters.outputMeters[2].
MeterState* MeteringAccessor::getIoMeter (IoMeterSet RuntimeState::*set, bool output, int index) const
{
    auto* state = runtimeStateManager != nullptr ? runtimeStateManager->getRuntimeState() : nullptr;

    if (state == nullptr)
        return nullptr;

    auto& meters = state->*set;
    return accessorMeterAt (output ? meters.outputMeters : meters.inputMeters, index);
}

MeterState* MeteringAccessor::getHardwareInputMeter (int index) const
{
    return getIoMeter (&RuntimeState::hardwareMeters, false, index);
}

MeterState* MeteringAccessor::getHardwareOutputMeter (int index) const
{
    return getIoMeter (&RuntimeState::hardwareMeters, true, index);
}

// Sends are kept in the DAW set's input list and returns in its output list.
MeterState* MeteringAccessor::getDawSendMeter (int index) const
{
    return getIoMeter (&RuntimeState::dawMeters, false, index);
}

MeterState* MeteringAccessor::getDawReturnMeter (int index) const
{
    return getIoMeter (&RuntimeState::dawMeters, true, index);
}

MixerRuntime* MeteringAccessor::getMixer (std::size_t mixerIndex) const
{
    return runtimeStateManager != nullptr ? runtimeStateManager->getMixerRuntime (mixerIndex) : nullptr;
}

ChannelRuntime* MeteringAccessor::getChannel (std::size_t mixerIndex, std::size_t channelIndex) const
{
    return runtimeStateManager != nullptr ? runtimeStateManager->getChannelRuntime (mixerIndex, channelIndex) : nullptr;
}

MeterState* MeteringAccessor::getMainBusMeterLeft (std::size_t mixerIndex) const
{
    auto* mixer = getMixer (mixerIndex);
    // The meter is a member of the mixer record, so its address lasts only as long as that record.
    return mixer != nullptr ? &mixer->busMeterLeft : nullptr;
}

MeterState* MeteringAccessor::getMainBusMeterRight (std::size_t mixerIndex) const
{
    auto* mixer = getMixer (mixerIndex);
    return mixer != nullptr ? &mixer->busMeterRight : nullptr;
}

MeterState* MeteringAccessor::getChannelOutputMeterLeft (std::size_t mixerIndex, std::size_t channelIndex) const
{
    auto* channel = getChannel (mixerIndex, channelIndex);
    return channel != nullptr ? &channel->outputMeterLeft : nullptr;
}

MeterState* MeteringAccessor::getChannelOutputMeterRight (std::size_t mixerIndex, std::size_t channelIndex) const
{
    auto* channel = getChannel (mixerIndex, channelIndex);
    return channel != nullptr ? &channel->outputMeterRight : nullptr;
}
