#pragma once

#include "ui/shell/Notification.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <vector>

namespace Okari
{
    /**
        The program-wide notification service: anything may post from any
        thread; the last 200 notifications of the run stay in memory, and the
        listeners (toasts, the log) hear of changes on the message thread only.
    */
    class NotificationManager
    {
    public:
        static constexpr std::size_t maxHistory = 200;

        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void notificationPosted (const Notification&) {}
            virtual void notificationsChanged() {}
        };

        static NotificationManager& getInstance();

        /** Tests build instances of their own; the program uses getInstance. */
        NotificationManager();
        ~NotificationManager();

        /** Any thread. Off the message thread the listeners hear of it later,
            in queue order; without a message loop they never do. */
        void post (NotificationLevel level, const juce::String& title, const juce::String& message,
                   const juce::String& actionLabel = {}, std::function<void()> action = {}, bool showToast = false);

        // Message thread only.
        void dismiss (std::int32_t id);
        void clearAll();
        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        // Any thread.
        int getCount() const;
        std::vector<Notification> getHistory() const;

    private:
        class PostedMessage;

        void announce (const Notification& notification);
        void announceChange();

        mutable std::mutex mutex;
        std::vector<Notification> history;
        std::int32_t nextId = 1;
        juce::ListenerList<Listener> listeners;

        // Lets a message still queued for a destroyed instance drop itself.
        std::shared_ptr<bool> alive;

        JUCE_DECLARE_NON_COPYABLE (NotificationManager)
    };
} // namespace Okari
