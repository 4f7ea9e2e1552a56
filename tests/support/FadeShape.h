#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace OkariTest
{
    /** Checks a captured output that stood at level until a session switch:
        from the first frame one ramp step below level it falls along one ramp
        to exact silence, stays exactly silent, then rises to level again in
        one ramp with no frame moving by more than riseSteps ramp steps, and
        stays there for a while. */
    inline ::testing::AssertionResult fadesOutThenIn (const std::vector<float>& v, float level, float riseSteps)
    {
        constexpr long rampFrames = 960; // 20 ms at 48 kHz
        auto const step = level / (float)rampFrames;
        auto const n = (long)v.size();
        long fall = -1;

        for (long i = 1; i < n && fall < 0; ++i)
            if (v[(std::size_t)i - 1] == level && v[(std::size_t)i] < level && level - v[(std::size_t)i] < 1.01f * step)
                fall = i;

        if (fall < 0)
            return ::testing::AssertionFailure() << "the output never starts a fall along the ramp";

        auto at = [&] (long i)
        { return i < n ? v[(std::size_t)i] : -1.0f; };

        for (long i = fall; i < fall + rampFrames; ++i)
            if (auto const move = at (i - 1) - at (i); ! (move > 0.5f * step && move < 1.01f * step))
                return ::testing::AssertionFailure() << "frame " << i - fall << " of the fall moves by " << move;

        if (! (at (fall + rampFrames - 1) == 0.0f))
            return ::testing::AssertionFailure() << "the fall ends on " << at (fall + rampFrames - 1);

        auto rise = fall + rampFrames;

        for (; rise < n && v[(std::size_t)rise] == 0.0f; ++rise)
            if (std::signbit (v[(std::size_t)rise]))
                return ::testing::AssertionFailure() << "-0 at " << rise;

        if (rise == n)
            return ::testing::AssertionFailure() << "the output never comes back";

        for (long i = rise; i < rise + rampFrames; ++i)
            if (auto const move = at (i) - at (i - 1); ! (move > 0.0f && move < riseSteps * 1.01f * step))
                return ::testing::AssertionFailure() << "frame " << i - rise << " of the rise moves by " << move;

        for (long i = rise + rampFrames - 1; i < rise + 4 * rampFrames; ++i)
            if (at (i) != level)
                return ::testing::AssertionFailure() << "frame " << i - rise << " after the rise is " << at (i);

        return ::testing::AssertionSuccess() << "silent for " << rise - fall - rampFrames << " frames";
    }
} // namespace OkariTest
