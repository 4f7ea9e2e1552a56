// The edit commands of OkariCommandTarget: channel and mixer edits on the
// selection, undo and redo, and the channel-settings clipboard. The session-file
// commands and the command table live in OkariCommandTarget.cpp.
#include "app/OkariCommandTarget.h"

#include "commands/CommandDispatcher.h"
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "commands/SessionSyncManager.h"
#include "commands/UIBridge.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "ui/common/MessageBoxSeam.h"
#include "ui/shell/NotificationManager.h"

namespace Okari
{
    namespace
    {
        void notifyEdit (NotificationLevel level, const juce::String& title, const juce::String& message)
        {
            NotificationManager::getInstance().post (level, title, message, {}, {}, false);
        }

        // action is the command's name as it should read inside the sentence: "Delete" gives "then
        // try Delete again." Delete, Rename and Duplicate call this; the commands built on
        // visitSelected just return false when nothing is selected.
        void warnNothingSelected (const juce::String& action)
        {
            notifyEdit (Warning, "No channels selected", "Click a channel strip to select it, then try " + action + " again.");
        }
    } // namespace

    // Only the sign of delta counts, so -5 lowers by one dB like -1, and 0 counts as up.
    float OkariCommandTarget::nudgedGain (float currentDb, int delta)
    {
        // Handled before the clamp below, which would otherwise lift the gain back to -60. From
        // -60 a nudge down gives -61, and from -99.5 it stops at -100.
        if (delta < 0 && currentDb <= -60.0f)
            return juce::jmax (-100.0f, currentDb - 1.0f);

        // The clamp also makes a nudge up from below the range land on its lower end: -80 becomes
        // -79 and is then raised to -60. At the top, 9.5 up gives 10.
        return juce::jlimit (-60.0f, 10.0f, currentDb + (float)(delta < 0 ? -1 : 1));
    }

    // The result says whether there was a selection to visit, not whether anything changed: it is
    // true even if visit stopped early or every handle was invalid.
    template <typename Visit>
    bool OkariCommandTarget::visitSelected (const juce::String& transaction, Visit&& visit)
    {
        if (uiBridge == nullptr)
            return false;

        auto const mixer = uiBridge->getActiveMixerIndex();
        // Held as a copy, so the loop runs over the selection as it stood when the command began,
        // whatever visit does.
        auto const selected = uiBridge->getSelectionManager().getSelectedChannels (mixer);

        if (selected.empty())
            return false;

        // Opened only after the empty check, so a command with no selection adds no step. Changes
        // recorded from here until the next beginNewTransaction are undone together. Without an
        // undo manager the visit still runs.
        if (undoManager != nullptr && transaction.isNotEmpty())
            undoManager->beginNewTransaction (transaction);

        for (auto const channel : selected)
        {
            auto handle = uiBridge->getChannelHandle (mixer, channel);

            if (! visit (handle))
                break;
        }

        return true;
    }

    template <typename Edit>
    bool OkariCommandTarget::editSelected (const juce::String& transaction, Edit&& edit)
    {
        // edit can be captured by reference because visitSelected makes its last call to the
        // lambda before it returns.
        return visitSelected (transaction, [&edit] (ChannelHandle& handle)
                              {
                                  // An invalid handle is skipped, and the lambda still returns
                                  // true so that the channels after it are edited.
                                  if (handle.isValid())
                                      edit (handle);

                                  return true; });
    }

    bool OkariCommandTarget::panSelected (float pan)
    {
        // The sign alone picks the undo step's name, so the names fit only if callers pass an end
        // position or 0; a pan of -0.3 would also be recorded as "Pan Hard Left".
        auto const name = pan < 0.0f ? "Pan Hard Left" : (pan > 0.0f ? "Pan Hard Right" : "Pan Centre");
        return editSelected (name, [pan] (ChannelHandle& handle)
                             { handle.setPan (pan); });
    }

    bool OkariCommandTarget::nudgeGainSelected (int delta)
    {
        // Each channel moves from its own gain, so the offsets within the selection survive until
        // one reaches a limit: -10 and -3 nudged up become -9 and -2.
        return editSelected (delta < 0 ? "Nudge Gain Down" : "Nudge Gain Up",
                             [delta] (ChannelHandle& handle)
                             { handle.setGain (nudgedGain (handle.getGainDb(), delta)); });
    }

    bool OkariCommandTarget::setUnitySelected()
    {
        return editSelected ("Set to Unity", [] (ChannelHandle& handle)
                             { handle.setGain (0.0f); });
    }

    bool OkariCommandTarget::toggleSoloSelected()
    {
        // Each channel flips its own state. With one soloed and one unsoloed channel selected, the
        // two swap rather than ending up alike.
        return editSelected ("Toggle Solo", [] (ChannelHandle& handle)
                             { handle.setSolo (! handle.isSoloed()); });
    }

    bool OkariCommandTarget::toggleMuteSelected()
    {
        // Flipped per channel as for solo, so a mixed selection stays mixed.
        return editSelected ("Toggle Mute", [] (ChannelHandle& handle)
                             { handle.setMute (! handle.isMuted()); });
    }

    bool OkariCommandTarget::deleteSelectedChannels()
    {
        if (uiBridge == nullptr)
            return false;

        auto const mixer = uiBridge->getActiveMixerIndex();
        auto& selection = uiBridge->getSelectionManager();
        // The copy is needed to the end of the method: the selection itself is cleared after the
        // deletions, and the renumbering then still needs the old indices.
        auto const selected = selection.getSelectedChannels (mixer);

        if (selected.empty())
        {
            warnNothingSelected ("Delete");
            return false;
        }

        auto* session = uiBridge->getSession();
        auto* tree = uiBridge->getSessionTree();
        auto* bridgeDispatcher = uiBridge->getCommandDispatcher();

        // Everything the deletions need is checked before the transaction opens, so bailing out
        // here leaves both the session and the undo history untouched.
        if (session == nullptr || tree == nullptr || bridgeDispatcher == nullptr || undoManager == nullptr)
            return false;

        // One transaction spans the whole loop, so a single undo brings back all the deleted
        // channels.
        undoManager->beginNewTransaction (selected.size() == 1 ? "Delete Channel" : "Delete Channels");

        // From the highest index down, so the lower indices still name their channels.
        for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        {
            // Must come before the delete, because afterwards this index names the next channel or
            // none at all.
            uiBridge->captureChannelPluginStates (mixer, *it);

            // The dispatcher's structure hook rebuilds the engine once per deletion.
            bridgeDispatcher->execute (std::make_unique<DeleteChannelCommand> (*tree, *uiBridge->getSession(), *undoManager, mixer, *it));
        }

        selection.clearSelection (mixer);
        // Takes the indices from before the deletions, not the ones the remaining channels have
        // now.
        selection.removeIndicesAndRenumber (mixer, selected);
        uiBridge->markSessionModified();
        return true;
    }

    bool OkariCommandTarget::renameSelectedChannel()
    {
        if (uiBridge == nullptr)
            return false;

        auto const mixer = uiBridge->getActiveMixerIndex();
        auto const selected = uiBridge->getSelectionManager().getSelectedChannels (mixer);

        if (selected.empty())
        {
            warnNothingSelected ("Rename");
            return false;
        }

        // The renaming itself is left to whoever installed the callback. With several channels
        // selected only the first is passed on, and the method returns true even if no callback is
        // set.
        if (uiBridge->onRenameChannelRequested)
            uiBridge->onRenameChannelRequested (mixer, *selected.begin());

        return true;
    }

    bool OkariCommandTarget::duplicateSelectedChannel()
    {
        if (uiBridge == nullptr)
            return false;

        auto const mixer = uiBridge->getActiveMixerIndex();
        auto const selected = uiBridge->getSelectionManager().getSelectedChannels (mixer);

        if (selected.empty())
        {
            warnNothingSelected ("Duplicate");
            return false;
        }

        if (uiBridge->getSession() == nullptr)
            return false;

        // Despite the method's name, the whole selection is handed over. No transaction is opened
        // here, unlike in the other channel edits.
        uiBridge->duplicateChannels (mixer, { selected.begin(), selected.end() });
        return true;
    }

    namespace
    {
        // Shared by the three channel commands. It returns true only when the command was
        // executed, and the session is marked modified only then.
        bool createChannel (UIBridge* bridge, juce::UndoManager* undoManager, const juce::String& transaction, bool stereo, bool aux)
        {
            if (bridge == nullptr || undoManager == nullptr)
                return false;

            auto* session = bridge->getSession();
            auto* tree = bridge->getSessionTree();
            auto* commandDispatcher = bridge->getCommandDispatcher();

            if (session == nullptr || tree == nullptr || commandDispatcher == nullptr)
                return false;

            auto const mixer = bridge->getActiveMixerIndex();
            auto const mixerNode = tree->getMixerTree (mixer);
            int channels = 0, auxChannels = 0;

            for (auto const child : mixerNode)
            {
                // A mixer node may hold children of other types, which must not count towards the
                // channel number.
                if (! child.hasType (IDs::Channel))
                    continue;

                ++channels;

                // A channel without the property counts as regular.
                if (child.getProperty (IDs::channelKind, "regular").toString() == "aux")
                    ++auxChannels;
            }

            // Mono and stereo names number across all channels, aux names across aux channels
            // only. In a mixer with three channels, one of them aux, the next is "Ch 4", "Stereo
            // 4" or "Aux 2". The number is a count, not a unique id.
            auto const name = aux ? "Aux " + juce::String (auxChannels + 1)
                                  : (stereo ? "Stereo " : "Ch ") + juce::String (channels + 1);

            undoManager->beginNewTransaction (transaction);

            if (! commandDispatcher->execute (std::make_unique<CreateChannelCommand> (*tree, *session, *undoManager, mixer, name,
                                                                                      stereo ? 1 : 0, aux ? 1 : 0)))
                return false;

            bridge->markSessionModified();
            return true;
        }
    } // namespace

    bool OkariCommandTarget::createMonoChannel()
    {
        return createChannel (uiBridge, undoManager, "Create Channel", false, false);
    }

    bool OkariCommandTarget::createStereoChannel()
    {
        return createChannel (uiBridge, undoManager, "Create Channel", true, false);
    }

    bool OkariCommandTarget::createAuxChannel()
    {
        // An aux channel is created as stereo too; aux takes precedence when the name is chosen.
        return createChannel (uiBridge, undoManager, "Create Aux Channel", true, true);
    }

    bool OkariCommandTarget::createMixer()
    {
        if (uiBridge == nullptr || dispatcher == nullptr || undoManager == nullptr)
            return false;

        auto* session = uiBridge->getSession();
        auto* tree = uiBridge->getSessionTree();
        // Built before the null check below, hence the test on session here. With two mixers
        // present the name is "Mix 3".
        auto const name = "Mix " + juce::String ((juce::int64) (session != nullptr ? session->mixers.size() : 0) + 1);

        if (session == nullptr || tree == nullptr)
            return false;

        undoManager->beginNewTransaction ("Create Mixer");

        if (! dispatcher->execute (std::make_unique<CreateMixerCommand> (*tree, *session, *undoManager, name)))
            return false;

        // Makes the new mixer active, relying on it being the last in the tree. The guard keeps
        // mixers - 1 from going below zero.
        if (auto const mixers = tree->getNumMixers(); mixers > 0)
            uiBridge->setActiveMixerIndex (mixers - 1);

        uiBridge->markSessionModified();
        return true;
    }

    bool OkariCommandTarget::deleteMixer()
    {
        if (uiBridge == nullptr || dispatcher == nullptr || undoManager == nullptr)
            return false;

        auto* session = uiBridge->getSession();
        auto* tree = uiBridge->getSessionTree();

        // Tested before the transaction opens, so a refused delete leaves no undo step.
        if (session == nullptr || tree == nullptr || session->mixers.size() < 2)
        {
            notifyEdit (Warning, "Cannot delete mixer", "At least one mixer must remain in the session.");
            return false;
        }

        undoManager->beginNewTransaction ("Delete Mixer");

        if (! dispatcher->execute (std::make_unique<DeleteMixerCommand> (*tree, *session, *undoManager, uiBridge->getActiveMixerIndex())))
            return false;

        auto const mixers = uiBridge->getNumMixers();

        // Pulls the active index back into range when the last mixer was the one deleted: index 2
        // of three becomes 1. An index still in range is kept.
        if (uiBridge->getActiveMixerIndex() >= mixers)
            uiBridge->setActiveMixerIndex (mixers > 0 ? mixers - 1 : 0);

        uiBridge->markSessionModified();
        return true;
    }

    bool OkariCommandTarget::duplicateMixer()
    {
        if (uiBridge == nullptr || undoManager == nullptr)
            return false;

        auto* session = uiBridge->getSession();
        auto* tree = uiBridge->getSessionTree();
        auto* bridgeDispatcher = uiBridge->getCommandDispatcher();

        if (session == nullptr || tree == nullptr || bridgeDispatcher == nullptr)
            return false;

        undoManager->beginNewTransaction ("Duplicate Mixer");

        auto command = std::make_unique<DuplicateMixerCommand> (*tree, *session, *undoManager, (int)uiBridge->getActiveMixerIndex());
        // Taken before the move below empties command, and read only after execute has succeeded.
        auto* created = command.get(); // the undo manager keeps it alive

        if (! bridgeDispatcher->execute (std::move (command)))
            return false;

        // A negative index means there is no new mixer to switch to, so the active one stays.
        if (created->createdIndex >= 0)
            uiBridge->setActiveMixerIndex ((size_t)created->createdIndex);

        uiBridge->markSessionModified();
        return true;
    }

    bool OkariCommandTarget::renameMixer()
    {
        if (uiBridge == nullptr)
            return false;

        if (uiBridge->onRenameMixerRequested)
            uiBridge->onRenameMixerRequested (uiBridge->getActiveMixerIndex());

        return true;
    }

    bool OkariCommandTarget::selectMixer (int index)
    {
        if (uiBridge == nullptr || index < 0)
            return false;

        auto* session = uiBridge->getSession();

        // With four mixers, indices 0 to 3 are accepted. The negative case is already excluded, so
        // the cast keeps the value.
        if (session == nullptr || (size_t)index >= session->mixers.size())
            return false;

        uiBridge->setActiveMixerIndex ((size_t)index);
        return true;
    }

    bool OkariCommandTarget::undo()
    {
        return stepThroughHistory (false);
    }

    bool OkariCommandTarget::redo()
    {
        return stepThroughHistory (true);
    }

    bool OkariCommandTarget::stepThroughHistory (bool forward)
    {
        // Checks the direction asked for, so with nothing to step through neither the views nor
        // the command states are refreshed.
        if (undoManager == nullptr || ! (forward ? undoManager->canRedo() : undoManager->canUndo()))
            return false;

        // The dispatcher follows each command of the step once, at its end.
        if (forward)
            undoManager->redo();
        else
            undoManager->undo();

        if (uiBridge != nullptr && uiBridge->onSessionStructureChanged)
            uiBridge->onSessionStructureChanged();

        // Comes last, once the undo history and the views have reached their new state.
        commandStatusChanged();
        return true;
    }

    bool OkariCommandTarget::copyChannelSettings()
    {
        std::vector<ChannelSettingsClipboardEntry> taken;

        // Copying changes nothing, so it opens no undo step; with nothing
        // selected the clipboard keeps what it held.
        auto const copied = visitSelected ({}, [&taken] (ChannelHandle& handle)
                                           {
                                               // The values fill the entry by position, so their
                                               // order must match the struct's fields. Swapping
                                               // gain with pan, or mute with solo, would still
                                               // compile.
                                               if (handle.isValid())
                                                   taken.push_back ({ handle.getGainDb(), handle.getPan(), handle.isMuted(),
                                                                      handle.isSoloed(), handle.getName(), handle.getChannelColour() });

                                               return true; });

        if (copied)
            clipboard = std::move (taken);

        return copied;
    }

    bool OkariCommandTarget::pasteChannelSettings()
    {
        if (clipboard.empty())
            return false;

        // Lives outside the lambda so that it carries over from one channel to the next.
        size_t position = 0;

        // Matched by position: the first selected channel takes the first entry.
        return visitSelected ("Paste Channel Settings", [this, &position] (ChannelHandle& handle)
                              {
                                  // Stops when the entries run out: two entries pasted onto five
                                  // channels change the first two, while five entries onto two
                                  // channels leave three unused.
                                  if (position >= clipboard.size())
                                      return false;

                                  // Advances even when the handle turns out to be invalid, so the
                                  // channels after it keep their pairing with the entries.
                                  auto const& entry = clipboard[position++];

                                  if (handle.isValid())
                                  {
                                      handle.setGain (entry.gainDb);
                                      handle.setPan (entry.pan);
                                      handle.setMute (entry.mute);
                                      handle.setSolo (entry.solo);
                                      handle.setName (entry.name);
                                      handle.setChannelColour (entry.channelColour);
                                  }

                                  return true; });
    }
} // namespace Okari
