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

    /** The default pan law: equal power. Its compensation (+1.5 dB) holds
        under every law, so a hard-panned mono channel has one level. */
    constexpr float monoPanLawDb = -3.0f;

    /** The strongest law a mono channel mixes with: equal amplitude. A
        session's law beyond either end acts as that end. */
    constexpr float strongestMonoPanLawDb = -6.0f;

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

    /** Pan of a mono source: angle θ = (p + 1) × π/4 with p clamped to -1..+1,
        sides (cos θ)^e and (sin θ)^e with e = panLawDb / -3 (the law clamped to
        -6..-3 dB), both scaled by 10^(1.5 / 20). A centred signal sits
        panLawDb below a hard-panned one; -3 dB gives exactly the equal-power
        gains stored sessions were mixed with. */
    StereoGains monoPanGains (float pan, float panLawDb) noexcept;

    /** Balance of a stereo source: turning towards one side attenuates the
        other side linearly and leaves the near side at unity. */
    StereoGains stereoBalanceGains (float pan) noexcept;
} // namespace MixingLaws
