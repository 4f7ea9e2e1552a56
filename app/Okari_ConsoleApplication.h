#pragma once

#include "app/MessageWindowCloseGuard.h"
#include "app/RepaintWithoutVBlank.h"
#include "app/SingleInstanceLock.h"
#include "app/UpdateCheck.h"
#include "persistence/ApplicationSettings.h"
#include "persistence/AutoSaveManager.h"
#include "persistence/RecentFilesList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class AudioEngine;
class MainWindow;
class ProfileScenarioRunner;
class SessionManager;
class SessionTree;

namespace Okari
{
    class CommandDispatcher;
    class MeterBridge;
    class OkariCommandTarget;
    class SessionSyncManager;
    class UIBridge;
} // namespace Okari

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

    /** A settings file larger than this is unreadable. */
    static constexpr juce::int64 maxSettingsFileBytes = 4 * 1024 * 1024;

    /** Before the settings are first opened: a file over the size or nesting
        bounds, not UTF-8 or not a settings document is renamed to
        "<name>.unreadable" beside it, so the settings start empty and their
        next save cannot write over it. Returns the kept file, or an empty one. */
    static juce::File setAsideUnreadableSettings (const juce::File& settingsFile);

    /** Tells the user, once the window is up, which unreadable files were kept. */
    static void reportSetAsideFiles (const juce::Array<juce::File>& kept);

    Okari::ApplicationSettings& getApplicationProperties() noexcept { return appProperties; }
    juce::LookAndFeel_V4& getDarkLookAndFeel() noexcept { return darkLookAndFeel; }
    juce::LookAndFeel_V4& getLightLookAndFeel() noexcept { return lightLookAndFeel; }

    /** Looks for a newer release on a thread of its own; returns at once.
        An automatic check runs at most once a day and only while enabled. */
    void checkForUpdates (bool manual);

    /** Waits, at most updateCheckWaitMs, for update checks still fetching. */
    void waitForUpdateChecks();

    /** Longer than a check's connection time-out. */
    static constexpr int updateCheckWaitMs = 10000;

    /** Starts the engine on the first session; true when it runs. Tests put
        a failing one here. */
    std::function<bool (AudioEngine&)> initialiseEngine = defaultEngineStart;

    /** The text of the box shown when the engine cannot start. */
    static constexpr const char* engineFailureTitle = "Audio Engine Error";

    /** What update checks fetch with; tests put a fake here. */
    Okari::Updates::HttpGet updateHttpGet = Okari::Updates::httpGet;

    static bool defaultEngineStart (AudioEngine& engine);

    /** The buffer size a saved "bufferSizeId" stands for; 512 for any id
        outside 1 to 6. */
    static int bufferSizeForId (int bufferSizeId);

    /** Start-up's device completion: on success the DAW channel counts are
        applied and the hardware configuration is taken from the device. */
    void onAudioDeviceOpened (bool success, const juce::String& message, int dawSends, int dawReturns);

    /** Start-up scan's completion. */
    void onPluginScanFinished (bool completed, int count);

    /** The engine's after-rebuild hook: deletes the editor windows whose
        plug-in left every running insert chain. */
    void closeStalePluginWindows();

    /** Deletes every plug-in editor window; run before any instance goes. */
    void closeAllPluginEditorWindows();

    /** The answer of the "Save Changes?" box: 1 Save, 2 Don't Save, else Cancel. */
    void onSaveBeforeQuitResult (int result);

    /** Asks before quitting while a DAW is using the driver; quits otherwise. */
    void confirmQuitIfDriverActive();

    /** The answer of the "DAW Active" box: 1 Quit Anyway, else Cancel. */
    void onDriverActiveQuitResult (int result);

    /** Runs the named scenario when the runner and the name exist. */
    void runProfileScenario();

    /** The lock that keeps one console per user; tests point it elsewhere
        before initialise. */
    juce::File instanceLockFile = SingleInstanceLock::getDefaultLockFile();

    /** True from an initialise that went past the single-instance check until shutdown. */
    bool wasStarted() const noexcept { return started; }

    AudioEngine* getAudioEngine() const noexcept { return audioEngine.get(); }
    Okari::UIBridge* getUIBridge() const noexcept { return uiBridge.get(); }
    SessionTree* getSessionTree() const noexcept { return sessionTree.get(); }
    Okari::CommandDispatcher* getCommandDispatcher() const noexcept { return commandDispatcher.get(); }
    Okari::MeterBridge* getMeterBridge() const noexcept { return meterBridge.get(); }
    Okari::OkariCommandTarget* getCommandTarget() const noexcept { return commandTarget.get(); }
    juce::ApplicationCommandManager& getCommandManager() noexcept { return commandManager; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    ProfileScenarioRunner* getProfileRunner() const noexcept { return profileRunner.get(); }
    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    bool isProfileMode() const noexcept { return profileMode; }
    const juce::String& getProfileScenarioName() const noexcept { return profileScenarioName; }

    /** Closes every open plug-in editor window; run before the session is
        replaced, since the replacement destroys the instances they show.
        Set by the plug-in editor windows; empty while there are none. */
    std::function<void()> closePluginEditorWindows;

private:
    void startUp (const juce::String& commandLine);
    void openSavedAudioDevice();
    void startPluginScanIfNothingIsKnown();
    void installCallbacks();
    void createMainWindow();

    /** Shows a scan status text in the main window's status bar; nothing
        once the window has gone. */
    std::function<void (const juce::String&)> scanStatusTarget();

    // Held until the object is gone, after the settings file is written.
    std::unique_ptr<MessageWindowCloseGuard> messageWindowGuard;
    std::unique_ptr<RepaintWithoutVBlank> repaintWithoutVBlank;
    std::unique_ptr<SingleInstanceLock> instanceLock;

    // Destroyed in reverse order; shutdown takes most of them down first.
    juce::LookAndFeel_V4 lightLookAndFeel;
    juce::LookAndFeel_V4 darkLookAndFeel;

public:
    // The window and the command target are made by start-up; tests make
    // their own. The window goes first at shutdown (and at the latest when
    // the application object goes).
    std::unique_ptr<MainWindow> mainWindow;

private:
    std::unique_ptr<AudioEngine> audioEngine;
    std::unique_ptr<SessionManager> sessionManager;
    std::unique_ptr<Okari::UIBridge> uiBridge;
    juce::UndoManager undoManager;
    std::unique_ptr<SessionTree> sessionTree;
    std::unique_ptr<Okari::CommandDispatcher> commandDispatcher;
    std::unique_ptr<Okari::MeterBridge> meterBridge;
    juce::ApplicationCommandManager commandManager;

public:
    std::unique_ptr<Okari::OkariCommandTarget> commandTarget;

private:
    Okari::ApplicationSettings appProperties;

public:
    // Made by start-up (tests make their own); the auto-saver is stopped and
    // deleted at shutdown, the list lives as long as the application.
    std::unique_ptr<Okari::AutoSaveManager> autoSaveManager;
    std::unique_ptr<RecentFilesList> recentFiles;

private:
    std::unique_ptr<Okari::SessionSyncManager> sessionSyncManager;
    std::unique_ptr<ProfileScenarioRunner> profileRunner;
    juce::String profileScenarioName;
    bool profileMode = false;

    bool started = false;
    bool preferencesLoaded = false;
    std::shared_ptr<std::atomic<int>> updateChecksRunning = std::make_shared<std::atomic<int>> (0);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Okari_ConsoleApplication)
};
