/*
 * Sends each web address to the installed replacement or to the default browser, chosen afresh at
 * every call by one unowned pointer that open reads and install swaps.
 */
#include "ui/common/BrowserSeam.h"

#include <juce_events/juce_events.h>

#include <utility>

namespace Okari
{
    namespace
    {
        BrowserSeam* installedBrowser = nullptr;
    }

    bool BrowserSeam::open (const juce::URL& url)
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (installedBrowser != nullptr)
            return installedBrowser->openUrl (url);

        return url.launchInDefaultBrowser();
    }

    BrowserSeam* BrowserSeam::install (BrowserSeam* replacement)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        return std::exchange (installedBrowser, replacement);
    }
}
