#pragma once

#include "app/Updates.h"

#include <juce_events/juce_events.h>

/** How a check reaches the outside: the fetch and the browser. The program
    uses the real ones; tests replace them. */
struct UpdateCheckServices
{
    Okari::Updates::HttpGet httpGet = Okari::Updates::httpGet;
    std::function<void (const juce::String& url)> openUrl = [] (const juce::String& url)
    { juce::URL (url).launchInDefaultBrowser(); };
};

/** Runs one check on the calling thread (the check's own) and posts its
    result to the message thread. */
void runUpdateCheck (const juce::String& currentVersion, bool manual, const UpdateCheckServices& services = {});

/** Tells the user what a check found: an update always, the rest only when
    the user asked. Message thread. */
void handleUpdateCheckResult (const Okari::Updates::UpdateCheckResult& result, bool manual,
                              const std::function<void (const juce::String& url)>& openUrl);

/** Carries a check's result from its thread to the message thread. */
class UpdateCheckResultMessage : public juce::MessageManager::MessageBase
{
public:
    UpdateCheckResultMessage (Okari::Updates::UpdateCheckResult result, bool manual,
                              std::function<void (const juce::String& url)> openUrl);

    void messageCallback() override;

private:
    Okari::Updates::UpdateCheckResult result;
    bool manual;
    std::function<void (const juce::String& url)> openUrl = [] (const juce::String& url)
    { juce::URL (url).launchInDefaultBrowser(); };
};
