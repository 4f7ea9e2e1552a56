#pragma once

#include "model/HardwareConfig.h"
#include "model/IPCConfig.h"
#include "model/MeterConfig.h"
#include "model/MixerConfig.h"
#include "model/RoutingConfig.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Okari
{
    /** One session. A copy shares the mixers (and everything below them) with
        the original but has its own routes: the engine mixes from such a copy
        while the application edits the mixers through its own session. */
    struct SessionConfig
    {
        SessionConfig() = default;
        SessionConfig (const SessionConfig& other) = default;
        SessionConfig (SessionConfig&& other) noexcept;
        SessionConfig& operator= (const SessionConfig& other) = default;
        SessionConfig& operator= (SessionConfig&& other) noexcept;
        ~SessionConfig() = default;

        std::string sessionName;
        std::string filePath; // where the session was loaded from; never saved
        std::int32_t version = 1;
        MeterConfig meterConfig;
        float panLaw = -3.0f; // dB at the centre
        HardwareConfig hwConfig;
        IPCConfig ipcConfig;
        std::vector<std::shared_ptr<MixerConfig>> mixers;
        RoutingConfig routing;
        std::size_t activeMixerIndex = 0;
    };
} // namespace Okari
