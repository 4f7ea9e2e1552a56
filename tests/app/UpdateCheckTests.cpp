/*
 * Drives the application's update check from the stored settings to the notification the user
 * sees, with a fake fetch in place of the network. useFeed installs the fetch; a test may then set
 * updateLastCheckMs, calls checkForUpdates and pumps the message loop until a notification reaches
 * posted. The stamp can be examined straight after the call, since it is written before the fetch,
 * but the outcome has to be waited for. The last test skips the application and hands finished
 * results to handleUpdateCheckResult.
 */
#include "AppTestSupport.h"
#include "support/LogCapture.h"
#include "support/RecordingBrowser.h"
#include "ui/shell/NotificationManager.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace OkariTest;
using namespace Okari::Updates;

namespace
{
    /** Records notifications of the program-wide service for the scope. */
    struct Posted : Okari::NotificationManager::Listener
    {
        Posted() { Okari::NotificationManager::getInstance().addListener (this); }
        ~Posted() override { Okari::NotificationManager::getInstance().removeListener (this); }

        void notificationPosted (const Okari::Notification& n) override { notes.push_back (n); }

        std::vector<Okari::Notification> notes;
    };

    /** A fetch that answers with a fixed feed and notes what the settings file
        on disk held when it ran. */
    struct FakeFeed
    {
        FakeFeed (juce::File settingsFile, int status, juce::String body)
            : file (std::move (settingsFile))
            , state (std::make_shared<State>())
        {
            state->status = status;
            state->body = std::move (body);
        }

        HttpGet fetch() const
        {
            // Captures the shared state and the file by value instead of this, so a fetch that is
            // still running when the FakeFeed is destroyed keeps valid data.
            return [s = state, f = file] (const juce::String&)
            {
                // The check may call this away from the test's thread, so the state is locked here
                // and in the two readers below.
                std::lock_guard<std::mutex> lock (s->mutex);
                auto const xml = juce::parseXML (f);
                // Three outcomes share one number: the stored stamp, -1 when the file has no such
                // entry, and -2 when it cannot be parsed. Both markers are negative, so a
                // comparison with a real time fails and the logged value tells which case it was.
                s->stampsOnDisk.push_back (xml != nullptr ? xml->getChildByAttribute ("name", "updateLastCheckMs") != nullptr
                                                                ? xml->getChildByAttribute ("name", "updateLastCheckMs")->getDoubleAttribute ("val")
                                                                : -1.0
                                                          : -2.0);
                HttpGetResult r;
                r.ok = true;
                r.statusCode = s->status;
                r.body = s->body;
                return r;
            };
        }

        int calls() const
        {
            std::lock_guard<std::mutex> lock (state->mutex);
            // Each call adds exactly one entry, whatever it found on disk, so the number of
            // entries is the number of fetches.
            return (int)state->stampsOnDisk.size();
        }

        double stampSeen (int call) const
        {
            std::lock_guard<std::mutex> lock (state->mutex);
            return state->stampsOnDisk.at ((size_t)call);
        }

        struct State
        {
            std::mutex mutex;
            int status = 200;
            juce::String body;
            std::vector<double> stampsOnDisk;
        };

        juce::File file;
        std::shared_ptr<State> state;
    };

    juce::String feedFor (const juce::String& version)
    {
        return "{\"version\": \"" + version + "\", \"url\": \"https://" + getUpdateHost() + "/get?v=" + version + "\"}";
    }

    struct UpdateCheckFixture : AppFixture
    {
        UpdateCheckFixture()
        {
            settings = app->getApplicationProperties().getUserSettings();
        }

        // Must come before checkForUpdates. Calling it again replaces the feed and starts the
        // count at zero.
        void useFeed (int status, const juce::String& body)
        {
            feed = std::make_unique<FakeFeed> (settings->getFile(), status, body);
            app->updateHttpGet = feed->fetch();
        }

        // A missing entry reads as 0.0; a test that must tell missing from zero uses containsKey.
        double storedStamp() const { return settings->getDoubleValue ("updateLastCheckMs", 0.0); }

        // In milliseconds, as the stamp is stored: hoursAgo (23) is now minus 82,800,000. A
        // negative argument gives a time in the future.
        static double hoursAgo (double hours) { return (double)juce::Time::currentTimeMillis() - hours * 3600000.0; }

        Okari::SettingsFile* settings = nullptr;
        std::unique_ptr<FakeFeed> feed;
        // Declared last and so destroyed first: it leaves the notification service while the
        // application of the base class still exists.
        Posted posted;
    };

TEST_F (UpdateCheckFixture, AutomaticCheckRunsOnlyOnceADay)
{
    useFeed (200, feedFor ("1.0.1"));

    // Kept in a variable because the check below is for the identical value; a second hoursAgo
    // call could differ by some milliseconds.
    auto const recent = hoursAgo (23);
    settings->setValue ("updateLastCheckMs", recent);
    app->checkForUpdates (false);
    EXPECT_EQ (storedStamp(), recent); // skipped: nothing written, nothing started

    settings->setValue ("updateLastCheckMs", hoursAgo (25));
    // Taken before the call, so a stamp at or above it must have been written by this check; the
    // old one lies 25 hours lower.
    auto const before = (double)juce::Time::currentTimeMillis();
    app->checkForUpdates (false);
    EXPECT_GE (storedStamp(), before);

    ASSERT_TRUE (pumpUntil ([&]
                            { return ! posted.notes.empty(); }));
    EXPECT_EQ (feed->calls(), 1);
    EXPECT_GE (feed->stampSeen (0), before); // on disk before the fetch
    EXPECT_EQ (posted.notes[0].title, "Okari 1.0.1 is available");
}

TEST_F (UpdateCheckFixture, StampInTheFutureCountsAsDue)
{
    useFeed (200, feedFor ("1.0.1"));
    // 48 hours ahead. If the check only asked whether a day had passed since the stamp, it would
    // stay silent until the clock caught up; instead it runs and replaces the stamp with the
    // present time.
    settings->setValue ("updateLastCheckMs", hoursAgo (-48));
    app->checkForUpdates (false);

    EXPECT_LE (storedStamp(), (double)juce::Time::currentTimeMillis());
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! posted.notes.empty(); }));
    EXPECT_EQ (feed->calls(), 1);
}

TEST_F (UpdateCheckFixture, AutoCheckOffWritesNothingButManualRuns)
{
    // The feed offers the version the application itself reports, 1.0.0, so the manual check ends
    // as up to date.
    useFeed (200, feedFor ("1.0.0"));
    settings->setValue ("updateAutoCheck", false);
    app->checkForUpdates (false);
    EXPECT_FALSE (settings->containsKey ("updateLastCheckMs"));

    app->checkForUpdates (true);
    EXPECT_GT (storedStamp(), 0.0);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! posted.notes.empty(); }));
    EXPECT_EQ (feed->calls(), 1);
    EXPECT_EQ (posted.notes[0].title, "You're on the latest version");
}

TEST_F (UpdateCheckFixture, ManualCheckIgnoresTheDay)
{
    // The fake still reports ok, so it is the 404 alone that makes this a failure. A manual check
    // is needed to see it, as a failed automatic one posts nothing.
    useFeed (404, {});
    settings->setValue ("updateLastCheckMs", hoursAgo (1));
    app->checkForUpdates (true);

    ASSERT_TRUE (pumpUntil ([&]
                            { return ! posted.notes.empty(); }));
    EXPECT_EQ (posted.notes[0].level, Okari::Warning);
    EXPECT_EQ (posted.notes[0].title, "Couldn't check for updates");
    EXPECT_EQ (posted.notes[0].message, "Could not reach the update server.");
}

TEST_F (UpdateCheckFixture, DownloadOpensTheFeedAddressExactly)
{
    useFeed (200, feedFor ("1.2.0"));
    app->checkForUpdates (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! posted.notes.empty(); }));

    // Created before the action runs, so that the address is recorded.
    RecordingBrowser browser;
    auto const& n = posted.notes[0];
    ASSERT_TRUE (n.action != nullptr);
    n.action();
    ASSERT_EQ (browser.opened.size(), 1u);
    // Passing true makes toString include the query, so a lost or altered "v=1.2.0" would be
    // noticed.
    EXPECT_EQ (browser.opened[0].toString (true), "https://" + getUpdateHost() + "/get?v=1.2.0");
}

TEST (UpdateCheckResult, NotificationsPerStatusAndMode)
{
    UpdateCheckResult available;
    available.status = UpdateAvailable;
    available.info.version = "1.0.1";
    available.info.url = "https://" + getUpdateHost() + "/d";
    available.info.valid = true;

    UpdateCheckResult upToDate;
    upToDate.status = UpToDate;

    // status keeps its default here, and the handler is expected to treat that as a failure.
    UpdateCheckResult failed;
    failed.error = "Update location was not trusted.";

    struct Expect
    {
        const UpdateCheckResult* result;
        bool manual;
        bool posts;
        int level;
        const char* title;
        const char* message;
        const char* actionLabel;
        bool showToast;
    };
    // The manual flag matters only when there is no update: an available one is announced either
    // way, while "up to date" and failures are reported just to a user who asked. In rows with
    // posts false the fields after it are not compared.
    const Expect cases[] = {
        { &available, false, true, Okari::Info, "Okari 1.0.1 is available", "A free update is ready to download.", "Download", true },
        { &available, true, true, Okari::Info, "Okari 1.0.1 is available", "A free update is ready to download.", "Download", true },
        { &upToDate, true, true, Okari::Success, "You're on the latest version", "", "", true },
        { &upToDate, false, false, 0, "", "", "", false },
        { &failed, true, true, Okari::Warning, "Couldn't check for updates", "Update location was not trusted.", "", false },
        { &failed, false, false, 0, "", "", "", false },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (juce::String ((int)c.result->status) + (c.manual ? " manual" : " automatic"));
        Posted posted;
        LogCapture log;
        // The service outlives each case and keeps its notifications, so the difference is
        // compared and not the total.
        auto const countBefore = Okari::NotificationManager::getInstance().getCount();
        handleUpdateCheckResult (*c.result, c.manual);
        EXPECT_TRUE (log.messages().empty()); // nothing of a check goes to the log

        // An ASSERT, because notes[0] is read below and would not exist if nothing had been
        // posted.
        ASSERT_EQ (posted.notes.size(), c.posts ? 1u : 0u);
        EXPECT_EQ (Okari::NotificationManager::getInstance().getCount() - countBefore, c.posts ? 1 : 0);

        if (! c.posts)
            continue;

        auto const& n = posted.notes[0];
        EXPECT_EQ ((int)n.level, c.level);
        EXPECT_EQ (n.title, c.title);
        EXPECT_EQ (n.message, c.message);
        EXPECT_EQ (n.actionLabel, c.actionLabel);
        EXPECT_EQ (n.showToast, c.showToast);
        // A button needs both its label and its action, so one must be present exactly when the
        // other is.
        EXPECT_EQ (n.action != nullptr, juce::String (c.actionLabel).isNotEmpty());
    }
}

} // namespace
