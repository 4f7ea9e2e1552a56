#include "engine/MixingLaws.h"

#include <algorithm>
#include <cmath>

namespace MixingLaws
{
    float decibelsToGain (float decibels) noexcept
    {
        return decibels <= silenceFloorDb ? 0.0f : std::pow (10.0f, decibels / 20.0f);
    }

    StereoGains monoPanGains (float pan, float panLawDb) noexcept
    {
        auto const p = std::clamp (pan, -1.0f, 1.0f);
        auto const theta = (p + 1.0f) * 0.25f * pi;
        auto const compensation = decibelsToGain (-monoPanLawDb * 0.5f);
        auto const law = std::clamp (panLawDb, strongestMonoPanLawDb, monoPanLawDb);

        // Equal power keeps its expression, so its gains stay bit for bit.
        if (law == monoPanLawDb)
            return { std::cos (theta) * compensation, std::sin (theta) * compensation };

        // cos θ dips just below 0 at p = +1 (single-precision π), and a
        // fractional power of a negative number is NaN.
        auto const exponent = law / monoPanLawDb;
        return { std::pow (std::max (std::cos (theta), 0.0f), exponent) * compensation,
                 std::pow (std::max (std::sin (theta), 0.0f), exponent) * compensation };
    }

    StereoGains stereoBalanceGains (float pan) noexcept
    {
        auto const p = std::clamp (pan, -1.0f, 1.0f);

        if (p < 0.0f)
            return { 1.0f, 1.0f + p };

        return { 1.0f - p, 1.0f };
    }
} // namespace MixingLaws
