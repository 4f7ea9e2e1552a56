#include "commands/UIBridge.h"

#include "commands/InsertTreeEdits.h"
#include "engine/AudioEngine.h"
#include "logging/AsyncLogger.h"
#include "logging/ConsoleLogger.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "persistence/PreferencesManager.h"
#include "plugins/InsertChainProcessor.h"
#include "plugins/PluginChannelLayout.h"
#include "plugins/PluginManager.h"

#include <algorithm>

namespace Okari
{
    namespace
    {
        constexpr double fallbackSampleRate = 48000.0;
        constexpr int fallbackBlockSize = 512;
        constexpr int warningLevel = 2;

        void logBridgeLine (const juce::String& message)
        {
            AsyncLogger::getInstance().log (message.toStdString());
        }

        juce::String flag (bool value)
        {
            return value ? "1" : "0";
        }

        juce::String number (size_t value)
        {
            return juce::String ((juce::uint64)value);
        }

        std::shared_ptr<ChannelConfig> channelAt (const SessionConfig& session, size_t mixerIndex, size_t channelIndex)
        {
            if (mixerIndex >= session.mixers.size() || session.mixers[mixerIndex] == nullptr)
                return nullptr;

            return session.mixers[mixerIndex]->getChannel (channelIndex);
        }

        bool hasSlots (const std::shared_ptr<InsertChain>& chain)
        {
            return chain != nullptr && ! chain->isEmpty();
        }

        /** The processor's running instance at a slot position, when it runs
            that very slot; a list not yet matching the chain gives none. */
        juce::AudioPluginInstance* runningInstance (InsertChainProcessor& processor, size_t position, const PluginSlot& slot)
        {
            auto* state = processor.getSlot (position);

            if (state == nullptr || state->instance == nullptr)
                return nullptr;

            if (! state->slotId.empty() && state->slotId != slot.slotId)
                return nullptr;

            return state->instance.get();
        }

        /** True when no callback mixes a block (it mixes only while the
            device runs), so the message thread may hand a prepared plug-in a
            block of its own. A device paused for a rebuild ran blocks until
            just now: the plug-ins they ran hold every edit already and keep
            their running state, and those they passed by (bypassed) are
            handed theirs beside the blocks. */
        bool audioRunsNoBlocks (AudioEngine& engine)
        {
            const auto state = engine.getDeviceManager().getState();
            return state == DeviceManager::idle || state == DeviceManager::error;
        }

        /** Reads the plug-in's state into the slot record, with the edits its
            editor holds handed over to it first. */
        void captureWithPendingEdits (PluginSlot& slot, InsertChainProcessor& processor, size_t position,
                                      juce::AudioPluginInstance& instance, bool audioIdle)
        {
            processor.handOverPendingEdits (position, audioIdle);
            slot.captureState (&instance);
        }

        /** Reads every running plug-in of the chain into its slot record. */
        int captureChain (const std::shared_ptr<InsertChain>& chain, InsertChainProcessor* processor, bool audioIdle)
        {
            if (! hasSlots (chain) || processor == nullptr)
                return 0;

            int captured = 0;

            for (size_t i = 0; i < chain->getNumSlots(); ++i)
            {
                const auto slot = chain->getSlot (i);

                if (slot == nullptr || ! slot->hasPlugin())
                    continue;

                if (auto* instance = runningInstance (*processor, i, *slot))
                {
                    captureWithPendingEdits (*slot, *processor, i, *instance, audioIdle);
                    ++captured;
                }
            }

            return captured;
        }

        /** The Channel node's chain of the given type, made from the record when missing. */
        juce::ValueTree findOrCreateChainNode (juce::ValueTree channelNode, const InsertChain& chain, bool preFader)
        {
            auto node = getInsertChainTree (channelNode, preFader);

            if (! node.isValid())
            {
                node = chain.toValueTree();
                channelNode.appendChild (node, nullptr);
                logBridgeLine (juce::String ("UIBridge::captureChannelPluginStates: Created InsertChain tree for ")
                         + (preFader ? "pre-fader" : "post-fader"));
            }

            return node;
        }

        /** Puts one captured slot's state into its node; true when counted. */
        bool writeCapturedSlot (juce::ValueTree chainNode, const PluginSlot& slot, size_t position, bool preFader)
        {
            auto node = findSlotChild (chainNode, slot.slotId);

            if (! node.isValid())
            {
                chainNode.appendChild (slot.toValueTree(), nullptr);
                logBridgeLine (juce::String ("UIBridge::captureChannelPluginStates: Created ") + (preFader ? "" : "post-fader ")
                         + "PluginSlot tree for slot " + number (position) + " id=" + slot.slotId);
                return true;
            }

            if (slot.pluginState.isEmpty())
                return false;

            node.setProperty (IDs::pluginState, slot.pluginState.toBase64Encoding(), nullptr);
            logBridgeLine (juce::String ("UIBridge::captureChannelPluginStates: Updated ") + (preFader ? "pre-fader" : "post-fader")
                     + " slot " + number (position) + " state (" + number (slot.pluginState.getSize()) + " bytes)");
            return true;
        }
    } // namespace

    //==============================================================================
    UIBridge::UIBridge (AudioEngine& audioEngine, SessionManager* manager, SessionTree* tree, CommandDispatcher* commandDispatcher,
                        MeterBridge* meters, juce::UndoManager* undo)
        : engine (audioEngine)
        , sessionManager (manager)
        , sessionTree (tree)
        , dispatcher (commandDispatcher)
        , meterBridge (meters)
        , undoManager (undo)
    {
        if (sessionTree != nullptr)
            sessionTree->root.addListener (this);
    }

    UIBridge::~UIBridge()
    {
        if (sessionTree != nullptr)
            sessionTree->root.removeListener (this);

        masterReference.clear();

        onPluginWindowsCleaned = nullptr;
        onEngineEvent = nullptr;
        onSessionStructureChanged = nullptr;
        onChannelNamesChanged = nullptr;
        onModifiedChanged = nullptr;
        onDeviceSwitched = nullptr;
        onPreferencesApplied = nullptr;
        onActiveMixerChanged = nullptr;
        onRenameChannelRequested = nullptr;
        onRenameMixerRequested = nullptr;
    }

    //==============================================================================
    SessionConfig* UIBridge::getSession() const
    {
        return engine.getSession();
    }

    size_t UIBridge::getNumMixers() const
    {
        const auto* session = getSession();
        return session != nullptr ? session->mixers.size() : 0;
    }

    std::shared_ptr<MixerConfig> UIBridge::getMixerConfig (size_t mixerIndex) const
    {
        const auto* session = getSession();

        if (session == nullptr || mixerIndex >= session->mixers.size())
            return nullptr;

        return session->mixers[mixerIndex];
    }

    bool UIBridge::isPluginInstanceRunning (juce::AudioPluginInstance* instance) const
    {
        return instance != nullptr && engine.isPluginInstanceActive (instance);
    }

    std::vector<InputSourceInfo> UIBridge::getAvailableInputSources()
    {
        std::vector<InputSourceInfo> sources;

        const auto hardware = getHardwareModel();

        for (int i = 0; i < hardware.getNumInputs(); ++i)
        {
            const auto name = hardware.getInputName (i);
            sources.push_back ({ "hw_in_" + juce::String (i), name.isNotEmpty() ? name : "Input " + juce::String (i + 1), "Hardware" });
        }

        const auto daw = getIPCChannelModel();

        for (int j = 0; j < daw.getNumOutputs(); ++j)
        {
            const auto name = daw.getOutputName (j);
            sources.push_back ({ "ipc_out_" + juce::String (j), name.isNotEmpty() ? name : "DAW Return " + juce::String (j + 1), "IPC" });
        }

        if (const auto* session = getSession())
            for (const auto& mixer : session->mixers)
                if (mixer != nullptr)
                    sources.push_back ({ "mixer_" + juce::String (mixer->id), juce::String (mixer->name) + " Bus", "Mixer" });

        return sources;
    }

    //==============================================================================
    SessionConfig* UIBridge::getHandleSession()
    {
        if (auto* session = getSession())
            return session;

        if (fallbackSession == nullptr)
            fallbackSession = std::make_unique<SessionConfig> (createDefaultSession (PreferencesManager::getInstance().getPreferences()));

        return fallbackSession.get();
    }

    std::function<void()> UIBridge::plainWriteMarker()
    {
        // Plain writes bypass the dispatcher's executed hook; without this an
        // edit could be lost on quit without the "Save Changes?" question.
        return [weak = juce::WeakReference<UIBridge> (this)]
        {
            if (auto* bridge = weak.get())
                bridge->markSessionModified();
        };
    }

    IPCChannelModel UIBridge::getIPCChannelModel()
    {
        return IPCChannelModel (sessionTree, getHandleSession(), dispatcher, undoManager, &engine, plainWriteMarker());
    }

    bool UIBridge::setDawChannelCounts (int dawSends, int dawReturns)
    {
        auto model = getIPCChannelModel();

        if (! model.isValid())
            return false;

        auto const listedReturns = model.getNumOutputs();
        auto const runningReturns = engine.getIpcOutputCount();
        model.setChannelCounts (dawSends, dawReturns);

        // The strips' input lists and the DAW Return meters they hold follow
        // the returns; a replaced session's tree may already list them while
        // the engine still ran other counts.
        if ((getIPCChannelModel().getNumOutputs() != listedReturns || engine.getIpcOutputCount() != runningReturns)
            && onChannelNamesChanged != nullptr)
            onChannelNamesChanged();

        return true;
    }

    bool UIBridge::duplicateChannels (size_t mixerIndex, const std::vector<size_t>& channelIndices)
    {
        if (undoManager == nullptr || getSession() == nullptr)
            return false;

        auto ascending = channelIndices;
        std::sort (ascending.begin(), ascending.end());
        ascending.erase (std::unique (ascending.begin(), ascending.end()), ascending.end());
        undoManager->beginNewTransaction ("Duplicate Channel");
        bool copied = false;

        for (const auto channel : ascending)
            copied = getMixerHandle (mixerIndex).duplicateChannel (channel) >= 0 || copied;

        markSessionModified();
        return copied;
    }

    HardwareModel UIBridge::getHardwareModel()
    {
        return HardwareModel (sessionTree, getHandleSession(), dispatcher, undoManager, plainWriteMarker());
    }

    MixerHandle UIBridge::getMixerHandle (size_t mixerIndex)
    {
        return MixerHandle (sessionTree, getHandleSession(), dispatcher, undoManager, mixerIndex, plainWriteMarker());
    }

    MainBusHandle UIBridge::getMainBusHandle (size_t mixerIndex)
    {
        return MainBusHandle (sessionTree, getHandleSession(), dispatcher, undoManager, mixerIndex, plainWriteMarker());
    }

    std::unique_ptr<MainBusHandle> UIBridge::createMainBusHandle (size_t mixerIndex)
    {
        return std::make_unique<MainBusHandle> (sessionTree, getHandleSession(), dispatcher, undoManager, mixerIndex, plainWriteMarker());
    }

    ChannelHandle UIBridge::getChannelHandle (size_t mixerIndex, size_t channelIndex)
    {
        return ChannelHandle (sessionTree, getHandleSession(), dispatcher, undoManager, mixerIndex, channelIndex, plainWriteMarker());
    }

    std::unique_ptr<ChannelHandle> UIBridge::createChannelHandle (size_t mixerIndex, size_t channelIndex)
    {
        return std::make_unique<ChannelHandle> (sessionTree, getHandleSession(), dispatcher, undoManager, mixerIndex, channelIndex,
                                                plainWriteMarker());
    }

    //==============================================================================
    void UIBridge::setActiveMixerIndex (size_t mixerIndex)
    {
        if (activeMixerIndex.exchange (mixerIndex) == mixerIndex)
            return;

        if (sessionTree != nullptr)
            sessionTree->root.setProperty (IDs::activeMixerIndex, (int)mixerIndex, nullptr);

        if (onActiveMixerChanged)
            onActiveMixerChanged (mixerIndex);
    }

    void UIBridge::markSessionModified()
    {
        if (! modified.exchange (true) && onModifiedChanged)
            onModifiedChanged (true);
    }

    void UIBridge::clearSessionModified()
    {
        if (modified.exchange (false) && onModifiedChanged)
            onModifiedChanged (false);
    }

    void UIBridge::copyMixBusSettings (size_t mixerIndex)
    {
        const auto bus = getMainBusHandle (mixerIndex);

        if (! bus.isValid())
            return;

        busClipboardGainDb = bus.getGainDb();
        busClipboardMute = bus.isMuted();
        busClipboardFilled = true;
    }

    void UIBridge::pasteMixBusSettings (size_t mixerIndex)
    {
        if (! busClipboardFilled)
            return;

        auto bus = getMainBusHandle (mixerIndex);

        if (! bus.isValid())
            return;

        if (undoManager != nullptr)
            undoManager->beginNewTransaction ("Paste Mix Bus Settings");

        bus.setGain (busClipboardGainDb);
        bus.setMute (busClipboardMute);
    }

    void UIBridge::invokeCopyChannelSettings()
    {
        if (dispatcher != nullptr)
            dispatcher->invokeCommand (copyChannelSettingsCommandId);

        channelSettingsCopied = true;
    }

    void UIBridge::invokePasteChannelSettings()
    {
        if (dispatcher != nullptr)
            dispatcher->invokeCommand (pasteChannelSettingsCommandId);
    }

    //==============================================================================
    void UIBridge::markModifiedAfterUndoOrRedo()
    {
        // Undo and redo change the session as much as the edit did; only the
        // undo manager knows it is stepping, so every change it makes counts.
        if (undoManager != nullptr && undoManager->isPerformingUndoRedo())
            markSessionModified();
    }

    void UIBridge::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
    {
        markModifiedAfterUndoOrRedo();
    }

    void UIBridge::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
    {
        markModifiedAfterUndoOrRedo();
    }

    void UIBridge::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
    {
        markModifiedAfterUndoOrRedo();
    }

    void UIBridge::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
    {
        markModifiedAfterUndoOrRedo();

        if (! parent.hasType (IDs::Session) || ! child.hasType (IDs::Mixer))
            return;

        // By the time the message arrives the dispatcher has rebuilt the
        // session, so the mixer count is the new one.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<UIBridge> (this)]
                                         {
                                             auto* bridge = weak.get();

                                             if (bridge == nullptr)
                                                 return;

                                             const auto count = bridge->getNumMixers();

                                             if (count > 0 && bridge->activeMixerIndex.load() >= count)
                                                 bridge->setActiveMixerIndex (count - 1); });
    }

    //==============================================================================
    SessionConfig* UIBridge::prepareSessionForSave()
    {
        if (dispatcher != nullptr)
            dispatcher->syncModelFromTree();

        auto* session = getSession();

        if (session == nullptr)
            return nullptr;

        if (dispatcher == nullptr && sessionTree != nullptr)
            sessionTree->rebuildSessionFromTree (*session);

        session->activeMixerIndex = getActiveMixerIndex();
        captureAllPluginStates();
        return session;
    }

    void UIBridge::captureAllPluginStates()
    {
        auto* session = getSession();

        if (session == nullptr)
        {
            logBridgeLine ("UIBridge::captureAllPluginStates: No session available");
            return;
        }

        int captured = 0;
        const bool audioIdle = audioRunsNoBlocks (engine);

        for (size_t m = 0; m < session->mixers.size(); ++m)
        {
            const auto& mixer = session->mixers[m];

            if (mixer == nullptr)
                continue;

            for (size_t c = 0; c < mixer->channels.size(); ++c)
            {
                const auto& channel = mixer->channels[c];

                if (channel == nullptr)
                    continue;

                captured += captureChain (channel->preFaderInserts, engine.getChannelPreFaderChain (m, c), audioIdle);
                captured += captureChain (channel->postFaderInserts, engine.getChannelPostFaderChain (m, c), audioIdle);
            }

            // Main-bus plug-ins keep their state across rebuilds and saves too.
            captured += captureChain (mixer->mainBusPreChain, engine.getMainBusPreChain (m), audioIdle);
            captured += captureChain (mixer->mainBusPostChain, engine.getMainBusPostChain (m), audioIdle);
        }

        logBridgeLine ("UIBridge::captureAllPluginStates: Captured " + juce::String (captured) + " plugin states");
    }

    void UIBridge::captureChannelPluginStates (size_t mixerIndex, size_t channelIndex)
    {
        auto* session = getSession();

        if (session == nullptr)
        {
            logBridgeLine ("UIBridge::captureChannelPluginStates: No session available");
            return;
        }

        const auto channel = channelAt (*session, mixerIndex, channelIndex);

        if (channel == nullptr)
            return;

        logBridgeLine ("UIBridge::captureChannelPluginStates: Capturing for mixer " + number (mixerIndex) + " channel " + number (channelIndex));

        auto channelNode = sessionTree != nullptr ? sessionTree->getChannelTree (mixerIndex, channelIndex) : juce::ValueTree();

        if (! channelNode.isValid())
        {
            logBridgeLine ("UIBridge::captureChannelPluginStates: Channel tree not found");
            return;
        }

        int count = 0;
        const bool audioIdle = audioRunsNoBlocks (engine);
        const auto& pre = channel->preFaderInserts;
        logBridgeLine ("UIBridge::captureChannelPluginStates: preFaderInserts=" + flag (pre != nullptr) + ", isEmpty=" + flag (! hasSlots (pre)));

        if (hasSlots (pre))
        {
            auto* processor = engine.getChannelPreFaderChain (mixerIndex, channelIndex);
            logBridgeLine ("UIBridge::captureChannelPluginStates: processor=" + flag (processor != nullptr));

            if (processor != nullptr)
            {
                auto chainNode = findOrCreateChainNode (channelNode, *pre, true);
                logBridgeLine ("UIBridge::captureChannelPluginStates: chain slots=" + number (pre->getNumSlots()) + ", preFaderTree valid="
                         + flag (chainNode.isValid()) + ", preFaderTree children=" + juce::String (chainNode.getNumChildren()));

                for (size_t i = 0; i < pre->getNumSlots(); ++i)
                {
                    const auto slot = pre->getSlot (i);
                    auto* state = processor->getSlot (i);
                    auto* instance = slot != nullptr ? runningInstance (*processor, i, *slot) : nullptr;
                    logBridgeLine ("UIBridge::captureChannelPluginStates: slot " + number (i) + " - slot=" + flag (slot != nullptr)
                             + ", hasPlugin=" + flag (slot != nullptr && slot->hasPlugin()) + ", runtimeState=" + flag (state != nullptr)
                             + ", instance=" + flag (instance != nullptr));

                    if (slot == nullptr || ! slot->hasPlugin() || instance == nullptr)
                        continue;

                    captureWithPendingEdits (*slot, *processor, i, *instance, audioIdle);

                    if (writeCapturedSlot (chainNode, *slot, i, true))
                        ++count;
                }
            }
        }

        const auto& post = channel->postFaderInserts;
        auto* postProcessor = engine.getChannelPostFaderChain (mixerIndex, channelIndex);

        if (hasSlots (post) && postProcessor != nullptr)
        {
            auto chainNode = findOrCreateChainNode (channelNode, *post, false);

            for (size_t i = 0; i < post->getNumSlots(); ++i)
            {
                const auto slot = post->getSlot (i);

                if (slot == nullptr || ! slot->hasPlugin())
                    continue;

                if (auto* instance = runningInstance (*postProcessor, i, *slot))
                {
                    captureWithPendingEdits (*slot, *postProcessor, i, *instance, audioIdle);

                    if (writeCapturedSlot (chainNode, *slot, i, false))
                        ++count;
                }
            }
        }

        logBridgeLine ("UIBridge::captureChannelPluginStates: Captured " + juce::String (count) + " plugin states for channel " + number (channelIndex));
    }

    //==============================================================================
    void UIBridge::recreateSessionPlugins()
    {
        auto* session = getSession();

        if (session == nullptr)
        {
            logBridgeLine ("UIBridge::recreateSessionPlugins: No session available");
            return;
        }

        double sampleRate = engine.getCurrentSampleRate();
        int blockSize = engine.getCurrentBufferSize();

        if (sampleRate <= 0.0)
            sampleRate = fallbackSampleRate;

        if (blockSize < 1)
            blockSize = fallbackBlockSize;

        logBridgeLine ("UIBridge::recreateSessionPlugins: Starting plugin recreation at " + juce::String (sampleRate, 6) + " Hz, block "
                 + juce::String (blockSize));

        int recreated = 0;
        int failed = 0;

        for (size_t m = 0; m < session->mixers.size(); ++m)
        {
            const auto mixer = session->mixers[m];

            if (mixer == nullptr)
                continue;

            for (size_t c = 0; c < mixer->channels.size(); ++c)
            {
                const auto channel = mixer->channels[c];

                if (channel == nullptr)
                    continue;

                if (hasSlots (channel->preFaderInserts))
                {
                    auto& chain = *channel->preFaderInserts;
                    logBridgeLine ("UIBridge: Processing pre-fader for channel " + number (c) + ", chain has " + number (chain.getNumSlots())
                             + " slots");

                    if (auto* processor = engine.getChannelPreFaderChain (m, c))
                    {
                        logBridgeLine ("UIBridge: Got processor, calling forceApplyPendingChain");
                        processor->forceApplyPendingChain();
                        logBridgeLine ("UIBridge: forceApplyPendingChain done, processor slot count = " + number (processor->getNumSlots()));

                        for (size_t i = 0; i < chain.getNumSlots(); ++i)
                        {
                            logBridgeLine ("UIBridge: Checking slot " + number (i));
                            bringUpSlot (chain, *processor, i, sampleRate, blockSize, { SlotPlace::channelPreFader, c, {} }, recreated, failed);
                        }
                    }
                }

                auto* postProcessor = engine.getChannelPostFaderChain (m, c);

                if (hasSlots (channel->postFaderInserts) && postProcessor != nullptr)
                {
                    postProcessor->forceApplyPendingChain();

                    for (size_t i = 0; i < channel->postFaderInserts->getNumSlots(); ++i)
                        bringUpSlot (*channel->postFaderInserts, *postProcessor, i, sampleRate, blockSize,
                                     { SlotPlace::channelPostFader, c, {} }, recreated, failed);
                }
            }

            recreateChainPlugins (mixer->mainBusPreChain, engine.getMainBusPreChain (m), sampleRate, blockSize,
                                  "mixer " + std::to_string (m) + " main-bus pre-fader", recreated, failed);
            recreateChainPlugins (mixer->mainBusPostChain, engine.getMainBusPostChain (m), sampleRate, blockSize,
                                  "mixer " + std::to_string (m) + " main-bus post-fader", recreated, failed);
        }

        logBridgeLine ("UIBridge::recreateSessionPlugins: Completed. Recreated: " + juce::String (recreated) + ", Failed: " + juce::String (failed));
    }

    void UIBridge::recreateChainPlugins (std::shared_ptr<InsertChain> chain, InsertChainProcessor* processor, double sampleRate,
                                         int blockSize, std::string label, int& recreated, int& failed)
    {
        if (! hasSlots (chain) || processor == nullptr)
            return;

        processor->forceApplyPendingChain();
        const SlotPlace place{ SlotPlace::mainBus, 0, std::move (label) };

        for (size_t i = 0; i < chain->getNumSlots(); ++i)
            bringUpSlot (*chain, *processor, i, sampleRate, blockSize, place, recreated, failed);
    }

    void UIBridge::bringUpSlot (InsertChain& chain, InsertChainProcessor& processor, size_t position, double sampleRate,
                                int blockSize, const SlotPlace& place, int& recreated, int& failed)
    {
        const auto slot = chain.getSlot (position);

        if (slot == nullptr || ! slot->hasPlugin())
            return;

        if (auto* state = processor.getSlot (position); state != nullptr && state->instance != nullptr)
            return; // running: keeps its own current state

        const auto& description = slot->description;
        const auto name = description.name;

        if (place.kind == SlotPlace::channelPreFader)
            logBridgeLine ("UIBridge: Slot has plugin: " + name + ", format: " + description.pluginFormatName + ", file: "
                     + description.fileOrIdentifier);

        const auto where = [&place, position]
        {
            switch (place.kind)
            {
                case SlotPlace::channelPreFader:
                    return " for channel " + number (place.channelIndex) + " pre-fader slot " + number (position);
                case SlotPlace::channelPostFader:
                    return " for channel " + number (place.channelIndex) + " post-fader slot " + number (position);
                case SlotPlace::mainBus:
                default:
                    return " (" + juce::String (place.label) + " slot " + number (position) + ")";
            }
        };
        const auto labelSuffix = place.kind == SlotPlace::mainBus ? " (" + juce::String (place.label) + ")" : juce::String();

        auto& manager = PluginManager::getInstance();

        // A session file names the plug-in binary; only plug-ins the scan has
        // vouched for are loaded. The slot keeps its description and state.
        if (! manager.isKnownPlugin (description))
        {
            ++failed;
            ConsoleLogger::getInstance().log (warningLevel, ("UIBridge: Plugin '" + name + "' (" + description.pluginFormatName + ", "
                                                             + description.fileOrIdentifier
                                                             + ") is not in the known plugin list - slot left empty")
                                                                .toStdString());
            return;
        }

        juce::String error;
        auto instance = manager.createPluginInstance (description, sampleRate, blockSize, error);

        if (instance == nullptr)
        {
            ++failed;
            logBridgeLine ("UIBridge: Failed to recreate plugin '" + name + "'" + labelSuffix + ": " + error);
            return;
        }

        if (! slot->pluginState.isEmpty())
            instance->setStateInformation (slot->pluginState.getData(), (int)slot->pluginState.getSize());

        configurePluginChannelLayout (*instance, processor.getNumChannels());
        instance->prepareToPlay (sampleRate, blockSize);

        // Published to the running chain in one step: the list a block may be
        // reading is not written.
        if (! processor.bringUpSlot (position, std::move (instance)))
        {
            ++failed;
            logBridgeLine ("UIBridge: No runtime state at slot " + number (position) + " for plugin '" + name + "'" + labelSuffix);
            return;
        }

        ++recreated;
        logBridgeLine ("UIBridge: Recreated plugin '" + name + "'" + where());
    }

    //==============================================================================
    void UIBridge::syncHardwareConfigFromDevice()
    {
        logBridgeLine ("UIBridge::syncHardwareConfigFromDevice - CALLED");
        auto* session = getSession();

        if (session == nullptr)
        {
            logBridgeLine ("UIBridge::syncHardwareConfigFromDevice - NO SESSION, returning early");
            return;
        }

        const int inputs = engine.getActiveInputChannelCount();
        const int outputs = engine.getActiveOutputChannelCount();
        logBridgeLine ("UIBridge::syncHardwareConfigFromDevice - numInputs=" + juce::String (inputs) + ", numOutputs=" + juce::String (outputs));

        if (inputs == 0 && outputs == 0)
        {
            logBridgeLine ("UIBridge::syncHardwareConfigFromDevice - NO CHANNELS, returning early");
            return;
        }

        auto& hw = session->hwConfig;
        const auto oldInputNames = hw.inputChannelNames;
        const auto oldOutputNames = hw.outputChannelNames;
        const auto oldInputColours = hw.inputChannelColours;
        const auto oldOutputColours = hw.outputChannelColours;

        logBridgeLine ("UIBridge: syncHardwareConfigFromDevice - oldInputNames.size() = " + number (oldInputNames.size()));

        for (size_t i = 0; i < oldInputNames.size() && i < 4; ++i)
            logBridgeLine ("  oldInputNames[" + number (i) + "] = '" + oldInputNames[i] + "'");

        const double deviceRate = engine.getCurrentSampleRate();
        const int deviceBlock = engine.getCurrentBufferSize();
        const auto rate = deviceRate > 0.0 ? (std::int32_t)deviceRate : hw.sampleRate;
        const auto block = deviceBlock >= 1 ? deviceBlock : hw.bufferSize;

        hw.configure (engine.getCurrentDeviceName().toStdString(), rate, block, inputs, outputs);

        for (int j = 0; j < inputs && j < (int)oldInputNames.size(); ++j)
        {
            const auto& old = oldInputNames[(size_t)j];

            if (! old.empty() && old != "Input " + std::to_string (j + 1))
                hw.setInputChannelName (j, old);
        }

        for (int j = 0; j < outputs && j < (int)oldOutputNames.size(); ++j)
        {
            const auto& old = oldOutputNames[(size_t)j];

            if (! old.empty() && old != "Output " + std::to_string (j + 1) && j < hw.numOutputChannels)
                hw.setOutputChannelName (j, old);
        }

        const auto restoreColours = [] (const std::vector<std::string>& oldColours, std::vector<std::string>& colours, int count)
        {
            for (int j = 0; j < count && j < (int)oldColours.size(); ++j)
            {
                if (oldColours[(size_t)j].empty())
                    continue;

                if ((int)colours.size() < count)
                    colours.resize ((size_t)count);

                colours[(size_t)j] = oldColours[(size_t)j];
            }
        };

        restoreColours (oldInputColours, hw.inputChannelColours, hw.numInputChannels);
        restoreColours (oldOutputColours, hw.outputChannelColours, hw.numOutputChannels);

        logBridgeLine ("UIBridge: syncHardwareConfigFromDevice - AFTER restore, hwConfig.inputChannelNames.size() = "
                 + number (hw.inputChannelNames.size()));

        for (size_t i = 0; i < hw.inputChannelNames.size() && i < 4; ++i)
            logBridgeLine ("  hwConfig.inputChannelNames[" + number (i) + "] = '" + hw.inputChannelNames[i] + "'");

        if (sessionTree != nullptr)
            sessionTree->syncHardware (hw);

        logBridgeLine ("UIBridge::syncHardwareConfigFromDevice - calling audioEngine.updateRuntimeState()");
        engine.updateRuntimeState();
        logBridgeLine ("UIBridge::syncHardwareConfigFromDevice - updateRuntimeState() returned");

        if (onDeviceSwitched)
        {
            logBridgeLine ("UIBridge::syncHardwareConfigFromDevice - calling onDeviceSwitched()");
            onDeviceSwitched();
        }

        logBridgeLine ("UIBridge::syncHardwareConfigFromDevice - COMPLETE");
    }
} // namespace Okari
