#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace Okari
{
    /** How much a notification matters; values outside the four are kept as
        they are and shown like Info. */
    enum NotificationLevel : int
    {
        Info = 0,
        Success = 1,
        Warning = 2,
        Error = 3
    };

    /** One notification as the service stamped it. */
    struct Notification
    {
        std::int32_t id = 0;
        NotificationLevel level = Info;
        juce::String title;
        juce::String message;
        std::int64_t timestampMs = 0;
        juce::String actionLabel;
        std::function<void()> action;
        bool showToast = false;
    };
} // namespace Okari
