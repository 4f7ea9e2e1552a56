#pragma once

#include "commands/ChannelHandle.h"

namespace Okari
{
    /** One mixer's view of the live tree, bound by position. */
    class MixerHandle : public ModelHandle
    {
    public:
        MixerHandle (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                     juce::UndoManager* manager, size_t mixer, std::function<void()> onPlainWrite = {});

        bool isValid() const;
        juce::String getName() const { return mixerTree.isValid() ? name.get() : juce::String(); }
        size_t getNumChannels() const;

        ChannelHandle getChannel (size_t channelIndex) const;

        /** The new channel's position, or -1. */
        int addChannel (const juce::String& channelName, int channelType);

        /** Appends a copy of one of its channels: the same format and kind,
            the name with " Copy", the same gain, pan, mute, solo, colour and
            input selector, fed by the same routes; no plug-ins and no sends.
            The copy's position, or -1. */
        int duplicateChannel (size_t channelIndex);

        bool setName (const juce::String& newName);

    private:
        size_t mixerIndex;
        juce::ValueTree mixerTree;
        juce::CachedValue<juce::String> name;
    };
} // namespace Okari
