#include "plugins/PluginManager.h"

#include "logging/ConsoleLogger.h"
#include "platform/SpecialFolders.h"

namespace
{
    constexpr int uninitialised = static_cast<int> (PluginManagerState::uninitialised);
    constexpr int ready = static_cast<int> (PluginManagerState::ready);
    constexpr int scanning = static_cast<int> (PluginManagerState::scanning);
    constexpr int shuttingDown = static_cast<int> (PluginManagerState::shuttingDown);

    // The per-user application-data folder, not created here; an empty file
    // when the system cannot name one.
    juce::File userApplicationDataFolder()
    {
        char path[MAX_PATH] = {};

        if (SHGetSpecialFolderPathA (nullptr, path, CSIDL_APPDATA, FALSE) && juce::File::isAbsolutePath (path))
            return juce::File (path);

        return {};
    }
} // namespace

PluginManager::PluginManager()
{
    // The process-wide instance ends after static objects made before it; a
    // format made here starts the leak checker's counters for the format
    // class first, so they still exist when that instance frees its format.
    juce::VST3PluginFormat();
}

PluginManager::~PluginManager()
{
    shutdown();
    scanThread.reset();
}

PluginManager& PluginManager::getInstance()
{
    static PluginManager instance;
    return instance;
}

void PluginManager::initialize()
{
    std::lock_guard<std::mutex> lock (mutex);

    if (state.load() != uninitialised)
        return;

    formatManager.addFormat (new juce::VST3PluginFormat());

    const auto file = getKnownPluginListFile();

    if (file == juce::File())
        ConsoleLogger::getInstance().log (Warning, "PluginManager: no application data folder, plugin list cache not loaded");
    else if (file.existsAsFile())
        loadKnownPluginList (file);

    state.store (ready);

    ConsoleLogger::getInstance().log (Info, "PluginManager initialized with " + std::to_string (formatManager.getNumFormats())
                                                + " formats, " + std::to_string (getNumKnownPlugins()) + " cached plugins");
}

bool PluginManager::loadKnownPluginList (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    if (auto xml = juce::parseXML (file))
    {
        knownPluginList.recreateFromXml (*xml);
        return true;
    }

    return false;
}

juce::File PluginManager::getKnownPluginListFile() const
{
    const auto folder = userApplicationDataFolder();

    // Without the folder there is no place for the cache; a path built on an
    // empty folder would land in the filesystem root.
    if (folder == juce::File())
        return {};

    return folder.getChildFile ("Okari").getChildFile ("PluginList.xml");
}

bool PluginManager::saveKnownPluginList (const juce::File& file)
{
    if (getNumKnownPlugins() == 0)
    {
        ConsoleLogger::getInstance().log (Info, "PluginManager: refusing to save an empty plugin list (preserving existing cache at "
                                                    + file.getFullPathName().toStdString() + ")");
        return false;
    }

    if (file == juce::File())
    {
        ConsoleLogger::getInstance().log (Warning, "PluginManager: no application data folder, plugin list cache not saved");
        return false;
    }

    auto xml = knownPluginList.createXml();

    if (xml == nullptr)
        return false;

    if (file.getParentDirectory().createDirectory().failed())
        return false;

    return xml->writeTo (file);
}

std::unique_ptr<juce::AudioPluginInstance> PluginManager::createPluginInstance (const juce::PluginDescription& description,
                                                                                double sampleRate,
                                                                                int blockSize,
                                                                                juce::String& errorMessage)
{
    std::lock_guard<std::mutex> lock (mutex);
    const int current = state.load();

    if (current == ready || current == scanning)
        return formatManager.createPluginInstance (description, sampleRate, blockSize, errorMessage);

    errorMessage = notInitialisedError;
    return {};
}

int PluginManager::getNumKnownPlugins() const
{
    return knownPluginList.getNumTypes();
}

void PluginManager::joinScanThread()
{
    if (state.load() == scanning)
        cancelRequested.store (true);

    if (scanThread != nullptr && scanThread->joinable())
        scanThread->join();

    scanThread.reset();
}

void PluginManager::shutdown()
{
    // Before the lock: an ending scan needs the mutex to add its last
    // descriptions and to save.
    joinScanThread();

    std::lock_guard<std::mutex> lock (mutex);
    const int current = state.load();

    if (current == uninitialised || current == shuttingDown)
        return;

    state.store (shuttingDown);
    saveKnownPluginList (getKnownPluginListFile());
    knownPluginList.clear();
    state.store (uninitialised);
    ConsoleLogger::getInstance().log (Info, "PluginManager shutdown");
}
