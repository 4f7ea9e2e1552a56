#include "app/UpdateCheck.h"

#include "ui/shell/NotificationManager.h"

void runUpdateCheck (const juce::String& currentVersion, bool manual, const UpdateCheckServices& services)
{
    Okari::Updates::UpdateCheckRequest request;
    request.feedUrl = Okari::Updates::getFeedUrl();
    request.currentVersion = currentVersion;
    request.httpGet = services.httpGet;

    auto result = Okari::Updates::checkForUpdate (request);

    // Dropped when the message loop has already stopped.
    (new UpdateCheckResultMessage (std::move (result), manual, services.openUrl))->post();
}

void handleUpdateCheckResult (const Okari::Updates::UpdateCheckResult& result, bool manual,
                              const std::function<void (const juce::String& url)>& openUrl)
{
    auto& notifications = Okari::NotificationManager::getInstance();

    switch (result.status)
    {
        case Okari::Updates::UpdateAvailable:
        {
            auto const url = result.info.url;
            notifications.post (Okari::Info, "Okari " + result.info.version + " is available",
                                "A free update is ready to download.", "Download",
                                [url, openUrl]
                                {
                                    if (openUrl != nullptr)
                                        openUrl (url);
                                },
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

UpdateCheckResultMessage::UpdateCheckResultMessage (Okari::Updates::UpdateCheckResult r, bool m,
                                                    std::function<void (const juce::String& url)> opener)
    : result (std::move (r))
    , manual (m)
    , openUrl (std::move (opener))
{
}

void UpdateCheckResultMessage::messageCallback()
{
    handleUpdateCheckResult (result, manual, openUrl);
}
