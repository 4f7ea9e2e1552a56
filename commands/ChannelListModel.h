#pragma once

#include "commands/ModelHandle.h"

#include <vector>

namespace Okari
{
    /** The shape shared by the hardware and the DAW channel lists: one node
        with input and output children, counted and named by position among
        the children of their own type. The children are indexed by type once
        per handle (again after the list's children change), so a view asking
        for every position walks the list once. */
    class ChannelListModel : public ModelHandle, private juce::ValueTree::Listener
    {
    public:
        ~ChannelListModel() override;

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

        /** Points the handle at another list node (one that replaced its own). */
        void setListTree (juce::ValueTree newList);

        juce::ValueTree listTree;

    private:
        const std::vector<juce::ValueTree>& childrenOfType (const juce::Identifier& childType) const;

        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { forgetIndex (parent); }
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { forgetIndex (parent); }
        void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { forgetIndex (parent); }
        void forgetIndex (const juce::ValueTree& parent);

        juce::Identifier listType;
        juce::Identifier inputType;
        juce::Identifier outputType;

        mutable bool indexed = false;
        mutable std::vector<juce::ValueTree> inputs;
        mutable std::vector<juce::ValueTree> outputs;
    };
} // namespace Okari
