/*
 * Runs an update check and turns its outcome into a notification. runUpdateCheck does the blocking
 * work on the calling thread, then hands the result to a heap-allocated message, whose callback
 * passes it to handleUpdateCheckResult on the message thread. The manual flag travels with the
 * result, because it decides whether an up-to-date or failed outcome is shown.
 */
#include "app/UpdateCheck.h"

#include "ui/common/BrowserSeam.h"
#include "ui/shell/NotificationManager.h"

void runUpdateCheck (const juce::String& currentVersion, bool manual, Okari::Updates::HttpGet httpGet)
{
    Okari::Updates::UpdateCheckRequest request;
    request.feedUrl = Okari::Updates::getFeedUrl();
    request.currentVersion = currentVersion;
    request.httpGet = std::move (httpGet);

    // Blocks until the fetch returns, so calling this on the message thread would stall the
    // interface.
    auto result = Okari::Updates::checkForUpdate (request);

    // Dropped when the message loop has already stopped.
    (new UpdateCheckResultMessage (std::move (result), manual))->post();
}

void handleUpdateCheckResult (const Okari::Updates::UpdateCheckResult& result, bool manual)
{
    auto& notifications = Okari::NotificationManager::getInstance();

    switch (result.status)
    {
        case Okari::Updates::UpdateAvailable:
        {
            // Copied because the button's callback can run after the message that owns the result
            // is gone.
            auto const url = result.info.url;
            notifications.post (
                Okari::Info, "Okari " + result.info.version + " is available",
                "A free update is ready to download.", "Download",
                [url]
                { Okari::BrowserSeam::open (juce::URL (url)); },
                true);
            break;
        }

        case Okari::Updates::UpToDate:
            if (manual)
                notifications.post (Okari::Success, "You're on the latest version", {}, {}, {}, true);
            break;

        case Okari::Updates::Failed:
        default:
            if (manual)
                notifications.post (Okari::Warning, "Couldn't check for updates", result.error, {}, {}, false);
            break;
    }
}

UpdateCheckResultMessage::UpdateCheckResultMessage (Okari::Updates::UpdateCheckResult r, bool m)
    : result (std::move (r))
    , manual (m)
{
}

void UpdateCheckResultMessage::messageCallback()
{
    handleUpdateCheckResult (result, manual);
}
