#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // One JUCE initialisation per test process: the thread running main is
    // the message thread.
    juce::ScopedJuceInitialiser_GUI juce;

    if (! pinSansSerifTypeface())
    {
        std::cerr << "The font \"" << pinnedSansSerif << "\" is not installed (Debian: fonts-dejavu-core); "
                  << "view tests cannot run without it.\n";
        return 1;
    }

    return RUN_ALL_TESTS();
}
