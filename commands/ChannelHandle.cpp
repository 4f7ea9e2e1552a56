/*
 * Binds cached values to one channel node, found by position at construction, and offers the edits
 * a strip needs. Gain, pan, mute, solo and name go out as commands that carry the two positions.
 * Type, colour and input source are written straight to the bound node through the undo manager
 * and end with notePlainWrite; type and colour are also copied into the engine's record, if there
 * is one.
 */
#include "commands/ChannelHandle.h"

#include "commands/RenameChannelCommand.h"
#include "commands/SetChannelGainCommand.h"
#include "commands/SetChannelMuteCommand.h"
#include "commands/SetChannelPanCommand.h"
#include "commands/SetChannelSoloCommand.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    ChannelHandle::ChannelHandle (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                                  juce::UndoManager* manager, size_t mixer, size_t channel, std::function<void()> onPlainWrite)
        : ModelHandle (tree, engineSession, commandDispatcher, manager, std::move (onPlainWrite))
        , mixerIndex (mixer)
        , channelIndex (channel)
        , channelTree (tree != nullptr ? tree->getChannelTree (mixer, channel) : juce::ValueTree())
    {
        // Leaves bound false, so the getters use their fixed fallbacks instead of cached values
        // that refer to no node.
        if (! channelTree.isValid())
            return;

        // The last argument is what a read gives when the node lacks the property: without a
        // channelType the strip counts as mono, without a channelKind as regular.
        gainDb.referTo (channelTree, IDs::gainDb, undoManager, 0.0f);
        pan.referTo (channelTree, IDs::pan, undoManager, 0.0f);
        mute.referTo (channelTree, IDs::mute, undoManager, false);
        solo.referTo (channelTree, IDs::solo, undoManager, false);
        name.referTo (channelTree, IDs::name, undoManager, {});
        inputSourceId.referTo (channelTree, IDs::inputSourceId, undoManager, {});
        channelType.referTo (channelTree, IDs::channelType, undoManager, "mono");
        channelKind.referTo (channelTree, IDs::channelKind, undoManager, "regular");
        channelColour.referTo (channelTree, IDs::channelColour, undoManager, {});
        bound = true;
    }

    bool ChannelHandle::isValid() const
    {
        return channelTree.isValid() && channelTree.hasType (IDs::Channel);
    }

    // Looks the record up at each call and keeps no pointer, because a rebuild can replace the
    // records. No session, a mixer position past the end or an empty mixer entry gives null.
    std::shared_ptr<ChannelConfig> ChannelHandle::findRecord() const
    {
        if (session == nullptr || mixerIndex >= session->mixers.size() || session->mixers[mixerIndex] == nullptr)
            return nullptr;

        return session->mixers[mixerIndex]->getChannel (channelIndex);
    }

    void ChannelHandle::setGain (float newGainDb)
    {
        if (isValid())
            executeCommand<SetChannelGainCommand> (mixerIndex, channelIndex, newGainDb);
    }

    void ChannelHandle::setPan (float newPan)
    {
        if (isValid())
            executeCommand<SetChannelPanCommand> (mixerIndex, channelIndex, newPan);
    }

    void ChannelHandle::setMute (bool shouldMute)
    {
        if (isValid())
            executeCommand<SetChannelMuteCommand> (mixerIndex, channelIndex, shouldMute);
    }

    void ChannelHandle::setSolo (bool shouldSolo)
    {
        if (isValid())
            executeCommand<SetChannelSoloCommand> (mixerIndex, channelIndex, shouldSolo);
    }

    // Returns the value it asked for, not one read back after the command.
    bool ChannelHandle::toggleMute()
    {
        const bool value = ! isMuted();
        setMute (value);
        return value;
    }

    bool ChannelHandle::toggleSolo()
    {
        const bool value = ! isSoloed();
        setSolo (value);
        return value;
    }

    void ChannelHandle::setName (const juce::String& newName)
    {
        if (isValid())
            executeCommand<RenameChannelCommand> (mixerIndex, channelIndex, newName);
    }

    bool ChannelHandle::setChannelType (int type)
    {
        if (! isValid())
            return false;

        // Only 1 is stored as stereo. The write comes before findRecord because its listeners may
        // swap the record while it runs.
        channelTree.setProperty (IDs::channelType, type == 1 ? "stereo" : "mono", undoManager);

        // The dispatcher's follow-up of the write above has normally given the
        // channel a new record of that width already (the callback may still
        // read the old one); this covers a tree no dispatcher follows.
        if (auto record = findRecord(); record != nullptr && record->channelType != type)
            record->channelType = type;

        notePlainWrite();
        return true;
    }

    bool ChannelHandle::setChannelColour (const juce::String& colour)
    {
        if (! isValid())
            return false;

        channelTree.setProperty (IDs::channelColour, colour, undoManager);

        // A missing record does not fail the call: the tree already holds the colour.
        if (auto record = findRecord())
            record->channelColour = colour.toStdString();

        notePlainWrite();
        return true;
    }

    // Touches the tree only, so a record takes the new source from whoever follows the tree.
    bool ChannelHandle::setInputSourceId (const juce::String& sourceId)
    {
        if (! isValid())
            return false;

        channelTree.setProperty (IDs::inputSourceId, sourceId, undoManager);
        notePlainWrite();
        return true;
    }
} // namespace Okari
