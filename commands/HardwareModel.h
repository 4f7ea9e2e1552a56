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

        juce::String getDeviceName() const { return listTree.isValid() ? deviceName.get() : juce::String(); }
        int getSampleRate() const { return listTree.isValid() ? sampleRate.get() : 0; }
        int getBufferSize() const { return listTree.isValid() ? bufferSize.get() : 0; }

        bool setInputName (int position, const juce::String& newName);
        bool setOutputName (int position, const juce::String& newName);

    private:
        juce::CachedValue<juce::String> deviceName;
        juce::CachedValue<int> sampleRate;
        juce::CachedValue<int> bufferSize;
    };
} // namespace Okari
