#include "commands/ChannelListModel.h"

#include "model/SessionIdentifiers.h"

namespace Okari
{
    ChannelListModel::ChannelListModel (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                                        juce::UndoManager* manager, std::function<void()> onPlainWrite, juce::ValueTree listNode,
                                        const juce::Identifier& list, const juce::Identifier& input, const juce::Identifier& output)
        : ModelHandle (tree, engineSession, commandDispatcher, manager, std::move (onPlainWrite))
        , listTree (std::move (listNode))
        , listType (list)
        , inputType (input)
        , outputType (output)
    {
    }

    bool ChannelListModel::isValid() const
    {
        return listTree.isValid() && listTree.hasType (listType);
    }

    int ChannelListModel::countOfType (const juce::Identifier& childType) const
    {
        if (! isValid())
            return 0;

        int count = 0;

        for (const auto& child : listTree)
            if (child.hasType (childType))
                ++count;

        return count;
    }

    juce::ValueTree ChannelListModel::childOfType (const juce::Identifier& childType, int position) const
    {
        if (! isValid() || position < 0)
            return {};

        for (const auto& child : listTree)
            if (child.hasType (childType) && position-- == 0)
                return child;

        return {};
    }

    int ChannelListModel::getNumInputs() const
    {
        return countOfType (inputType);
    }
    int ChannelListModel::getNumOutputs() const
    {
        return countOfType (outputType);
    }
    juce::ValueTree ChannelListModel::getInputTree (int position) const
    {
        return childOfType (inputType, position);
    }
    juce::ValueTree ChannelListModel::getOutputTree (int position) const
    {
        return childOfType (outputType, position);
    }
    juce::String ChannelListModel::getInputName (int position) const
    {
        return getInputTree (position)[IDs::name].toString();
    }
    juce::String ChannelListModel::getOutputName (int position) const
    {
        return getOutputTree (position)[IDs::name].toString();
    }

    bool ChannelListModel::renameChild (juce::ValueTree child, const juce::String& newName)
    {
        if (! child.isValid())
            return false;

        child.setProperty (IDs::name, newName, undoManager);
        return true;
    }
} // namespace Okari
