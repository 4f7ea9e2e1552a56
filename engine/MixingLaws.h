#pragma once

/**
    The level arithmetic of the mixer: dB settings to linear factors, the mono
    pan law and the stereo balance law. Evaluated once per block and parameter
    on the audio thread; nothing here allocates.
*/
namespace MixingLaws
{
    /** Every gain, pan, balance and send ramp lasts this long. */
    constexpr float rampDurationMs = 20.0f;

    /** Settings at or below this level are silence (factor 0). */
    constexpr float silenceFloorDb = -100.0f;

    /** The pan law the mono path mixes with, whatever the session's setting. */
    constexpr float monoPanLawDb = -3.0f;

    /** Single-precision pi, as the pan angle is computed in floats. */
    constexpr float pi = 3.1415927f;

    struct StereoGains
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    /** 10^(dB/20), or 0 at and below the silence floor. A NaN stays NaN, which
        the ramps then ignore. */
    float decibelsToGain (float decibels) noexcept;

    /** Equal-power pan of a mono source: angle (p + 1) × π/4 with p clamped to
        -1..+1, scaled by 10^((-panLawDb × 0.5) / 20) so that a centred signal
        sits panLawDb below a hard-panned one. */
    StereoGains monoPanGains (float pan, float panLawDb) noexcept;

    /** Balance of a stereo source: turning towards one side attenuates the
        other side linearly and leaves the near side at unity. */
    StereoGains stereoBalanceGains (float pan) noexcept;
} // namespace MixingLaws
