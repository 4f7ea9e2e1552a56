#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/ApplicationFixture.h"
#include "support/TestEnvironment.h"
#include "ui/common/BrowserSeam.h"
#include "ui/common/FileChooserSeam.h"
#include "ui/common/MessageBoxSeam.h"

#include <iostream>

// X11 and fontconfig keep memory until the process ends, so leak reports from
// view tests would be noise; the sanitizer build checks the rest.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
    constexpr const char* pinnedSansSerif = "DejaVu Sans";

    // Text must render the same on every machine, or pixel probes near text
    // would depend on whichever face the system picks.
    bool pinSansSerifTypeface()
    {
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (pinnedSansSerif);

        if (! juce::Font::findAllTypefaceNames().contains (pinnedSansSerif))
            return false;

        auto typeface = juce::Font (14.0f).getTypefacePtr();
        return typeface != nullptr && typeface->getName() == pinnedSansSerif;
    }

    // No view test may open a real box, chooser or browser: one that does
    // without installing a scripted double fails instead of blocking.
    struct RefuseMessageBoxes : Okari::MessageBoxSeam
    {
        void showBox (const juce::MessageBoxOptions& options, std::function<void (int)>) override
        {
            ADD_FAILURE() << "a message box \"" << options.getTitle() << "\" was shown with no ScriptedMessageBoxes installed";
        }
    };

    struct RefuseFileChoosers : Okari::FileChooserSeam
    {
        void launchChooser (const Request& request, std::function<void (const juce::Array<juce::File>&)>) override
        {
            ADD_FAILURE() << "a file chooser \"" << request.title << "\" was opened with no ScriptedFileChooser installed";
        }
    };

    struct RefuseBrowser : Okari::BrowserSeam
    {
        bool openUrl (const juce::URL& url) override
        {
            ADD_FAILURE() << "the browser was asked to open " << url.toString (true) << " with no RecordingBrowser installed";
            return false;
        }
    };
}

int main (int argc, char** argv)
{
    OkariTest::keepDesktopSettingsInMemory();
    ::testing::InitGoogleTest (&argc, argv);

    // One JUCE initialisation per test process: the thread running main is
    // the message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    OkariTest::ApplicationFixture::installCreationHook();

    RefuseMessageBoxes refuseMessageBoxes;
    RefuseFileChoosers refuseFileChoosers;
    RefuseBrowser refuseBrowser;
    Okari::MessageBoxSeam::install (&refuseMessageBoxes);
    Okari::FileChooserSeam::install (&refuseFileChoosers);
    Okari::BrowserSeam::install (&refuseBrowser);

    // Listing the tests (the build does, to register them) needs no font.
    if (! pinSansSerifTypeface() && ! GTEST_FLAG_GET (list_tests))
    {
        std::cerr << "The font \"" << pinnedSansSerif << "\" is not installed (Debian: fonts-dejavu-core); "
                  << "view tests cannot run without it.\n";
        return 1;
    }

    auto result = RUN_ALL_TESTS();

    Okari::MessageBoxSeam::install (nullptr);
    Okari::FileChooserSeam::install (nullptr);
    Okari::BrowserSeam::install (nullptr);
    return result;
}
