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

        float getGainDb() const { return gainDb.get(); }
        float getPan() const { return pan.get(); }
        bool isMuted() const { return mute.get(); }
        bool isSoloed() const { return solo.get(); }
        juce::String getName() const { return name.get(); }
        juce::String getInputSourceId() const { return inputSourceId.get(); }
        juce::String getChannelColour() const { return channelColour.get(); }
        bool isStereo() const { return channelType.get() == "stereo"; }
        bool isAux() const { return channelKind.get() == "aux"; }

        void setGain (float newGainDb);
        void setPan (float newPan);
        void setMute (bool shouldMute);
        void setSolo (bool shouldSolo);
        bool toggleMute();
        bool toggleSolo();
        void setName (const juce::String& newName);

        bool setChannelType (int type);
        bool setChannelColour (const juce::String& colour);
        bool setInputSourceId (const juce::String& sourceId);

        size_t getMixerIndex() const noexcept { return mixerIndex; }
        size_t getChannelIndex() const noexcept { return channelIndex; }

    private:
        std::shared_ptr<ChannelConfig> findRecord() const;

        size_t mixerIndex;
        size_t channelIndex;
        juce::ValueTree channelTree;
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
