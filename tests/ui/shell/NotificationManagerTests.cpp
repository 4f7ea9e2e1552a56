/*
 * Checks the notification store: its ids, its limit of 200 entries, the copies it hands out, and
 * the order and thread of its listener calls. A post made on the message thread calls the
 * listeners before it returns. A post from another thread stores its entry at once but leaves the
 * calls to the message loop, so such a test has to run the loop before a listener hears anything.
 * Tests that count ids build a manager of their own, where numbering starts at 1.
 */
#include "support/MessagePump.h"
#include "ui/shell/NotificationManager.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace NotificationManagerTests
{
    using Okari::Notification;
    using Okari::NotificationManager;

    /** Records every call with the thread it arrived on. */
    struct Recorder : NotificationManager::Listener
    {
        void notificationPosted (const Notification& n) override
        {
            // Both callbacks write to the same list, with the id in the text, so one comparison
            // checks which calls came, how many and in what order.
            events.push_back ("posted:" + std::to_string (n.id));
            // Copied, so that a test can still read the entry after the callback has returned.
            posted.push_back (n);
            // Once false it stays false, so a single call on a wrong thread is not hidden by later
            // good ones.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        void notificationsChanged() override
        {
            events.push_back ("changed");
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        std::vector<std::string> events;
        std::vector<Notification> posted;
        // Also true when no call came at all, so it says something only together with a check of
        // the events.
        bool onMessageThread = true;
    };

    // Posts an entry with a title and a level only: no message, no action and no toast.
    void post (NotificationManager& manager, const juce::String& title, Okari::NotificationLevel level = Okari::Info)
    {
        manager.post (level, title, {}, {}, {}, false);
    }

    TEST (NotificationManager, IdsStartAtOneAndContinueAfterClearAll)
    {
        NotificationManager manager;
        post (manager, "a");
        post (manager, "b");
        // Empties the history but leaves the id counter alone, so the next entry gets 3 and an id
        // is not used twice.
        manager.clearAll();
        EXPECT_EQ (manager.getCount(), 0);
        post (manager, "c");

        auto const history = manager.getHistory();
        ASSERT_EQ (history.size(), 1u);
        EXPECT_EQ (history[0].id, 3);
        EXPECT_EQ (history[0].title, "c");
    }

    TEST (NotificationManager, KeepsTheLatestTwoHundred)
    {
        NotificationManager manager;

        // One post more than the limit: the entry with id 1 is pushed out and 2 to 201 remain,
        // oldest first.
        for (int i = 0; i < 201; ++i)
            post (manager, juce::String (i + 1));

        auto const history = manager.getHistory();
        EXPECT_EQ (manager.getCount(), 200);
        ASSERT_EQ (history.size(), 200u);
        EXPECT_EQ (history.front().id, 2);
        EXPECT_EQ (history.back().id, 201);
    }

    TEST (NotificationManager, StoresEveryFieldAndStampsTheTime)
    {
        NotificationManager manager;
        int runs = 0;
        // The two clock readings enclose the post, so the stamp can be checked without knowing its
        // exact value.
        auto const before = juce::Time::currentTimeMillis();
        // The cast number has to come back as it went in: the level is stored without being
        // checked or mapped.
        manager.post ((Okari::NotificationLevel)7, "Title", "Message", "Do", [&runs]
                      { ++runs; },
                      true);
        auto const after = juce::Time::currentTimeMillis();

        auto const n = manager.getHistory().at (0);
        EXPECT_EQ ((int)n.level, 7);
        EXPECT_EQ (n.title, "Title");
        EXPECT_EQ (n.message, "Message");
        EXPECT_EQ (n.actionLabel, "Do");
        EXPECT_TRUE (n.showToast);
        EXPECT_GE (n.timestampMs, before);
        EXPECT_LE (n.timestampMs, after);
        // Calling an empty std::function throws, so the test stops here if the action was lost.
        ASSERT_TRUE (n.action != nullptr);
        n.action();
        // Exactly one run, the call just above: posting stores the action without running it.
        EXPECT_EQ (runs, 1);
    }

    TEST (NotificationManager, MessageThreadPostNotifiesPostedThenChangedBeforeReturning)
    {
        NotificationManager manager;
        Recorder recorder;
        manager.addListener (&recorder);
        manager.addListener (&recorder); // held once

        post (manager, "x");

        // Had the second addListener counted, there would be four events here.
        EXPECT_EQ (recorder.events, (std::vector<std::string>{ "posted:1", "changed" }));
        // The recorder is destroyed before the manager, being declared later, so it must leave the
        // listener list first.
        manager.removeListener (&recorder);
    }

    TEST (NotificationManager, WorkerPostReturnsFirstAndArrivesOnTheMessageThread)
    {
        NotificationManager manager;
        Recorder recorder;
        manager.addListener (&recorder);

        std::thread worker ([&manager]
                            { manager.post (Okari::Warning, "from worker", "m", {}, {}, false); });
        // The message thread is blocked in this join, so a worker's post that waited for the
        // message loop would never end.
        worker.join();

        // The post has returned; nothing ran yet because the message loop has not.
        EXPECT_TRUE (recorder.events.empty());
        // The entry is in the history already; only the listener calls are still to come.
        EXPECT_EQ (manager.getCount(), 1);

        ASSERT_TRUE (OkariTest::runMessagesUntil ([&]
                                                  { return recorder.events.size() >= 2; }));
        EXPECT_EQ (recorder.events, (std::vector<std::string>{ "posted:1", "changed" }));
        EXPECT_TRUE (recorder.onMessageThread);
        EXPECT_EQ (recorder.posted[0].title, "from worker");
        EXPECT_EQ (recorder.posted[0].level, Okari::Warning);
        manager.removeListener (&recorder);
    }

    TEST (NotificationManager, DismissRemovesOneAndAlwaysNotifies)
    {
        NotificationManager manager;
        post (manager, "a");
        post (manager, "b");
        auto const copy = manager.getHistory();

        // Added after the two posts, so only the dismissals are recorded.
        Recorder recorder;
        manager.addListener (&recorder);

        // No entry has this id. Nothing is removed, yet the listeners are told, so they must not
        // take a change call as proof that the history differs.
        manager.dismiss (99);
        EXPECT_EQ (recorder.events, (std::vector<std::string>{ "changed" }));
        EXPECT_EQ (manager.getCount(), 2);

        manager.dismiss (1);
        // One event for each dismissal, the unknown id included.
        EXPECT_EQ (recorder.events.size(), 2u);
        ASSERT_EQ (manager.getCount(), 1);
        EXPECT_EQ (manager.getHistory()[0].id, 2);
        EXPECT_EQ (copy.size(), 2u); // the earlier copy is unchanged

        manager.removeListener (&recorder);
    }

    TEST (NotificationManager, ListenerMayReadAndClearFromItsCallback)
    {
        NotificationManager manager;

        struct Clearing : NotificationManager::Listener
        {
            explicit Clearing (NotificationManager& m)
                : manager (m)
            {
            }
            void notificationPosted (const Notification&) override
            {
                // Reads first and clears second: the count of 1 shows that the entry is stored
                // before the listeners hear of it. Both calls enter the manager again from inside
                // its own call, so a plain lock held around the listeners would block here for
                // good.
                seen = manager.getCount();
                manager.clearAll();
            }
            NotificationManager& manager;
            // A count can't be -1, so this value tells a callback that never ran from one that saw
            // an empty history.
            int seen = -1;
        } clearing (manager);

        manager.addListener (&clearing);
        post (manager, "a");
        manager.removeListener (&clearing);

        EXPECT_EQ (clearing.seen, 1);
        EXPECT_EQ (manager.getCount(), 0);
    }

    TEST (NotificationManager, ManyThreadsGiveUniqueIdsAndAtMostTwoHundredEntries)
    {
        NotificationManager manager;
        constexpr int threads = 8, postsEach = 1000;
        std::atomic<int> maxSeen{ 0 };
        std::vector<std::thread> workers;

        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([&]
                                  {
                                  for (int i = 0; i < postsEach; ++i)
                                  {
                                      manager.post (Okari::Info, "t", {}, {}, {}, false);
                                      // Read while the other threads are posting, so the limit is
                                      // tested in the middle of the work and not just at its end.
                                      auto const count = manager.getCount();
                                      auto seen = maxSeen.load();
                                      // Raises the maximum without a lock. A failed exchange loads
                                      // the current value into seen: with count 150 and seen 120,
                                      // if another thread has just stored 160, seen becomes 160
                                      // and the loop ends.
                                      while (count > seen && ! maxSeen.compare_exchange_weak (seen, count)) {}
                                  } });

        for (auto& w : workers)
            w.join();

        auto const history = manager.getHistory();
        EXPECT_EQ (history.size(), 200u);
        EXPECT_LE (maxSeen.load(), 200);

        std::set<int> ids;
        for (auto const& n : history)
            ids.insert (n.id);

        // A set drops duplicates, so a size of 200 means that no two entries share an id.
        EXPECT_EQ (ids.size(), 200u);
        EXPECT_EQ (*ids.rbegin(), threads * postsEach); // every post took its own id
        // The ids run from 7801 to 8000. With 200 different ids between those ends there is no
        // gap, so the history holds exactly the latest posts.
        EXPECT_EQ (*ids.begin(), threads * postsEach - 199);
    }

    TEST (NotificationManager, MessagesQueuedForADestroyedManagerAreDropped)
    {
        // Declared outside the block, so that it outlives the manager and can be looked at once
        // the loop has run.
        Recorder recorder;
        {
            NotificationManager manager;
            manager.addListener (&recorder);
            std::thread worker ([&manager]
                                { manager.post (Okari::Info, "late", {}, {}, {}, false); });
            // The entry's message is still queued when the block ends and the manager is
            // destroyed, so running it later must not reach the dead object.
            worker.join();
            manager.removeListener (&recorder);
        }

        // Messages arrive in order: once a later one ran, the earlier one had its turn.
        bool sentinel = false;
        juce::MessageManager::callAsync ([&sentinel]
                                         { sentinel = true; });
        // Waits for the sentinel because a dropped message leaves no trace to wait for.
        ASSERT_TRUE (OkariTest::runMessagesUntil ([&]
                                                  { return sentinel; }));
        EXPECT_TRUE (recorder.events.empty());
    }

    TEST (NotificationManager, GetInstanceIsOneObject)
    {
        EXPECT_EQ (&NotificationManager::getInstance(), &NotificationManager::getInstance());
    }
} // namespace NotificationManagerTests
