/*
 * Stores notifications in a mutex-guarded history and tells listeners about them on the message
 * thread. A post records first, then announces directly if it is already on that thread, or queues
 * a PostedMessage that announces later. Dismissing and clearing edit the history and announce a
 * change. The mutex covers the history and the id counter, not the listener list, which is why
 * listener calls stay on one thread.
 */
#include "ui/shell/NotificationManager.h"

#include <algorithm>

namespace Okari
{
    /** Carries a copy of a record posted off the message thread to the listeners. */
    class NotificationManager::PostedMessage : public juce::MessageManager::MessageBase
    {
    public:
        PostedMessage (NotificationManager& owner, Notification record)
            : manager (owner)
            , alive (owner.alive)
            , notification (std::move (record))
        {
        }

        void messageCallback() override
        {
            // The message shares ownership of the flag, so the flag can be read even after the
            // manager is gone, before the reference is used.
            if (*alive)
                manager.announce (notification);
        }

    private:
        NotificationManager& manager;
        std::shared_ptr<bool> alive;
        Notification notification;
    };

    NotificationManager::NotificationManager()
        : alive (std::make_shared<bool> (true))
    {
    }

    NotificationManager::~NotificationManager()
    {
        *alive = false;
    }

    NotificationManager& NotificationManager::getInstance()
    {
        static NotificationManager instance;
        return instance;
    }

    void NotificationManager::post (NotificationLevel level, const juce::String& title, const juce::String& message,
                                    const juce::String& actionLabel, std::function<void()> action, bool showToast)
    {
        Notification record;

        {
            std::lock_guard<std::mutex> lock (mutex);
            // Numbering under the same lock as the insertion keeps ids rising in history order.
            record.id = nextId++;
            record.level = level;
            record.title = title;
            record.message = message;
            record.timestampMs = juce::Time::currentTimeMillis();
            record.actionLabel = actionLabel;
            record.action = std::move (action);
            record.showToast = showToast;

            history.push_back (record);

            // One record enters per call, so one removal is enough: the 201st pushes out the
            // oldest and leaves 200.
            if (history.size() > maxHistory)
                history.erase (history.begin());
        }

        auto* const messageManager = juce::MessageManager::getInstanceWithoutCreating();

        if (messageManager != nullptr && messageManager->isThisTheMessageThread())
        {
            // The lock has been released by now; a listener calling getHistory here would
            // otherwise block on the same non-recursive mutex.
            announce (record);
            return;
        }

        // Without a message loop (or once quitting began) the message is dropped;
        // the record stays in the history all the same.
        if (messageManager != nullptr)
            (new PostedMessage (*this, std::move (record)))->post();
    }

    void NotificationManager::dismiss (std::int32_t id)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            auto const found = std::find_if (history.begin(), history.end(), [id] (const Notification& n)
                                             { return n.id == id; });

            // An id that is no longer there, for instance one pushed out by the cap, removes
            // nothing; listeners are still notified.
            if (found != history.end())
                history.erase (found);
        }

        announceChange();
    }

    void NotificationManager::clearAll()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            history.clear();
        }

        announceChange();
    }

    void NotificationManager::addListener (Listener* listener)
    {
        listeners.add (listener);
    }

    void NotificationManager::removeListener (Listener* listener)
    {
        listeners.remove (listener);
    }

    int NotificationManager::getCount() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return (int)history.size();
    }

    // Returns a copy taken under the lock, so the caller can walk it while other threads post.
    std::vector<Notification> NotificationManager::getHistory() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return history;
    }

    void NotificationManager::announce (const Notification& notification)
    {
        listeners.call ([&notification] (Listener& l)
                        { l.notificationPosted (notification); });
        announceChange();
    }

    void NotificationManager::announceChange()
    {
        listeners.call ([] (Listener& l)
                        { l.notificationsChanged(); });
    }
} // namespace Okari
