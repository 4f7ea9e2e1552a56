#pragma once

#include "app/Updates.h"

#include <juce_events/juce_events.h>

/** Runs one check on the calling thread (the check's own) with the given
    fetch and posts its result to the message thread. */
void runUpdateCheck (const juce::String& currentVersion, bool manual,
                     Okari::Updates::HttpGet httpGet = Okari::Updates::httpGet);

/** Tells the user what a check found: an update always, the rest only when
    the user asked. "Download" opens the page through the browser seam.
    Message thread. */
void handleUpdateCheckResult (const Okari::Updates::UpdateCheckResult& result, bool manual);

/** Carries a check's result from its thread to the message thread. */
class UpdateCheckResultMessage : public juce::MessageManager::MessageBase
{
public:
    UpdateCheckResultMessage (Okari::Updates::UpdateCheckResult result, bool manual);

    void messageCallback() override;

private:
    Okari::Updates::UpdateCheckResult result;
    bool manual;
};
