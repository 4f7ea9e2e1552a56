#pragma once

#include "app/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The console's one application object. */
class Okari_ConsoleApplication : public juce::JUCEApplication
{
public:
    Okari_ConsoleApplication();
    ~Okari_ConsoleApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void memoryWarningReceived() override;
    bool backButtonPressed() override;

    /** Hides JUCEApplicationBase::quit so every quit request of the
        application goes through the seam tests replace. */
    static void quit();

    /** The running console, or null without one (or with another application). */
    static Okari_ConsoleApplication* getRunningInstance();

    /** Makes the dark or light theme the default look and repaints every window. */
    static void applyTheme (bool dark);

    /** Remembers the folder of a session just opened or saved in the preferences. */
    static void setLastSessionDirectory (const juce::File& sessionFile);

    /** The remembered session folder while it exists, else Documents. */
    static juce::File getLastSessionDirectory();

    static juce::LookAndFeel_V4::ColourScheme getDarkColourScheme();
    static juce::LookAndFeel_V4::ColourScheme getLightColourScheme();

    /** The settings file's options: "Okari_Console.settings" in the per-user
        application-data folder "Okari". */
    static juce::PropertiesFile::Options getSettingsOptions();

    /** Points the settings at their file (done at construction). */
    void configureSettings();

    juce::ApplicationProperties& getApplicationProperties() noexcept { return appProperties; }
    juce::LookAndFeel_V4& getDarkLookAndFeel() noexcept { return darkLookAndFeel; }
    juce::LookAndFeel_V4& getLightLookAndFeel() noexcept { return lightLookAndFeel; }

    /** Looks for a newer release on a thread of its own; returns at once.
        An automatic check runs at most once a day and only while enabled. */
    void checkForUpdates (bool manual);

    /** What update checks fetch with; tests put a fake here. */
    Okari::Updates::HttpGet updateHttpGet = Okari::Updates::httpGet;

private:
    juce::LookAndFeel_V4 lightLookAndFeel;
    juce::LookAndFeel_V4 darkLookAndFeel;
    juce::ApplicationProperties appProperties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Okari_ConsoleApplication)
};
