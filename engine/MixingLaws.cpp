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
        auto const compensation = decibelsToGain (-panLawDb * 0.5f);
        return { std::cos (theta) * compensation, std::sin (theta) * compensation };
    }

    StereoGains stereoBalanceGains (float pan) noexcept
    {
        auto const p = std::clamp (pan, -1.0f, 1.0f);

        if (p < 0.0f)
            return { 1.0f, 1.0f + p };

        return { 1.0f - p, 1.0f };
    }
} // namespace MixingLaws
