#pragma once

#include <juce_core/juce_core.h>

namespace Okari
{
    /** The one way the program opens a web page, so that tests record the
        address instead of starting a browser. Message thread only. */
    class BrowserSeam
    {
    public:
        virtual ~BrowserSeam() = default;

        /** Opens the address in the default browser; false when none opened. */
        static bool open (const juce::URL& url);

        /** Routes every address to replacement instead of
            juce::URL::launchInDefaultBrowser; nullptr goes back to the browser.
            Returns the one installed before, for restoring it. */
        static BrowserSeam* install (BrowserSeam* replacement);

    protected:
        virtual bool openUrl (const juce::URL& url) = 0;
    };
}
