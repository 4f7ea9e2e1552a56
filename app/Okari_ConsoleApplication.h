#pragma once

#include "app/UpdateCheck.h"
#include "persistence/AutoSaveManager.h"
#include "persistence/RecentFilesList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MainWindow;

namespace Okari
{
    class OkariCommandTarget;
}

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

    /** The running console's auto-saver, or null without one. */
    static Okari::AutoSaveManager* getAutoSaveManager();

    /** The running console's recent sessions, or null without them. */
    static RecentFilesList* getRecentFiles();

    /** Shows the session's name in the main window's title; nothing without
        the application or its main window. */
    static void setWindowSessionName (const juce::String& name);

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

    /** Closes every open plug-in editor window; run before the session is
        replaced, since the replacement destroys the instances they show.
        Set by the plug-in editor windows; empty while there are none. */
    std::function<void()> closePluginEditorWindows;

    // Made by start-up (tests make their own). The window goes first at
    // shutdown (and at the latest when the application object goes); the
    // auto-saver is stopped and deleted at shutdown, the list lives as long
    // as the application.
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<Okari::OkariCommandTarget> commandTarget;
    std::unique_ptr<Okari::AutoSaveManager> autoSaveManager;
    std::unique_ptr<RecentFilesList> recentFiles;

private:
    juce::LookAndFeel_V4 lightLookAndFeel;
    juce::LookAndFeel_V4 darkLookAndFeel;
    juce::ApplicationProperties appProperties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Okari_ConsoleApplication)
};
