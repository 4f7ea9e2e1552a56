#pragma once

#include "commands/ChannelHandle.h"
#include "commands/CommandDispatcher.h"
#include "commands/HardwareModel.h"
#include "commands/IPCChannelModel.h"
#include "commands/MainBusHandle.h"
#include "commands/MixerHandle.h"
#include "commands/SelectionManager.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioEngine;
class InsertChainProcessor;
class SessionManager;

// Named by pointer only; the plug-in host's module stays out of this header.
namespace juce { class AudioPluginInstance; }

namespace Okari
{
    class MeterBridge;

    /** One source a channel can take its input from. */
    struct InputSourceInfo
    {
        juce::String id;
        juce::String displayName;
        juce::String category;
    };

    /**
        The one object through which the views reach the session: the active
        mixer, the modified flag, the channel selection, the model handles,
        the input sources, the plug-in state capture and recreation, the
        hardware configuration sync and the callbacks the shell installs.
        Message thread only.
    */
    class UIBridge : public juce::ValueTree::Listener
    {
    public:
        std::function<void (size_t mixerIndex)> onRenameMixerRequested;
        std::function<void (size_t mixerIndex, size_t channelIndex)> onRenameChannelRequested;
        std::function<void (size_t mixerIndex)> onActiveMixerChanged;
        std::function<void()> onPreferencesApplied;
        std::function<void()> onDeviceSwitched;
        std::function<void (bool modified)> onModifiedChanged;
        std::function<void()> onChannelNamesChanged;
        std::function<void()> onSessionStructureChanged;
        std::function<void()> onEngineEvent;
        std::function<void()> onPluginWindowsCleaned;

        static constexpr int copyChannelSettingsCommandId = 0x1104;
        static constexpr int pasteChannelSettingsCommandId = 0x1105;

        UIBridge (AudioEngine& engine, SessionManager* sessionManager, SessionTree* sessionTree, CommandDispatcher* dispatcher,
                  MeterBridge* meterBridge, juce::UndoManager* undoManager);
        ~UIBridge() override;

        AudioEngine& getAudioEngine() const noexcept { return engine; }
        SessionManager* getSessionManager() const noexcept { return sessionManager; }
        SessionTree* getSessionTree() const noexcept { return sessionTree; }
        CommandDispatcher* getCommandDispatcher() const noexcept { return dispatcher; }
        MeterBridge* getMeterBridge() const noexcept { return meterBridge; }
        juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
        SelectionManager& getSelectionManager() noexcept { return selection; }

        size_t getActiveMixerIndex() const noexcept { return activeMixerIndex.load(); }
        bool isSessionModified() const noexcept { return modified.load(); }
        bool hasCopiedChannelSettings() const noexcept { return channelSettingsCopied; }
        bool hasBusClipboard() const noexcept { return busClipboardFilled; }

        // Session queries on the engine's current session.
        SessionConfig* getSession() const;
        size_t getNumMixers() const;
        std::shared_ptr<MixerConfig> getMixerConfig (size_t mixerIndex) const;
        bool isPluginInstanceRunning (juce::AudioPluginInstance* instance) const;
        std::vector<InputSourceInfo> getAvailableInputSources();

        // Handles bound to the engine's session, or to a default one while it has none.
        IPCChannelModel getIPCChannelModel();
        HardwareModel getHardwareModel();
        MixerHandle getMixerHandle (size_t mixerIndex);
        MainBusHandle getMainBusHandle (size_t mixerIndex);
        std::unique_ptr<MainBusHandle> createMainBusHandle (size_t mixerIndex);
        ChannelHandle getChannelHandle (size_t mixerIndex, size_t channelIndex);
        std::unique_ptr<ChannelHandle> createChannelHandle (size_t mixerIndex, size_t channelIndex);

        /** The one road for new DAW channel counts (the DAW Channels panel,
            every session replacement): the engine, the shared block, the
            session and the live tree take them, and the views rebind when the
            DAW Returns changed in number. Not undoable; false without a live
            "IPC" node. */
        bool setDawChannelCounts (int dawSends, int dawReturns);

        /** Edit > Duplicate Channel and a strip's "Duplicate Channel": one undo
            step that appends a copy of each listed channel of the mixer, in
            ascending order (MixerHandle::duplicateChannel), then marks the
            session modified. False when nothing was copied. */
        bool duplicateChannels (size_t mixerIndex, const std::vector<size_t>& channelIndices);

        void setActiveMixerIndex (size_t mixerIndex);
        void markSessionModified();
        void clearSessionModified();
        void copyMixBusSettings (size_t mixerIndex);
        void pasteMixBusSettings (size_t mixerIndex);
        void invokeCopyChannelSettings();
        void invokePasteChannelSettings();

        /** Brings the engine's session up to what a save must store: the live
            tree's values, the active mixer and every plug-in's state as its
            editor shows it, captured after the rebuild so that the tree's
            older states do not replace them. Leaves the modified flag, the
            file path and the undo history alone. Null without a session. */
        SessionConfig* prepareSessionForSave();

        // Plug-in states and instances.
        void captureAllPluginStates();
        void captureChannelPluginStates (size_t mixerIndex, size_t channelIndex);
        void recreateSessionPlugins();

        void syncHardwareConfigFromDevice();

        void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
        void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    private:
        /** Where a slot being brought up sits, for the log lines. */
        struct SlotPlace
        {
            enum Kind
            {
                channelPreFader,
                channelPostFader,
                mainBus
            };

            Kind kind;
            size_t channelIndex;
            std::string label;
        };

        void recreateChainPlugins (std::shared_ptr<InsertChain> chain, InsertChainProcessor* processor, double sampleRate,
                                   int blockSize, std::string label, int& recreated, int& failed);
        void bringUpSlot (InsertChain& chain, InsertChainProcessor& processor, size_t position, double sampleRate, int blockSize,
                          const SlotPlace& place, int& recreated, int& failed);
        void markModifiedAfterUndoOrRedo();
        SessionConfig* getHandleSession();
        std::function<void()> plainWriteMarker();

        AudioEngine& engine;
        SessionManager* sessionManager;
        SessionTree* sessionTree;
        CommandDispatcher* dispatcher;
        MeterBridge* meterBridge;
        juce::UndoManager* undoManager;
        SelectionManager selection;
        std::atomic<size_t> activeMixerIndex{ 0 };
        std::atomic<bool> modified{ false };
        bool channelSettingsCopied = false;
        float busClipboardGainDb = 0.0f;
        bool busClipboardMute = false;
        bool busClipboardFilled = false;
        std::unique_ptr<SessionConfig> fallbackSession;

        JUCE_DECLARE_WEAK_REFERENCEABLE (UIBridge)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UIBridge)
    };
} // namespace Okari
