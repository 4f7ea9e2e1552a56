#pragma once

#include <algorithm>
#include <cmath>

/**
    A linear ramp towards a target value, one step per call of getNextValue.
    Every gain, pan, balance and send level of the mixer moves through one, so
    that a change is never heard as a click. A zero-filled ramp stands at 0,
    which makes every new channel, bus and send fade in from silence.

    Audio thread only; it never allocates.
*/
struct ParameterRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int remaining = 0;

    /** Starts a ramp to newTarget lasting durationMs. A NaN or infinite target
        is ignored, and so is the target the ramp is already heading for, so a
        running ramp is not restarted by the same value every block. */
    [[gnu::always_inline]] void setTarget (float newTarget, float sampleRate, float durationMs) noexcept
    {
        // The target is always finite, so the common case of an unchanged
        // target needs one comparison; inlined, it costs the block no call.
        if (newTarget == target || ! std::isfinite (newTarget))
            return;

        startRamp (newTarget, sampleRate, durationMs);
    }

    /** The rest of setTarget, out of line so that its check inlines. */
    [[gnu::noinline]] void startRamp (float newTarget, float sampleRate, float durationMs) noexcept
    {
        target = newTarget;

        if (target == current)
        {
            step = 0.0f;
            remaining = 0;
            return;
        }

        auto const steps = sampleRate * durationMs / 1000.0f;

        // The float-to-int conversion of a NaN or huge value is undefined.
        remaining = (std::isfinite (steps) && steps >= 1.0f)
                        ? static_cast<int> (std::min (steps, 2147483520.0f))
                        : 1;
        step = (target - current) / static_cast<float> (remaining);
    }

    /** No step left: every further getNextValue returns current, so a block
        loop may use current as a constant. */
    bool isStanding() const noexcept { return remaining <= 0; }

    /** One step; the last step lands on the target exactly. */
    float getNextValue() noexcept
    {
        if (remaining <= 0)
            return current;

        current += step;

        if (--remaining == 0)
            current = target;

        return current;
    }
};
