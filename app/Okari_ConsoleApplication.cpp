#include "app/Okari_ConsoleApplication.h"

#include "app/MainWindow.h"
#include "app/OkariCommandTarget.h"
#include "logging/ConsoleLogger.h"
#include "persistence/PreferencesManager.h"
#include "platform/ShellFolders.h"
#include "ui/common/QuitSeam.h"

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
    return false;
}

void Okari_ConsoleApplication::initialise (const juce::String& commandLine)
{
    auto const logPath = juce::File::getCurrentWorkingDirectory().getChildFile ("Okari_Console_Log.txt");
    ConsoleLogger::getInstance().initialise (logPath.getFullPathName().toStdString());
    ConsoleLogger::getInstance().log (Info, "Okari Console starting. Command line: " + commandLine.toStdString());

    // The shell has nothing to show yet: start, log and leave cleanly.
    quit();
}

void Okari_ConsoleApplication::shutdown()
{
    mainWindow.reset();

    if (autoSaveManager != nullptr)
    {
        autoSaveManager->stop();
        autoSaveManager.reset();
    }

    ConsoleLogger::getInstance().log (Info, "Okari Console shut down.");
    ConsoleLogger::getInstance().shutdown();
}

void Okari_ConsoleApplication::anotherInstanceStarted (const juce::String&)
{
}

void Okari_ConsoleApplication::systemRequestedQuit()
{
    quit();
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
    preferences.save();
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
    juce::Thread::launch ([version, manual, fetch = updateHttpGet]
                          { runUpdateCheck (version, manual, fetch); });
}

void Okari_ConsoleApplication::quit()
{
    Okari::QuitSeam::requestQuit();
}
