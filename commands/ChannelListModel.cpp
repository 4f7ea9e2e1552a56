/*
 * Answers questions about a list node's input and output children by position within their own
 * type. The first question sorts the children into two vectors, and later ones read those until a
 * child is added, removed or moved in the list. Listening to the tree is what keeps the vectors
 * current, so a new list node has to come in through setListTree.
 */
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
        listTree.addListener (this);
    }

    ChannelListModel::~ChannelListModel()
    {
        listTree.removeListener (this);
    }

    bool ChannelListModel::isValid() const
    {
        return listTree.isValid() && listTree.hasType (listType);
    }

    // Replacing the node sends no child-added or child-removed message, so the index is dropped by
    // hand; otherwise it would go on serving the old list's children.
    void ChannelListModel::setListTree (juce::ValueTree newList)
    {
        listTree.removeListener (this);
        listTree = std::move (newList);
        listTree.addListener (this);
        indexed = false;
    }

    void ChannelListModel::forgetIndex (const juce::ValueTree& parent)
    {
        // Messages also come from nodes deeper down; those leave the list's own children as they
        // were, so the index stays.
        if (parent == listTree)
            indexed = false;
    }

    // For children input, output, input, one vector holds children 0 and 2 and the other child 1,
    // so input position 1 is the third child. The result refers to a member that the next indexing
    // refills, so don't keep it.
    const std::vector<juce::ValueTree>& ChannelListModel::childrenOfType (const juce::Identifier& childType) const
    {
        if (! indexed)
        {
            inputs.clear();
            outputs.clear();

            if (isValid())
            {
                for (const auto& child : listTree)
                {
                    if (child.hasType (inputType))
                        inputs.push_back (child);
                    else if (child.hasType (outputType))
                        outputs.push_back (child);
                }
            }

            indexed = true;
        }

        return childType == inputType ? inputs : outputs;
    }

    int ChannelListModel::getNumInputs() const
    {
        return static_cast<int> (childrenOfType (inputType).size());
    }

    int ChannelListModel::getNumOutputs() const
    {
        return static_cast<int> (childrenOfType (outputType).size());
    }

    juce::ValueTree ChannelListModel::getInputTree (int position) const
    {
        auto const& children = childrenOfType (inputType);
        return position >= 0 && static_cast<size_t> (position) < children.size() ? children[static_cast<size_t> (position)] : juce::ValueTree();
    }

    juce::ValueTree ChannelListModel::getOutputTree (int position) const
    {
        auto const& children = childrenOfType (outputType);
        return position >= 0 && static_cast<size_t> (position) < children.size() ? children[static_cast<size_t> (position)] : juce::ValueTree();
    }

    juce::String ChannelListModel::getInputName (int position) const
    {
        // A position out of range gives an invalid tree, whose property reads as empty text.
        return getInputTree (position)[IDs::name].toString();
    }
    juce::String ChannelListModel::getOutputName (int position) const
    {
        return getOutputTree (position)[IDs::name].toString();
    }

    // The by-value child still shares its node with the list, so the write reaches the list.
    bool ChannelListModel::renameChild (juce::ValueTree child, const juce::String& newName)
    {
        if (! child.isValid())
            return false;

        child.setProperty (IDs::name, newName, undoManager);
        return true;
    }
} // namespace Okari
