#pragma once

#include "ui/common/BrowserSeam.h"

#include <vector>

namespace OkariTest
{
    /** Stands in for the web browser while it lives: records every address
        opened and reports the outcome a test sets. */
    class RecordingBrowser : public Okari::BrowserSeam
    {
    public:
        RecordingBrowser();
        ~RecordingBrowser() override;

        std::vector<juce::URL> opened;
        bool opens = true; // what open() reports

    private:
        Okari::BrowserSeam* previous;

    protected:
        bool openUrl (const juce::URL& url) override;
    };
}
