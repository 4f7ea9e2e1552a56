#pragma once

#include "commands/ChannelListModel.h"

namespace Okari
{
    /** The audio interface's channel layout in the live tree: its inputs and
        outputs with the user's names. */
    class HardwareModel : public ChannelListModel
    {
    public:
        HardwareModel (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                       juce::UndoManager* manager, std::function<void()> onPlainWrite = {});

        juce::String getDeviceName() const { return deviceName.get(); }
        int getSampleRate() const { return sampleRate.get(); }
        int getBufferSize() const { return bufferSize.get(); }

        bool setInputName (int position, const juce::String& newName);
        bool setOutputName (int position, const juce::String& newName);

    private:
        juce::CachedValue<juce::String> deviceName;
        juce::CachedValue<int> sampleRate;
        juce::CachedValue<int> bufferSize;
    };
} // namespace Okari
