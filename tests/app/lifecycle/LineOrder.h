#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace OkariTest
{
    /** Whether every line of wanted appears in lines in this order. */
    inline ::testing::AssertionResult inOrder (const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
    {
        auto at = lines.begin();

        for (auto const& line : wanted)
        {
            at = std::find (at, lines.end(), line);

            if (at == lines.end())
                return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\"";

            ++at;
        }

        return ::testing::AssertionSuccess();
    }
} // namespace OkariTest
