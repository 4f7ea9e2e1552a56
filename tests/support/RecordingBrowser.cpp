/*
 * Installs itself as the browser on construction, collects the URLs opened and reinstalls the
 * previous one on destruction.
 */
#include "support/RecordingBrowser.h"

namespace OkariTest
{
    RecordingBrowser::RecordingBrowser()
        : previous (install (this))
    {
    }

    RecordingBrowser::~RecordingBrowser()
    {
        install (previous);
    }

    bool RecordingBrowser::openUrl (const juce::URL& url)
    {
        opened.push_back (url);
        return opens;
    }
}
