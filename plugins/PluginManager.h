#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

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

    bool loadKnownPluginList (const juce::File& file);
    bool saveKnownPluginList (const juce::File& file);

    void joinScanThread();

    static constexpr const char* notInitialisedError = "PluginManager not initialized";

private:
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;
    std::atomic<int> state{ static_cast<int> (PluginManagerState::uninitialised) };
    std::atomic<bool> cancelRequested{ false };
    std::unique_ptr<std::thread> scanThread;
    std::mutex mutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginManager)
};
