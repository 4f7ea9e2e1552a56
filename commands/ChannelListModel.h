#pragma once

#include "commands/ModelHandle.h"

namespace Okari
{
    /** The shape shared by the hardware and the DAW channel lists: one node
        with input and output children, counted and named by position among
        the children of their own type. */
    class ChannelListModel : public ModelHandle
    {
    public:
        bool isValid() const;

        int getNumInputs() const;
        int getNumOutputs() const;
        juce::ValueTree getInputTree (int position) const;
        juce::ValueTree getOutputTree (int position) const;
        juce::String getInputName (int position) const;
        juce::String getOutputName (int position) const;

    protected:
        ChannelListModel (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                          juce::UndoManager* manager, std::function<void()> onPlainWrite, juce::ValueTree listNode,
                          const juce::Identifier& listType, const juce::Identifier& inputType, const juce::Identifier& outputType);

        /** Renames the child in the tree through the undo manager; false when there is none. */
        bool renameChild (juce::ValueTree child, const juce::String& newName);

        juce::ValueTree listTree;

    private:
        int countOfType (const juce::Identifier& childType) const;
        juce::ValueTree childOfType (const juce::Identifier& childType, int position) const;

        juce::Identifier listType;
        juce::Identifier inputType;
        juce::Identifier outputType;
    };
} // namespace Okari
