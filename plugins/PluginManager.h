#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** What the plug-in manager is doing; the log prints the number. */
enum class PluginManagerState : int
{
    uninitialised = 0,
    ready = 1,
    scanning = 2,
    shuttingDown = 3
};

/**
    The process-wide keeper of what the console knows about plug-ins: the
    VST3 format, the list of known plug-in descriptions with its cache file,
    and the creation of plug-in instances for insert slots. Message thread
    only, apart from the scan thread; the audio thread never touches it.

    The console uses the one instance from getInstance; tests make their own.
*/
class PluginManager
{
public:
    PluginManager();
    ~PluginManager();

    static PluginManager& getInstance();

    void initialize();
    void shutdown();

    int getNumKnownPlugins() const;

    /** Whether the known list holds this plug-in: same format, file and
        unique id. Only such plug-ins are loaded from a session's slots, so a
        session file cannot make the console load code from any path. */
    bool isKnownPlugin (const juce::PluginDescription& description) const;
    int getState() const noexcept { return state.load(); }

    juce::KnownPluginList& getKnownPluginList() noexcept { return knownPluginList; }
    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }

    /** Creates an instance synchronously at the given rate and block size;
        empty with errorMessage set on failure. The caller owns the result. */
    std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::PluginDescription& description,
                                                                     double sampleRate,
                                                                     int blockSize,
                                                                     juce::String& errorMessage);

    /** "PluginList.xml" in the folder "Okari" of the per-user application
        data folder; an empty file when that folder is not available. */
    juce::File getKnownPluginListFile() const;

    /** A list file larger than this is unreadable. */
    static constexpr juce::int64 maxListFileBytes = 32 * 1024 * 1024;

    /** Reads the list within the size and nesting bounds; a file that cannot
        be read is renamed to "PluginList.xml.unreadable" beside it. */
    bool loadKnownPluginList (const juce::File& file);
    bool saveKnownPluginList (const juce::File& file);

    /** Where a load kept an unreadable list file, once; empty when it did not. */
    juce::File takeSetAsideFile();

    void joinScanThread();

    using ProgressCallback = std::function<void (float)>;
    using CompletionCallback = std::function<void (bool, int)>;
    using StatusCallback = std::function<void (const juce::String&)>;

    /** Scans the system's VST3 folders out of process (scanForPluginsAsync). */
    void scanDefaultPaths (ProgressCallback progressCallback, CompletionCallback completionCallback, StatusCallback statusCallback);

    /** Starts a scan of the plug-in files in the folders on a thread of its
        own and returns at once; only while ready. Callbacks run on the
        message thread. */
    void scanForPluginsAsync (const juce::StringArray& folders,
                              ProgressCallback progressCallback,
                              CompletionCallback completionCallback,
                              StatusCallback statusCallback);

    /** The first scanner program found in the folder, or in "ConsoleApp"
        beside it; an empty file when there is none. */
    static juce::File findScannerExecutableIn (const juce::File& executableFolder);

    /** Every file and folder named "*.vst3" beneath the folders, at all levels. */
    static juce::StringArray findPluginFiles (const juce::StringArray& folders);

    /** Test-only: the scanner program to start instead of the one beside the
        executable, and a shorter time limit per scanner. */
    void setScannerForTesting (const juce::File& scanner, int timeLimitMs);

    /** Test-only: the machine-wide VST3 folders the default scan looks in, so
        no test depends on what is installed on the machine. A program a test
        starts gets them from OKARI_SYSTEM_VST3_FOLDERS (colon-separated,
        empty for none). */
    void setSystemVst3FoldersForTesting (std::vector<juce::File> folders);

    static constexpr const char* notInitialisedError = "PluginManager not initialized";
    static constexpr int maxConcurrentScanners = 20;
    static constexpr int scannerTimeLimitMs = 30000;
    static constexpr int scanPollIntervalMs = 50;
    static constexpr const char* pluginSeparator = "---PLUGIN_SEPARATOR---";
    // A scanner's output beyond this is read and dropped, so it never blocks.
    static constexpr std::size_t maxScannerOutputBytes = 16 * 1024 * 1024;

private:
    class OutOfProcessScan;

    void runOutOfProcessScan (juce::StringArray folders,
                              ProgressCallback progressCallback,
                              CompletionCallback completionCallback,
                              StatusCallback statusCallback);
    juce::File findScannerExecutable() const;

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;
    std::atomic<int> state{ static_cast<int> (PluginManagerState::uninitialised) };
    std::atomic<bool> cancelRequested{ false };
    std::unique_ptr<std::thread> scanThread;
    std::mutex mutex;
    juce::File setAsideFile;

    juce::File scannerOverride;
    int scanTimeLimitMs = scannerTimeLimitMs;
    std::vector<juce::File> systemVst3Folders{ juce::File ("/usr/lib/vst3"), juce::File ("/usr/local/lib/vst3") };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginManager)
};
