#pragma once

/** The meter ballistics of the running session, copied from the session's
    meter configuration with every snapshot. */
struct MeteringSettings
{
    static constexpr int peakOnly = 0;
    static constexpr int rmsOnly = 1;
    static constexpr int peakAndRms = 2;

    int meterType = peakAndRms;
    float peakHoldTimeMs = 1500.0f;
    float peakDecayRate = 20.0f; // dB per second
    float rmsWindowMs = 300.0f;
    float meterRangeMin = -60.0f; // the range is for the views only
    float meterRangeMax = 10.0f;
};
