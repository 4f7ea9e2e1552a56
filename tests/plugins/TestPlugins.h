#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

namespace OkariTest
{
    /** The .vst3 bundle folder of a test plug-in built next to the tests. */
    inline juce::File testPluginBundle (const char* binaryPath)
    {
        return juce::File (binaryPath).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    inline juce::File gainPluginBundle()
    {
        return testPluginBundle (OKARITESTGAIN_BINARY);
    }
    inline juce::File monoPluginBundle()
    {
        return testPluginBundle (OKARITESTMONO_BINARY);
    }
    inline juce::File latencyPluginBundle()
    {
        return testPluginBundle (OKARITESTLATENCY_BINARY);
    }

    /** Describes the plug-in in a bundle the way a scan would: through
        JUCE's VST3 format. Empty description when the bundle holds none. */
    inline juce::PluginDescription describePlugin (const juce::File& bundle)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
    }

    /** The exported count of the test plug-in built at binaryPath (its
        instances, whoever made them), or null. The library is loaded here as
        well and stays loaded, so it is the host's copy. */
    inline int (*instanceCounter (const char* binaryPath, const char* exportName))()
    {
        auto* const library = ::dlopen (binaryPath, RTLD_NOW | RTLD_LOCAL);
        return library != nullptr ? reinterpret_cast<int (*)()> (::dlsym (library, exportName)) : nullptr;
    }

    /** Live instances of the gain plug-in, or -1 when they cannot be counted. */
    inline int liveGainInstances()
    {
        static auto* const count = instanceCounter (OKARITESTGAIN_BINARY, "okariTestPluginLiveInstances");
        return count != nullptr ? count() : -1;
    }

    /** Gain plug-ins prepared to play (activated by their host), or -1. */
    inline int preparedGainInstances()
    {
        static auto* const count = instanceCounter (OKARITESTGAIN_BINARY, "okariTestPluginPreparedInstances");
        return count != nullptr ? count() : -1;
    }

    /** Level values the gain plug-ins reported of their own while they
        played, or -1. */
    inline int gainLevelReports()
    {
        static auto* const count = instanceCounter (OKARITESTGAIN_BINARY, "okariTestPluginLevelReports");
        return count != nullptr ? count() : -1;
    }

    /** A function the test gain plug-in exports, or null; see gainLevelReports. */
    template <typename Function>
    inline Function* gainPluginFunction (const char* exportName)
    {
        auto* const library = ::dlopen (OKARITESTGAIN_BINARY, RTLD_NOW | RTLD_LOCAL);
        return library != nullptr ? reinterpret_cast<Function*> (::dlsym (library, exportName)) : nullptr;
    }

    /** Sets every live gain plug-in's gain (0 to 1) without a gesture, as a
        wheel step in its editor does: the plug-in reports it from its own
        message thread, and this returns once it has. False when the plug-in
        cannot be reached. */
    inline bool editorSetsGain (float value)
    {
        static auto* const set = gainPluginFunction<bool (float)> ("okariTestPluginEditorSetsGain");
        return set != nullptr && set (value);
    }

    /** Moves every live gain plug-in's read-only level meter (0 to 1), as a
        plug-in shows what it plays, from its own message thread; returns once
        it has. False when it cannot be reached. */
    inline bool pluginMovesLevel (float value)
    {
        static auto* const move = gainPluginFunction<bool (float)> ("okariTestPluginMovesLevel");
        return move != nullptr && move (value);
    }

    /** Gain fixture parameters. */
    constexpr float gainPluginDefaultGain = 0.5f;
    constexpr float monoPluginGain = 0.5f;
    constexpr int latencyPluginSamples = 64;
} // namespace OkariTest

#include "plugins/PluginManager.h"
#include "support/TempFolder.h"

#include <cstdlib>

namespace OkariTest
{
    /** Test gain plug-ins made while this lives take an edit only in a block
        that has samples, as many third-party plug-ins do: until then the
        edit waits on their editor's side, out of their saved state. */
    struct EditsOnlyInBlocks
    {
        EditsOnlyInBlocks (const EditsOnlyInBlocks&) = delete;
        EditsOnlyInBlocks() { ::setenv ("OKARI_TEST_PLUGIN_EDITS_IN_BLOCKS", "1", 1); }
        ~EditsOnlyInBlocks() { ::unsetenv ("OKARI_TEST_PLUGIN_EDITS_IN_BLOCKS"); }
    };

    /** Test gain plug-ins made while this lives report each block's peak as
        their "level" meter parameter while they play. */
    struct ReportsLevel
    {
        ReportsLevel (const ReportsLevel&) = delete;
        ReportsLevel() { ::setenv ("OKARI_TEST_PLUGIN_REPORTS_LEVEL", "1", 1); }
        ~ReportsLevel() { ::unsetenv ("OKARI_TEST_PLUGIN_REPORTS_LEVEL"); }
    };

    /** The process's plug-in manager, initialised once with its cache in a
        temporary application-data folder. */
    inline PluginManager& readyPluginManager()
    {
        // The manager saves its list when it ends. Made before the folder's
        // keeper, it outlives it, and the keeper shuts it down (saving into
        // the folder) before removing the folder: saved at the process's
        // very end, the list would make the folder again and stay behind.
        static PluginManager& manager = PluginManager::getInstance();

        struct Keeper
        {
            TempFolder appData;

            ~Keeper()
            {
                ::setenv ("XDG_CONFIG_HOME", appData.get().c_str(), 1);
                manager.shutdown();
            }
        };

        static Keeper keeper;
        static auto const& appData = keeper.appData;
        static bool initialised = []
        {
            ::setenv ("XDG_CONFIG_HOME", appData.get().c_str(), 1);
            PluginManager::getInstance().initialize();

            // The console only loads plug-ins a scan has put on the known list.
            for (const auto& bundle : { gainPluginBundle(), monoPluginBundle(), latencyPluginBundle() })
                PluginManager::getInstance().getKnownPluginList().addType (describePlugin (bundle));

            return true;
        }();
        (void)initialised;
        return PluginManager::getInstance();
    }

    inline void fill (juce::AudioBuffer<float>& buffer, float value)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
    }
} // namespace OkariTest
