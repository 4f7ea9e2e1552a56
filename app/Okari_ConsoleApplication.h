#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The console's one application object. */
class Okari_ConsoleApplication : public juce::JUCEApplication
{
public:
    Okari_ConsoleApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** Hides JUCEApplicationBase::quit so every quit request of the
        application goes through the seam tests replace. */
    static void quit();
};
