#include "app/Okari_ConsoleApplication.h"

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/OkariCommandTarget.h"
#include "app/ProfileScenarioRunner.h"
#include "commands/AutoSaveSource.h"
#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/SessionSyncManager.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "logging/ConsoleLogger.h"
#include "model/BoundedFileReader.h"
#include "model/DefaultSession.h"
#include "model/SessionTree.h"
#include "persistence/PreferencesManager.h"
#include "persistence/SessionManager.h"
#include "platform/ShellFolders.h"
#include "plugins/PluginManager.h"
#include "resources/EmbeddedImages.h"
#include "resources/FilmstripFrames.h"
#include "ui/common/MessageBoxSeam.h"
#include "ui/common/QuitSeam.h"
#include "ui/controls/MeterBridge.h"
#include "ui/controls/PluginEditorWindow.h"
#include "ui/shell/NotificationManager.h"

#include <thread>
#include <utility>

namespace
{
    void logInfo (const juce::String& text)
    {
        ConsoleLogger::getInstance().log (Info, text.toStdString());
    }

    void logAt (LogLevel level, const juce::String& text)
    {
        ConsoleLogger::getInstance().log (level, text.toStdString());
    }
} // namespace

/** Starts the named profiling scenario once the message loop runs. */
class RunProfileScenarioMessage : public juce::MessageManager::MessageBase
{
public:
    explicit RunProfileScenarioMessage (Okari_ConsoleApplication* applicationToRun)
        : application (applicationToRun)
    {
    }

    void messageCallback() override
    {
        // Only the application that posted it, and only while it still runs.
        if (Okari_ConsoleApplication::getRunningInstance() == application)
            application->runProfileScenario();
    }

private:
    Okari_ConsoleApplication* application;
};

Okari_ConsoleApplication::Okari_ConsoleApplication()
{
    // The file opens on first use only; pointing at it now means no caller can
    // reach the settings before they know where they live.
    configureSettings();
}

Okari_ConsoleApplication::~Okari_ConsoleApplication()
{
    // The window saves its bounds into the settings and uses the looks below.
    mainWindow.reset();

    // JUCE keeps only a weak reference to the default look: never leave ours behind.
    auto& current = juce::LookAndFeel::getDefaultLookAndFeel();

    if (&current == &darkLookAndFeel || &current == &lightLookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String Okari_ConsoleApplication::getApplicationName()
{
    return "Okari Console";
}

const juce::String Okari_ConsoleApplication::getApplicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

bool Okari_ConsoleApplication::moreThanOneInstanceAllowed()
{
    // JUCE's own check on Linux is one machine-wide file in /var/tmp (another
    // user's console, or a file left behind, would keep everyone out) and
    // never hands the command line over; initialise takes a per-user lock.
    return true;
}

void Okari_ConsoleApplication::initialise (const juce::String& commandLine)
{
    // From the start: a close request that reaches the hidden message window
    // first would otherwise take every later message with it, the quit included.
    messageWindowGuard = std::make_unique<MessageWindowCloseGuard>();
    repaintWithoutVBlank = std::make_unique<RepaintWithoutVBlank>();

    // Before anything touches a file: a second console ends here, leaving the
    // first one's log, preferences and settings as they are.
    instanceLock = std::make_unique<SingleInstanceLock> (instanceLockFile);

    if (instanceLock->isHeldElsewhere())
    {
        instanceLock.reset();
        setApplicationReturnValue (0);
        quit();
        return;
    }

    started = true;
    startUp (commandLine);
}

bool Okari_ConsoleApplication::defaultEngineStart (AudioEngine& engine)
{
    return engine.initialize (Okari::createDefaultSession());
}

void Okari_ConsoleApplication::startUp (const juce::String& commandLine)
{
    if (auto const folder = juce::File::getCurrentWorkingDirectory(); folder.isDirectory())
        ConsoleLogger::getInstance().initialise (folder.getChildFile ("Okari_Console_Log.txt").getFullPathName().toStdString());

    logInfo ("Okari Console v1 application starting up");
    logInfo ("Command line: " + commandLine);

    if (hasProfileScenarioOption (commandLine))
    {
        profileScenarioName = ::getProfileScenarioName (commandLine);
        profileMode = true;
        logInfo ("Profile scenario requested: " + profileScenarioName);
    }

    // The settings options were set at construction (no file is open yet).
    juce::Array<juce::File> setAside;
    setAside.add (setAsideUnreadableSettings (getSettingsOptions().getDefaultFile()));

    auto& preferences = PreferencesManager::getInstance();
    preferences.load();
    preferencesLoaded = true;
    setAside.add (preferences.takeSetAsideFile());

    auto const ui = preferences.getPreferences().getChildWithName ("UI");
    applyTheme (! ui.isValid() || (int)ui.getProperty ("themeId", 2) == 2);

    logInfo ("Initializing PluginManager...");
    PluginManager::getInstance().initialize();
    setAside.add (PluginManager::getInstance().takeSetAsideFile());

    logInfo ("Creating AudioEngine...");
    audioEngine = std::make_unique<AudioEngine>();

    // The tree, the edit road and the views all work on the engine's session:
    // without it there is nothing to show, so the user is told and the
    // program ends with an error rather than running on without a window.
    auto const engineReady = initialiseEngine != nullptr && initialiseEngine (*audioEngine) && audioEngine->getSession() != nullptr;

    if (! engineReady)
    {
        juce::String const line ("AudioEngine initialization failed - no session, so no commands, views or audio device");
        logAt (Error, line);
        ConsoleLogger::getInstance().flush();
        setApplicationReturnValue (1);
        Okari::MessageBoxSeam::show (juce::MessageBoxOptions()
                                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                                         .withTitle (engineFailureTitle)
                                         .withMessage ("Okari Console cannot start its audio engine and will close.\n\n" + line)
                                         .withButton ("OK"),
                                     [] (int)
                                     { Okari::QuitSeam::requestQuit(); });
        return;
    }

    audioEngine->beforePluginsDestroyedHook = [this]
    { closeAllPluginEditorWindows(); };
    closePluginEditorWindows = [this]
    { closeAllPluginEditorWindows(); };

    logInfo ("Creating SessionManager...");
    sessionManager = std::make_unique<SessionManager>();

    if (engineReady)
    {
        auto* session = audioEngine->getSession();

        logInfo ("Creating command infrastructure...");
        sessionTree = std::make_unique<SessionTree> (&undoManager);
        sessionTree->buildTreeFromSession (*session);
        commandDispatcher = std::make_unique<Okari::CommandDispatcher> (sessionTree.get(), session, &undoManager);
        commandDispatcher->commandManager = &commandManager;

        logInfo ("Creating SessionSyncManager...");
        sessionSyncManager = std::make_unique<Okari::SessionSyncManager> (sessionTree.get(), session, audioEngine.get());

        logInfo ("Creating MeterBridge...");
        meterBridge = std::make_unique<Okari::MeterBridge> (audioEngine.get(), session);

        logInfo ("Creating UIBridge...");
        uiBridge = std::make_unique<Okari::UIBridge> (*audioEngine, sessionManager.get(), sessionTree.get(),
                                                      commandDispatcher.get(), meterBridge.get(), &undoManager);

        installCallbacks();

        commandTarget = std::make_unique<Okari::OkariCommandTarget> (commandDispatcher.get(), sessionManager.get(), &undoManager);
        commandTarget->commandManager = &commandManager;
        commandTarget->uiBridge = uiBridge.get();
        commandTarget->syncManager = sessionSyncManager.get();
        commandManager.registerAllCommandsForTarget (commandTarget.get());
        commandManager.setFirstCommandTarget (commandTarget.get());
        preferences.applyKeyMappings (&commandManager);

        logInfo ("Creating MainWindow...");
        createMainWindow();

        logInfo ("Starting MeterBridge at 60Hz...");
        meterBridge->start();

        logInfo ("Creating AutoSaveManager...");
        autoSaveManager = std::make_unique<Okari::AutoSaveManager> (sessionManager.get(), Okari::makeAutoSaveSource (*uiBridge));
        autoSaveManager->start();
    }

    recentFiles = std::make_unique<RecentFilesList> (&appProperties);
    reportSetAsideFiles (setAside);

    if (engineReady)
        openSavedAudioDevice();

    checkForUpdates (false);
    startPluginScanIfNothingIsKnown();

    if (profileScenarioName.isNotEmpty() && engineReady)
    {
        profileRunner = std::make_unique<ProfileScenarioRunner> (audioEngine.get(), sessionTree.get(), commandDispatcher.get(),
                                                                 uiBridge.get(), &undoManager);
        (new RunProfileScenarioMessage (this))->post();
    }
}

void Okari_ConsoleApplication::installCallbacks()
{
    // Every target reads the application's members when it runs, so one that
    // shutdown has already deleted is seen as missing.
    Okari::BridgeHookTargets targets;
    targets.onEngineEvent = [this]
    {
        if (uiBridge != nullptr && uiBridge->onEngineEvent)
            uiBridge->onEngineEvent();
    };
    targets.closeEditorsOfInactivePlugins = [this]
    { closeStalePluginWindows(); };
    targets.onPluginWindowsCleaned = [this]
    {
        if (uiBridge != nullptr && uiBridge->onPluginWindowsCleaned)
            uiBridge->onPluginWindowsCleaned();
    };
    targets.markSessionModified = [this]
    {
        if (uiBridge != nullptr)
            uiBridge->markSessionModified();
    };
    targets.captureAllPluginStates = [this]
    {
        if (uiBridge != nullptr)
            uiBridge->captureAllPluginStates();
    };
    targets.recreateSessionPlugins = [this]
    {
        if (uiBridge != nullptr)
            uiBridge->recreateSessionPlugins();
    };
    targets.onSessionStructureChanged = [this]
    {
        if (uiBridge != nullptr && uiBridge->onSessionStructureChanged)
            uiBridge->onSessionStructureChanged();
    };

    Okari::installApplicationHooks (*commandDispatcher, sessionSyncManager.get(), audioEngine.get(), std::move (targets));
}

void Okari_ConsoleApplication::createMainWindow()
{
    // The strips' images are decoded off the message thread, so the first
    // frame shows at once with the controls' plain faces and the images
    // follow; the knobs' filmstrips only at the sizes and colours drawn.
    Okari::EmbeddedImages::decodeInBackground ({ "fader_128_2x.png", "mute_solo_128_2x.png", "mute_128_2x.png" });
    Okari::FilmstripFrames::makeInBackground (true);

    mainWindow = std::make_unique<MainWindow> (getApplicationName(), *audioEngine, *uiBridge, commandManager);
    mainWindow->addKeyListener (commandManager.getKeyMappings());
}

std::function<void (const juce::String&)> Okari_ConsoleApplication::scanStatusTarget()
{
    // The scan outlives nothing it may not: the window can go while it runs.
    juce::Component::SafePointer<MainComponent> mainComponent (mainWindow != nullptr ? mainWindow->getMainComponent() : nullptr);

    return [mainComponent] (const juce::String& text)
    {
        if (auto* component = mainComponent.getComponent())
            component->getStatusBar().setStatusMessage (text);
    };
}

int Okari_ConsoleApplication::bufferSizeForId (int bufferSizeId)
{
    switch (bufferSizeId)
    {
        case 1: return 64;
        case 2: return 128;
        case 3: return 256;
        case 5: return 1024;
        case 6: return 2048;
        default: return 512;
    }
}

void Okari_ConsoleApplication::openSavedAudioDevice()
{
    auto const audio = PreferencesManager::getInstance().getPreferences().getChildWithName ("Audio");
    auto const deviceName = audio.getProperty ("deviceName", juce::String()).toString();

    if (deviceName.isEmpty())
    {
        logInfo ("No saved audio device found - user must configure audio settings");
        return;
    }

    auto const bufferSize = bufferSizeForId ((int)audio.getProperty ("bufferSizeId", 4));
    auto const dawSends = (int)audio.getProperty ("ipcInputChannels", 8);
    auto const dawReturns = (int)audio.getProperty ("ipcOutputChannels", 8);

    logInfo ("Using saved settings - Driver: " + deviceName + ", BufferSize: " + juce::String (bufferSize));
    audioEngine->openDeviceAsync (deviceName, bufferSize, [this, dawSends, dawReturns] (bool success, const juce::String& message)
                                  { onAudioDeviceOpened (success, message, dawSends, dawReturns); });
    logInfo ("Audio device initialization started asynchronously");
}

void Okari_ConsoleApplication::onAudioDeviceOpened (bool success, const juce::String& message, int dawSends, int dawReturns)
{
    if (! success)
    {
        logAt (Error, "Failed to open audio device: " + message);
        return;
    }

    // The stored counts seed the start-up session, through the same road as
    // the DAW Channels panel so that tree, engine and views agree.
    if (uiBridge != nullptr && uiBridge->getIPCChannelModel().isValid())
        uiBridge->getIPCChannelModel().setChannelCounts (dawSends, dawReturns);
    else if (audioEngine != nullptr)
        audioEngine->setIpcChannelCounts (dawSends, dawReturns);

    if (uiBridge != nullptr)
        uiBridge->syncHardwareConfigFromDevice();

    logInfo ("Audio device initialized successfully");
}

void Okari_ConsoleApplication::startPluginScanIfNothingIsKnown()
{
    auto& plugins = PluginManager::getInstance();

    if (plugins.getNumKnownPlugins() != 0)
        return;

    logInfo ("No cached plugins - starting out-of-process plugin scan");

    plugins.scanDefaultPaths ({}, [this] (bool completed, int count)
                              { onPluginScanFinished (completed, count); },
                              scanStatusTarget());
}

void Okari_ConsoleApplication::onPluginScanFinished (bool completed, int count)
{
    if (completed)
        logInfo ("Plugin scan completed: " + juce::String (count) + " plugins found");
    else
        logAt (Warning, "Plugin scan was cancelled or failed");
}

void Okari_ConsoleApplication::closeStalePluginWindows()
{
    if (uiBridge != nullptr)
        PluginEditorWindow::closeWindowsForInactivePlugins (PluginEditorWindow::getOpenWindows(), uiBridge.get());
}

void Okari_ConsoleApplication::closeAllPluginEditorWindows()
{
    PluginEditorWindow::getOpenWindows().clear();
}

void Okari_ConsoleApplication::runProfileScenario()
{
    if (profileRunner != nullptr && profileScenarioName.isNotEmpty())
        profileRunner->run (profileScenarioName, {});
}

void Okari_ConsoleApplication::shutdown()
{
    // A second start never got past the instance check: it made nothing and
    // loaded nothing, so it must neither save nor shut anything down.
    if (! std::exchange (started, false))
        return;

    logInfo ("Okari Console application shutting down...");

    if (std::exchange (preferencesLoaded, false))
        PreferencesManager::getInstance().save();

    if (mainWindow != nullptr)
        mainWindow->removeKeyListener (commandManager.getKeyMappings());

    mainWindow.reset();

    commandManager.setFirstCommandTarget (nullptr);
    commandTarget.reset();

    if (autoSaveManager != nullptr)
        autoSaveManager->stop();

    autoSaveManager.reset();
    uiBridge.reset();

    if (meterBridge != nullptr)
        meterBridge->stop();

    meterBridge.reset();

    // The structure hook holds the sync manager itself; with it gone, a late
    // structural change must find nothing to run.
    if (commandDispatcher != nullptr)
    {
        commandDispatcher->onStructureChanged = nullptr;
        commandDispatcher->onBeforeStructuralRebuild = nullptr;
    }

    sessionSyncManager.reset();
    profileRunner.reset();
    commandDispatcher.reset();
    sessionTree.reset();
    sessionManager.reset();

    // No editor may outlive the instance it shows.
    closeAllPluginEditorWindows();

    if (audioEngine != nullptr)
    {
        audioEngine->shutdown();
        audioEngine->beforePluginsDestroyedHook = nullptr;
    }

    audioEngine.reset();
    PluginManager::getInstance().shutdown();
    waitForUpdateChecks();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    ConsoleLogger::getInstance().shutdown();
}

void Okari_ConsoleApplication::anotherInstanceStarted (const juce::String&)
{
}

void Okari_ConsoleApplication::systemRequestedQuit()
{
    if (profileMode)
    {
        logInfo ("Profile mode - skipping save confirmation");
        quit();
        return;
    }

    // A knob turned in a plug-in's editor just before the quit counts too.
    PluginEditorWindow::getOpenWindows().deliverEdits();

    if (uiBridge != nullptr && uiBridge->isSessionModified())
    {
        logInfo ("Session has unsaved changes - prompting user");
        Okari::MessageBoxSeam::show (juce::MessageBoxOptions()
                                         .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                         .withTitle ("Save Changes?")
                                         .withMessage ("The session has unsaved changes. Do you want to save before closing?")
                                         .withButton ("Save")
                                         .withButton ("Don't Save")
                                         .withButton ("Cancel"),
                                     [] (int result)
                                     {
                                         if (auto* app = getRunningInstance())
                                             app->onSaveBeforeQuitResult (result);
                                     });
        return;
    }

    confirmQuitIfDriverActive();
}

void Okari_ConsoleApplication::onSaveBeforeQuitResult (int result)
{
    if (result == 1)
    {
        logInfo ("User chose to save before quit");

        // The quit goes on only once the file is written: a failed write or a
        // cancelled Save As chooser keeps the console and its session.
        auto const goOn = [] (bool written)
        {
            auto* app = getRunningInstance();

            if (app == nullptr)
                return;

            if (written)
                app->confirmQuitIfDriverActive();
            else
                logAt (Warning, "Save before quit did not complete - quit cancelled");
        };

        if (commandTarget != nullptr)
            commandTarget->saveSessionThen (goOn);
        else
            goOn (false);

        return;
    }

    if (result == 2)
    {
        logInfo ("User chose to quit without saving");
        confirmQuitIfDriverActive();
        return;
    }

    logInfo ("User cancelled quit");
}

void Okari_ConsoleApplication::confirmQuitIfDriverActive()
{
    if (audioEngine != nullptr && audioEngine->isDriverActive())
    {
        logAt (Warning, "Driver is active - warning user before quit");
        Okari::MessageBoxSeam::show (juce::MessageBoxOptions()
                                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                                         .withTitle ("DAW Active")
                                         .withMessage ("A DAW is currently using the Okari driver. Closing the Console will "
                                                       "cause the DAW to lose audio.\n\nAre you sure you want to quit?")
                                         .withButton ("Quit Anyway")
                                         .withButton ("Cancel"),
                                     [] (int result)
                                     {
                                         if (auto* app = getRunningInstance())
                                             app->onDriverActiveQuitResult (result);
                                     });
        return;
    }

    logInfo ("No active driver detected - proceeding with quit");
    quit();
}

void Okari_ConsoleApplication::onDriverActiveQuitResult (int result)
{
    if (result == 1)
    {
        logAt (Warning, "User confirmed quit despite active driver");
        quit();
        return;
    }

    logInfo ("User cancelled quit");
}

void Okari_ConsoleApplication::memoryWarningReceived()
{
}

bool Okari_ConsoleApplication::backButtonPressed()
{
    return false;
}

Okari_ConsoleApplication* Okari_ConsoleApplication::getRunningInstance()
{
    return dynamic_cast<Okari_ConsoleApplication*> (juce::JUCEApplicationBase::getInstance());
}

Okari::AutoSaveManager* Okari_ConsoleApplication::getAutoSaveManager()
{
    auto* app = getRunningInstance();
    return app != nullptr ? app->autoSaveManager.get() : nullptr;
}

RecentFilesList* Okari_ConsoleApplication::getRecentFiles()
{
    auto* app = getRunningInstance();
    return app != nullptr ? app->recentFiles.get() : nullptr;
}

void Okari_ConsoleApplication::setWindowSessionName (const juce::String& name)
{
    if (auto* app = getRunningInstance(); app != nullptr && app->mainWindow != nullptr)
        app->mainWindow->setSessionName (name);
}

juce::LookAndFeel_V4::ColourScheme Okari_ConsoleApplication::getDarkColourScheme()
{
    return { 0xff323232, 0xff262626, 0xff323232, 0xff8e989b, 0xffffffff,
             0xffa2a2a2, 0xffffffff, 0xffc2682c, 0xffffffff };
}

juce::LookAndFeel_V4::ColourScheme Okari_ConsoleApplication::getLightColourScheme()
{
    return { 0xffefefef, 0xffffffff, 0xffffffff, 0xffdddddd, 0xff000000,
             0xffa9a9a9, 0xffffffff, 0xff42a2c8, 0xff000000 };
}

void Okari_ConsoleApplication::applyTheme (bool dark)
{
    auto* app = getRunningInstance();

    if (app == nullptr)
        return;

    auto& lookAndFeel = dark ? app->darkLookAndFeel : app->lightLookAndFeel;
    lookAndFeel.setColourScheme (dark ? getDarkColourScheme() : getLightColourScheme());
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* component = desktop.getComponent (i))
            component->repaint();
}

void Okari_ConsoleApplication::setLastSessionDirectory (const juce::File& sessionFile)
{
    auto& preferences = PreferencesManager::getInstance();
    auto session = preferences.getPreferences().getChildWithName ("Session");

    if (! session.isValid())
        return;

    session.setProperty ("lastSessionDirectory", sessionFile.getParentDirectory().getFullPathName(), nullptr);

    if (! preferences.save())
        Okari::NotificationManager::getInstance().post (Okari::Warning, "Preferences Not Saved", "Failed to save the preferences file.");
}

juce::File Okari_ConsoleApplication::getLastSessionDirectory()
{
    auto const session = PreferencesManager::getInstance().getPreferences().getChildWithName ("Session");

    if (session.isValid())
    {
        auto const stored = session.getProperty ("lastSessionDirectory", juce::String()).toString();

        // An absolute path only: a relative one would name a folder under
        // whatever the working directory happens to be.
        if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
            return juce::File (stored);
    }

    auto const documents = getSpecialFolderPath (SpecialFolder::userDocuments);

    if (documents.empty())
        return {};

    return juce::File (juce::String::fromUTF8 (documents.c_str()));
}

juce::PropertiesFile::Options Okari_ConsoleApplication::getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Okari_Console";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";

    // JUCE would put a relative folder name under the home folder; the
    // console keeps every per-user file in the application-data folder.
    auto const appData = getSpecialFolderPath (SpecialFolder::userApplicationData);
    options.folderName = appData.empty() ? juce::String ("Okari")
                                         : juce::File (juce::String::fromUTF8 (appData.c_str())).getChildFile ("Okari").getFullPathName();
    return options;
}

void Okari_ConsoleApplication::configureSettings()
{
    appProperties.setStorageParameters (getSettingsOptions());
}

juce::File Okari_ConsoleApplication::setAsideUnreadableSettings (const juce::File& settingsFile)
{
    // The framework's settings reader parses the whole file with no bound
    // and its writer replaces whatever it could not read.
    Okari::BoundedFileReader::Status status;
    auto const xml = Okari::BoundedFileReader::readXml (settingsFile, maxSettingsFileBytes, status);

    if (status == Okari::BoundedFileReader::Status::missing || (xml != nullptr && xml->hasTagName ("PROPERTIES")))
        return {};

    auto const kept = Okari::BoundedFileReader::setAside (settingsFile);
    logAt (Warning, "Settings file " + settingsFile.getFullPathName() + " could not be read"
                        + (kept != juce::File() ? "; kept as " + kept.getFullPathName() : juce::String()));
    return kept;
}

void Okari_ConsoleApplication::reportSetAsideFiles (const juce::Array<juce::File>& kept)
{
    for (auto const& file : kept)
        if (file != juce::File())
            Okari::NotificationManager::getInstance().post (Okari::Warning, "Unreadable file kept",
                                                            file.getFileNameWithoutExtension() + " could not be read, so the console started without it."
                                                                + " The file was kept as:\n" + file.getFullPathName());
}

void Okari_ConsoleApplication::checkForUpdates (bool manual)
{
    constexpr std::int64_t day = 24 * 60 * 60 * 1000;
    auto* const settings = appProperties.getUserSettings();

    if (! manual)
    {
        if (settings != nullptr && ! settings->getBoolValue ("updateAutoCheck", true))
            return;

        auto const now = juce::Time::currentTimeMillis();

        if (settings != nullptr)
        {
            auto const last = (std::int64_t)settings->getDoubleValue ("updateLastCheckMs", 0.0);

            // A last check later than now (clock set back, damaged file) counts
            // as due, or automatic checks would stop for good.
            if (last > 0 && last <= now && now - last < day)
                return;
        }
    }

    // Stored before the fetch, so a failed check also counts as the day's.
    if (settings != nullptr)
    {
        settings->setValue ("updateLastCheckMs", (double)juce::Time::currentTimeMillis());
        settings->saveIfNeeded();
    }

    auto const version = getApplicationVersion();
    auto running = updateChecksRunning;
    running->fetch_add (1);
    // A plain detached thread: JUCE 7's Thread::launch lets a thread that ends
    // at once delete itself while startThread still holds its lock.
    std::thread ([version, manual, fetch = updateHttpGet, running]
                 {
                     runUpdateCheck (version, manual, fetch);
                     running->fetch_sub (1);
                 })
        .detach();
}

void Okari_ConsoleApplication::waitForUpdateChecks()
{
    // A check still fetching when the process ends would use what static
    // destruction has already taken down; its own time-outs bound the wait.
    auto const giveUp = juce::Time::getMillisecondCounterHiRes() + updateCheckWaitMs;

    while (updateChecksRunning->load() > 0 && juce::Time::getMillisecondCounterHiRes() < giveUp)
        juce::Thread::sleep (5);
}

void Okari_ConsoleApplication::quit()
{
    Okari::QuitSeam::requestQuit();
}
