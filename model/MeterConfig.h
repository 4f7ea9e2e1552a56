#pragma once

#include <cstdint>

namespace Okari
{
    /** The session's meter ballistics and scale. */
    struct MeterConfig
    {
        enum MeterType : std::int32_t
        {
            PeakOnly = 0,
            RmsOnly = 1,
            PeakAndRms = 2
        };

        std::int32_t type = PeakAndRms;
        float peakHoldTimeMs = 1500.0f;
        float peakDecayRate = 20.0f; // dB per second
        float rmsWindowMs = 300.0f;
        float meterMinDb = -60.0f;
        float meterMaxDb = 10.0f;
    };
} // namespace Okari
