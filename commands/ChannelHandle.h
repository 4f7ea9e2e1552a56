/*
 * Reads one channel's properties through cached values and sends edits back by position or by
 * node. The cached values listen to the node, so the getters follow commands, undo and redo
 * without a new binding.
 */
#pragma once

#include "commands/ModelHandle.h"

namespace Okari
{
    /** One channel strip's view of the live tree, bound by position. Live
        values and the name are edited through commands; type, colour and
        input source are plain undoable property writes. */
    class ChannelHandle : public ModelHandle
    {
    public:
        ChannelHandle (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                       juce::UndoManager* manager, size_t mixer, size_t channel, std::function<void()> onPlainWrite = {});

        bool isValid() const;

        // An unbound handle reads 0, false and empty text.
        float getGainDb() const { return bound ? gainDb.get() : 0.0f; }
        float getPan() const { return bound ? pan.get() : 0.0f; }
        bool isMuted() const { return bound && mute.get(); }
        bool isSoloed() const { return bound && solo.get(); }
        juce::String getName() const { return bound ? name.get() : juce::String(); }
        juce::String getInputSourceId() const { return bound ? inputSourceId.get() : juce::String(); }
        juce::String getChannelColour() const { return bound ? channelColour.get() : juce::String(); }
        // An exact text match: any channelType other than "stereo" reads as not stereo.
        bool isStereo() const { return bound && channelType.get() == "stereo"; }
        bool isAux() const { return bound && channelKind.get() == "aux"; }

        void setGain (float newGainDb);
        void setPan (float newPan);
        void setMute (bool shouldMute);
        void setSolo (bool shouldSolo);
        bool toggleMute();
        bool toggleSolo();
        void setName (const juce::String& newName);

        // These three return false, with nothing written, when the handle is invalid; true does
        // not promise that a record was found.
        bool setChannelType (int type);
        bool setChannelColour (const juce::String& colour);
        bool setInputSourceId (const juce::String& sourceId);

        size_t getMixerIndex() const noexcept { return mixerIndex; }
        size_t getChannelIndex() const noexcept { return channelIndex; }

    private:
        std::shared_ptr<ChannelConfig> findRecord() const;

        // Both positions stay as given at construction, while channelTree stays with its node. If
        // channel 0 is removed, a handle made for channel 2 still sends its commands to position
        // 2, so make handles anew after channels move.
        size_t mixerIndex;
        size_t channelIndex;
        juce::ValueTree channelTree;
        // Set once the cached values refer to the node, and not cleared afterwards.
        bool bound = false;
        juce::CachedValue<float> gainDb;
        juce::CachedValue<float> pan;
        juce::CachedValue<bool> mute;
        juce::CachedValue<bool> solo;
        juce::CachedValue<juce::String> name;
        juce::CachedValue<juce::String> inputSourceId;
        juce::CachedValue<juce::String> channelType;
        juce::CachedValue<juce::String> channelKind;
        juce::CachedValue<juce::String> channelColour;
    };
} // namespace Okari
