#include "model/SessionConfig.h"

#include <utility>

namespace Okari
{
    namespace
    {
        // Moved-from containers are only "valid but unspecified"; the loader's
        // callers keep using a moved-from session, so leave it plainly empty.
        template <typename Container>
        Container takeAndEmpty (Container& source)
        {
            Container taken (std::move (source));
            source.clear();
            return taken;
        }

        HardwareConfig takeHardware (HardwareConfig& source)
        {
            HardwareConfig taken;
            taken.deviceName = takeAndEmpty (source.deviceName);
            taken.sampleRate = source.sampleRate;
            taken.bufferSize = source.bufferSize;
            taken.numInputChannels = source.numInputChannels;
            taken.numOutputChannels = source.numOutputChannels;
            taken.inputChannelNames = takeAndEmpty (source.inputChannelNames);
            taken.outputChannelNames = takeAndEmpty (source.outputChannelNames);
            taken.inputChannelColours = takeAndEmpty (source.inputChannelColours);
            taken.outputChannelColours = takeAndEmpty (source.outputChannelColours);
            return taken;
        }
    } // namespace

    SessionConfig::SessionConfig (SessionConfig&& other) noexcept
    {
        *this = std::move (other);
    }

    SessionConfig& SessionConfig::operator= (SessionConfig&& other) noexcept
    {
        if (this == &other)
            return *this;

        sessionName = takeAndEmpty (other.sessionName);
        filePath = takeAndEmpty (other.filePath);
        version = other.version;
        meterConfig = other.meterConfig;
        panLaw = other.panLaw;
        hwConfig = takeHardware (other.hwConfig);
        ipcConfig.inputs = takeAndEmpty (other.ipcConfig.inputs);
        ipcConfig.outputs = takeAndEmpty (other.ipcConfig.outputs);
        mixers = takeAndEmpty (other.mixers);
        routing.connections = takeAndEmpty (other.routing.connections);
        activeMixerIndex = other.activeMixerIndex;
        return *this;
    }
} // namespace Okari
