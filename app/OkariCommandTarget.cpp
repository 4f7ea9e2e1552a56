/*
 * Turns application commands into actions on the running session. commandTable supplies each
 * command's text, getCommandInfo adds keys and enabled state, and perform routes an id to its
 * method. New and open requests first settle unsaved changes, then build a replacement and hand it
 * to replaceSession, which swaps it into the engine and repoints what refers to the old one.
 * Saving carries a continuation through the file chooser and question box, so its outcome can
 * arrive after the method has returned. Those callbacks hold weak references to the target, and
 * sessionGeneration tells whether a chooser's session is still running.
 */
#include "app/OkariCommandTarget.h"

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/Okari_ConsoleApplication.h"
#include "commands/CommandDispatcher.h"
#include "commands/SessionSyncManager.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionTree.h"
#include "persistence/AutoSaveManager.h"
#include "persistence/PreferencesManager.h"
#include "persistence/RecentFilesList.h"
#include "persistence/SessionManager.h"
#include "ui/common/BrowserSeam.h"
#include "ui/common/FileChooserSeam.h"
#include "ui/common/MessageBoxSeam.h"
#include "ui/controls/PluginEditorWindow.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/shell/AboutComponent.h"
#include "ui/shell/NotificationManager.h"

#ifndef OKARI_DOCS_HOST
# define OKARI_DOCS_HOST "docs.okari.invalid"
#endif

namespace Okari
{
    namespace
    {
        // Rows hold pointers to string literals and own nothing, so the table can be constant and
        // findRow can hand out addresses into it.
        struct CommandRow
        {
            juce::CommandID id;
            const char* name;
            const char* description;
            const char* category;
        };

        // In the order the menus and the key-mapping editor list them.
        const CommandRow commandTable[] = {
            { CommandIDs::newSession, "New Session", "Create a new session", "File" },
            { CommandIDs::openSession, "Open Session...", "Open an existing session", "File" },
            { CommandIDs::saveSession, "Save Session", "Save the current session", "File" },
            { CommandIDs::saveSessionAs, "Save Session As...", "Save the session with a new name", "File" },
            { CommandIDs::closeSession, "Close Session", "Close the current session", "File" },
            { CommandIDs::quit, "Quit", "Quit the application", "File" },
            { CommandIDs::clearRecentFiles, "Clear Recent Files", "Clear the recent files list", "File" },
            { CommandIDs::undo, "Undo ", "Undo the last action", "Edit" },
            { CommandIDs::redo, "Redo ", "Redo the last undone action", "Edit" },
            { CommandIDs::cut, "Cut", "Cut the selection", "Edit" },
            { CommandIDs::copyChannelSettings, "Copy Channel Settings", "Copy selected channel settings to clipboard", "Edit" },
            { CommandIDs::pasteChannelSettings, "Paste Channel Settings", "Paste channel settings from clipboard", "Edit" },
            { CommandIDs::selectAll, "Select All", "Select all items", "Edit" },
            { CommandIDs::preferences, "Preferences...", "Open preferences dialog", "Edit" },
            { CommandIDs::newMixer, "New Mixer", "Create a new mixer", "Mixer" },
            { CommandIDs::deleteMixer, "Delete Mixer", "Delete the selected mixer", "Mixer" },
            { CommandIDs::duplicateMixer, "Duplicate Mixer", "Duplicate the selected mixer", "Mixer" },
            { CommandIDs::renameMixer, "Rename Mixer...", "Rename the selected mixer", "Mixer" },
            { 0x1211, "Select Mixer 1", "Switch to mixer 1", "Mixer" },
            { 0x1212, "Select Mixer 2", "Switch to mixer 2", "Mixer" },
            { 0x1213, "Select Mixer 3", "Switch to mixer 3", "Mixer" },
            { 0x1214, "Select Mixer 4", "Switch to mixer 4", "Mixer" },
            { 0x1215, "Select Mixer 5", "Switch to mixer 5", "Mixer" },
            { 0x1216, "Select Mixer 6", "Switch to mixer 6", "Mixer" },
            { 0x1217, "Select Mixer 7", "Switch to mixer 7", "Mixer" },
            { 0x1218, "Select Mixer 8", "Switch to mixer 8", "Mixer" },
            { 0x1219, "Select Mixer 9", "Switch to mixer 9", "Mixer" },
            { 0x121A, "Select Mixer 10", "Switch to mixer 10", "Mixer" },
            { CommandIDs::newMonoChannel, "New Mono Channel", "Create a new mono channel", "Channel" },
            { CommandIDs::newStereoChannel, "New Stereo Channel", "Create a new stereo channel", "Channel" },
            { CommandIDs::newAuxChannel, "New Aux Channel", "Create a new aux/effects return channel", "Channel" },
            { CommandIDs::duplicateChannel, "Duplicate Channel", "Duplicate the selected channel", "Channel" },
            { CommandIDs::renameChannel, "Rename Channel...", "Rename the selected channel", "Channel" },
            { CommandIDs::deleteChannel, "Delete Channel", "Delete the selected channel", "Channel" },
            { CommandIDs::toggleMute, "Toggle Mute", "Toggle mute on selected channels", "Channel" },
            { CommandIDs::toggleSolo, "Toggle Solo", "Toggle solo on selected channels", "Channel" },
            { CommandIDs::setUnity, "Set to Unity (0 dB)", "Set the fader to unity (0 dB) on selected channels", "Channel" },
            { CommandIDs::nudgeGainDown, "Nudge Gain Down (-1 dB)", "Lower the fader by 1 dB on selected channels", "Channel" },
            { CommandIDs::nudgeGainUp, "Nudge Gain Up (+1 dB)", "Raise the fader by 1 dB on selected channels", "Channel" },
            { CommandIDs::panHardLeft, "Pan Hard Left", "Pan selected channels hard left", "Channel" },
            { CommandIDs::panCentre, "Pan Centre", "Pan selected channels to centre", "Channel" },
            { CommandIDs::panHardRight, "Pan Hard Right", "Pan selected channels hard right", "Channel" },
            { CommandIDs::mixerView, "Mixer View", "Show the mixer view", "View" },
            { CommandIDs::routingView, "Routing View", "Show the routing view", "View" },
            { CommandIDs::hardwareView, "Hardware View", "Show the hardware I/O view", "View" },
            { CommandIDs::dawChannelsView, "DAW Channels", "Show the DAW channels view", "View" },
            { CommandIDs::toggleFullscreen, "Toggle Fullscreen", "Toggle fullscreen mode", "View" },
            { CommandIDs::about, "About Okari Console", "Show application information", "Help" },
            { CommandIDs::documentation, "Documentation", "Open documentation", "Help" },
        };

        // Searches the table from the top and returns a pointer that stays valid for the life of
        // the program, or nullptr for an id without a row.
        const CommandRow* findRow (juce::CommandID id)
        {
            for (auto const& row : commandTable)
                if (row.id == id)
                    return &row;

            return nullptr;
        }

        // Adds the default shortcuts for one command. An id without a case, such as
        // newStereoChannel, ends up with none and can still be reached from a menu.
        void addDefaultKeys (juce::CommandID id, juce::ApplicationCommandInfo& info)
        {
            using juce::KeyPress;
            // JUCE's commandModifier is Ctrl on Windows and Linux and the Command key on macOS, so
            // the same table of keys suits each platform.
            auto const ctrl = juce::ModifierKeys::commandModifier;
            auto const shift = juce::ModifierKeys::shiftModifier;
            auto const alt = juce::ModifierKeys::altModifier;

            // Each call adds a keypress instead of replacing the one before, which is how a
            // command can have two shortcuts.
            auto key = [&info] (int code, int modifiers = 0)
            { info.addDefaultKeypress (code, juce::ModifierKeys (modifiers)); };

            switch (id)
            {
                case CommandIDs::newSession: key ('n', ctrl); break;
                case CommandIDs::openSession: key ('o', ctrl); break;
                case CommandIDs::saveSession: key ('s', ctrl); break;
                case CommandIDs::saveSessionAs: key ('s', ctrl | shift); break;
                case CommandIDs::closeSession: key ('w', ctrl); break;
                case CommandIDs::quit: key ('q', ctrl); break;
                case CommandIDs::undo: key ('z', ctrl); break;
                case CommandIDs::redo: key ('y', ctrl); break;
                case CommandIDs::cut: key ('x', ctrl); break;
                case CommandIDs::copyChannelSettings: key ('c', ctrl); break;
                case CommandIDs::pasteChannelSettings: key ('v', ctrl); break;
                case CommandIDs::selectAll: key ('a', ctrl); break;
                case CommandIDs::preferences: key (',', ctrl); break;
                case CommandIDs::newMixer: key ('m', ctrl | shift); break;
                case CommandIDs::duplicateMixer: key ('d', ctrl | shift); break;
                case CommandIDs::newMonoChannel: key ('n', ctrl | shift); break;
                case CommandIDs::duplicateChannel: key ('d', ctrl); break;
                case CommandIDs::renameChannel: key (KeyPress::F2Key); break;
                case CommandIDs::deleteChannel: key (KeyPress::deleteKey); break;
                case CommandIDs::toggleMute: key ('m'); break;
                case CommandIDs::toggleSolo: key ('s'); break;
                case CommandIDs::setUnity: key ('0'); break;
                // The minus on the main keys and the one on the number pad have different key
                // codes, so each has to be registered. The same goes for nudging up.
                case CommandIDs::nudgeGainDown:
                    key ('-');
                    key (KeyPress::numberPadSubtract);
                    break;
                case CommandIDs::nudgeGainUp:
                    key ('=');
                    key (KeyPress::numberPadAdd);
                    break;
                case CommandIDs::panHardLeft: key ('l'); break;
                case CommandIDs::panCentre: key ('c'); break;
                case CommandIDs::panHardRight: key ('r'); break;
                case CommandIDs::mixerView: key ('1', ctrl); break;
                case CommandIDs::routingView: key ('2', ctrl); break;
                case CommandIDs::hardwareView: key ('3', ctrl); break;
                case CommandIDs::dawChannelsView: key ('4', ctrl); break;
                case CommandIDs::toggleFullscreen: key (KeyPress::F11Key); break;
                case CommandIDs::documentation: key (KeyPress::F1Key); break;
                default:
                    // The ten mixer commands have consecutive ids, so the key follows from the
                    // offset. Offsets 0 to 8 give Alt+1 to Alt+9, as '1' + 8 is '9'. Offset 9
                    // needs its own case and takes Alt+0, because '1' + 9 would be a colon.
                    if (id >= CommandIDs::selectMixer1 && id <= CommandIDs::selectMixer1 + 9)
                        key (id == CommandIDs::selectMixer1 + 9 ? '0' : '1' + (id - CommandIDs::selectMixer1), alt);
                    break;
            }
        }

        // The one way this code reports a failed save, a failed open or a missing file. It posts a
        // notice instead of opening a box, so callers go on without waiting for an answer.
        void notify (NotificationLevel level, const juce::String& title, const juce::String& message)
        {
            NotificationManager::getInstance().post (level, title, message, {}, {}, false);
        }

        /** Lengthens or shortens a list to count entries; added entries are empty. */
        void resizeList (std::vector<std::string>& list, std::int32_t count)
        {
            // A negative count is raised to 0 first: cast straight to size_t, -1 would become an
            // enormous size. Entries below the new count keep their text.
            list.resize ((size_t)juce::jmax (0, count));
        }

        // Gives a replacement session the device settings of the running one, so that swapping
        // sessions keeps the current device. Channel names stay those of the target and are just
        // fitted to the new counts: with names for 8 inputs and a running device of 2, the first
        // two remain; with a device of 16, eight empty ones are added.
        void carryDeviceOver (const HardwareConfig& from, HardwareConfig& to, bool withColours)
        {
            to.deviceName = from.deviceName;
            to.sampleRate = from.sampleRate;
            to.bufferSize = from.bufferSize;
            to.numInputChannels = from.numInputChannels;
            to.numOutputChannels = from.numOutputChannels;
            // The lists are fitted after the counts have been copied, since the sizes are read
            // from the target.
            resizeList (to.inputChannelNames, to.numInputChannels);
            resizeList (to.outputChannelNames, to.numOutputChannels);

            // Without this flag the target's colour lists keep the length they came with.
            if (withColours)
            {
                resizeList (to.inputChannelColours, to.numInputChannels);
                resizeList (to.outputChannelColours, to.numOutputChannels);
            }
        }

        // Returns nullptr when no application instance is running, so callers test the result
        // before using it.
        Okari_ConsoleApplication* application()
        {
            return Okari_ConsoleApplication::getRunningInstance();
        }

        /** A chooser for session files that starts in the folder last used for one. */
        FileChooserSeam::Request sessionFileRequest (const juce::String& title, int flags)
        {
            FileChooserSeam::Request request;
            request.title = title;
            request.initialFileOrFolder = Okari_ConsoleApplication::getLastSessionDirectory();
            request.patterns = "*.okr";
            // File selection is added here, so callers pass just openMode or saveMode.
            request.flags = flags | juce::FileBrowserComponent::canSelectFiles;
            return request;
        }
    } // namespace

    // Any of the three may be null. The bridge, the sync manager and the command manager are not
    // arguments here, so the methods test for them too, or rely on a caller that has done so.
    OkariCommandTarget::OkariCommandTarget (CommandDispatcher* commandDispatcher, SessionManager* manager, juce::UndoManager* undo)
        : dispatcher (commandDispatcher)
        , sessionManager (manager)
        , undoManager (undo)
    {
    }

    OkariCommandTarget::~OkariCommandTarget() = default;

    // Ends the chain of targets: a command that perform turns down is not offered to another
    // target from here.
    juce::ApplicationCommandTarget* OkariCommandTarget::getNextCommandTarget()
    {
        return nullptr;
    }

    // Reports the ids straight from the table, so a command needs a row there as well as a case in
    // perform before the command manager learns of it through this target.
    void OkariCommandTarget::getAllCommands (juce::Array<juce::CommandID>& commands)
    {
        for (auto const& row : commandTable)
            commands.add (row.id);
    }

    // Describes a command as it stands at the moment of asking: text from the table, adjusted to
    // the undo history or the selection, then shortcuts and enabled state. An id without a row
    // leaves result untouched.
    void OkariCommandTarget::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
    {
        auto const* row = findRow (commandID);

        if (row == nullptr)
            return;

        juce::String name (row->name), description (row->description);
        auto const active = uiBridge != nullptr ? uiBridge->getActiveMixerIndex() : 0;
        // Without a bridge this is false before the selection is touched, so the cases below can
        // use it with no null test of their own.
        auto const hasSelection = uiBridge != nullptr && uiBridge->getSelectionManager().hasSelection (active);
        bool enabled = true;

        // A command without a case here keeps its table text and stays enabled. Whether it could
        // act is then told by what perform returns.
        switch (commandID)
        {
            // These work on the session through the bridge and have nothing to act on until one is
            // set.
            case CommandIDs::newSession:
            case CommandIDs::openSession:
            case CommandIDs::saveSession:
            case CommandIDs::saveSessionAs:
            case CommandIDs::newMixer:
            case CommandIDs::duplicateMixer:
            case CommandIDs::newMonoChannel:
            case CommandIDs::newStereoChannel:
            case CommandIDs::newAuxChannel:
                enabled = uiBridge != nullptr;
                break;

            // The table's text ends in a space so that the description can follow it: a
            // description of "Gain" gives "Undo Gain". Redo is built the same way.
            case CommandIDs::undo:
                if (undoManager != nullptr)
                    name << undoManager->getUndoDescription();
                enabled = undoManager != nullptr && undoManager->canUndo();
                break;

            case CommandIDs::redo:
                if (undoManager != nullptr)
                    name << undoManager->getRedoDescription();
                enabled = undoManager != nullptr && undoManager->canRedo();
                break;

            // Listed but disabled, in step with perform, which has no case for either and returns
            // false.
            case CommandIDs::cut:
            case CommandIDs::selectAll:
                enabled = false;
                break;

            case CommandIDs::copyChannelSettings:
                enabled = hasSelection;
                break;

            case CommandIDs::pasteChannelSettings:
                // Pasting needs both a channel to paste onto and settings copied earlier.
                enabled = hasSelection && ! clipboard.empty();
                break;

            case CommandIDs::deleteChannel:
                if (uiBridge != nullptr)
                {
                    auto const count = uiBridge->getSelectionManager().getNumSelected (active);

                    // The table's text is already right for a single channel. With three selected
                    // the entry reads "Delete 3 Channels", so the user sees how many will go.
                    if (count >= 2)
                    {
                        name = "Delete " + juce::String ((juce::int64)count) + " Channels";
                        description = "Delete the " + juce::String ((juce::int64)count) + " selected channels";
                    }
                }
                break;

            default:
                break;
        }

        // Set after the switch, which may have changed both texts.
        result.setInfo (name, description, row->category, 0);
        addDefaultKeys (commandID, result);
        // Has to follow setInfo, which overwrites the flags and would wipe out a disabled mark set
        // before it.
        result.setActive (enabled);
    }

    // Runs one command. True means that it was taken up, which for commands that open a question
    // or a chooser is before their work is finished; false means that it could not be started.
    bool OkariCommandTarget::perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
    {
        auto const id = info.commandID;

        // Handled ahead of the switch because ten consecutive ids share one method. The offset is
        // a zero-based mixer index: "Select Mixer 1" passes 0 and "Select Mixer 10" passes 9.
        if (id >= CommandIDs::selectMixer1 && id <= CommandIDs::selectMixer1 + 9)
            return selectMixer (id - CommandIDs::selectMixer1);

        switch (id)
        {
            case CommandIDs::newSession: return newSession();
            case CommandIDs::openSession: return openSession();
            case CommandIDs::saveSession: return saveSession();
            case CommandIDs::saveSessionAs: return saveSessionAs();
            // Closing starts a fresh session, with the same question about unsaved changes.
            case CommandIDs::closeSession: return newSession();

            // Goes through the application's own quit request instead of stopping the message loop
            // here, so the application decides how quitting proceeds. The command counts as
            // handled even with no application running.
            case CommandIDs::quit:
                if (auto* app = application())
                    app->systemRequestedQuit();
                return true;

            // The list may not exist, in which case there is nothing to clear and the command
            // still counts as handled.
            case CommandIDs::clearRecentFiles:
                if (auto* recent = Okari_ConsoleApplication::getRecentFiles())
                    recent->clear();
                return true;

            case CommandIDs::undo: return undo();
            case CommandIDs::redo: return redo();
            case CommandIDs::copyChannelSettings: return copyChannelSettings();
            case CommandIDs::pasteChannelSettings: return pasteChannelSettings();
            case CommandIDs::preferences: return openPreferences();
            case CommandIDs::newMixer: return createMixer();
            case CommandIDs::deleteMixer: return deleteMixer();
            case CommandIDs::duplicateMixer: return duplicateMixer();
            case CommandIDs::renameMixer: return renameMixer();
            case CommandIDs::newMonoChannel: return createMonoChannel();
            case CommandIDs::newStereoChannel: return createStereoChannel();
            case CommandIDs::newAuxChannel: return createAuxChannel();
            case CommandIDs::duplicateChannel: return duplicateSelectedChannel();
            case CommandIDs::renameChannel: return renameSelectedChannel();
            case CommandIDs::deleteChannel: return deleteSelectedChannels();
            case CommandIDs::toggleMute: return toggleMuteSelected();
            case CommandIDs::toggleSolo: return toggleSoloSelected();
            case CommandIDs::setUnity: return setUnitySelected();
            case CommandIDs::nudgeGainDown: return nudgeGainSelected (-1);
            case CommandIDs::nudgeGainUp: return nudgeGainSelected (1);
            // Pan positions run from -1 at hard left through 0 at the centre to +1 at hard right.
            case CommandIDs::panHardLeft: return panSelected (-1.0f);
            case CommandIDs::panCentre: return panSelected (0.0f);
            case CommandIDs::panHardRight: return panSelected (1.0f);
            // The view numbers are zero-based, one less than the digit in each view's shortcut:
            // Ctrl+1 shows view 0 and Ctrl+4 shows view 3.
            case CommandIDs::mixerView: return selectView (0);
            case CommandIDs::routingView: return selectView (1);
            case CommandIDs::hardwareView: return selectView (2);
            case CommandIDs::dawChannelsView: return selectView (3);
            case CommandIDs::toggleFullscreen: return toggleFullscreen();
            case CommandIDs::about: return showAbout();
            case CommandIDs::documentation: return openDocumentation();
            default: return false; // Cut, Select All and unknown ids
        }
    }

    //==============================================================================
    juce::String OkariCommandTarget::sessionNameFromPath (const juce::String& path)
    {
        // Both separators count: a name is never shown with its folder.
        auto const lastSeparator = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
        // The last dot is the one that counts, so "mix.v2.okr" gives "mix.v2".
        auto const lastDot = path.lastIndexOfChar ('.');

        // The dot must lie beyond the first character of the file name. In "takes.old/mix" the dot
        // belongs to the folder and the name is "mix"; in "takes/.okr" it opens the name, which is
        // then kept whole. With no separator the index is -1, so "mix.okr" still passes: 3 is
        // greater than 0.
        if (lastDot > lastSeparator + 1)
            return path.substring (lastSeparator + 1, lastDot);

        return lastSeparator >= 0 ? path.substring (lastSeparator + 1) : path;
    }

    // Prompts the command manager to have menus and buttons ask for names and enabled states
    // again. Does nothing until a manager is set.
    void OkariCommandTarget::commandStatusChanged()
    {
        if (commandManager != nullptr)
            commandManager->commandStatusChanged();
    }

    // Has to be called right after the failing save, while lastError still describes it. Without a
    // session manager the last line of the message stays empty.
    void OkariCommandTarget::postSaveFailed (const juce::String& path)
    {
        auto const error = sessionManager != nullptr ? juce::String (sessionManager->lastError) : juce::String();
        notify (Error, "Save failed", "Could not save session to:\n" + path + "\n" + error);
    }

    // Returns true once the request is under way. The session itself may be replaced later, or not
    // at all if the user cancels.
    bool OkariCommandTarget::newSession()
    {
        if (uiBridge == nullptr)
            return false;

        settleUnsavedChangesThen ("creating a new session", [this]
                                  { closeToNewSession(); });
        return true;
    }

    // Runs proceed when the unsaved changes no longer stand in the way: at once if there are none,
    // otherwise after a successful save or after "Don't Save". Cancelling or a failed save drops
    // it. Callers must have checked uiBridge. The text in before completes the question, as in
    // "save before creating a new session?".
    void OkariCommandTarget::settleUnsavedChangesThen (const juce::String& before, std::function<void()> proceed)
    {
        // A knob turned in a plug-in's editor just before counts too.
        PluginEditorWindow::getOpenWindows().deliverEdits();

        // Asked after the edits have been delivered, since they can be what makes the session
        // modified.
        if (! uiBridge->isSessionModified())
        {
            proceed();
            return;
        }

        auto const options = juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                 .withTitle ("Save Changes?")
                                 .withMessage ("The current session has unsaved changes.\nDo you want to save before " + before + "?")
                                 .withButton ("Save")
                                 .withButton ("Don't Save")
                                 .withButton ("Cancel");

        // The box is answered later, when this target may be gone. The weak reference is of the
        // base class, so the callback casts it back; a dead target gives nullptr through the cast,
        // and one test covers both.
        juce::WeakReference<juce::ApplicationCommandTarget> weak (this);

        // proceed runs only while this target lives: it may reach into it.
        MessageBoxSeam::show (options, [weak, proceed = std::move (proceed)] (int result)
                              {
                                  auto* self = dynamic_cast<OkariCommandTarget*> (weak.get());

                                  if (self == nullptr)
                                      return;

                                  // Results follow the order of the buttons: 1 is "Save" and 2 is
                                  // "Don't Save". Anything else counts as cancelling and leaves
                                  // the session as it is.
                                  if (result == 1)
                                  {
                                      // The session is replaced only once it is safely written.
                                      self->saveSessionThen ([weak, proceed] (bool written)
                                                             {
                                                                 // A session without a path goes through the Save As
                                                                 // chooser first, so this can run long after the box
                                                                 // was answered. The target is therefore tested once
                                                                 // more.
                                                                 if (written && weak.get() != nullptr)
                                                                     proceed();
                                                             });
                                  }
                                  else if (result == 2)
                                  {
                                      proceed();
                                  } });
    }

    // Replaces the running session with a default one made from the preferences, keeping the
    // current device and the number of DAW channels. It can run long after newSession made its
    // check, so the bridge is tested again.
    void OkariCommandTarget::closeToNewSession()
    {
        if (uiBridge == nullptr)
            return;

        auto replacement = std::make_unique<SessionConfig> (createDefaultSession (PreferencesManager::getInstance().getPreferences()));

        // With no session running, the device and channel counts of the default session stand.
        if (auto const* current = uiBridge->getSession())
        {
            // Colours are left out, so the new session keeps the colour lists it was created with.
            carryDeviceOver (current->hwConfig, replacement->hwConfig, false);
            // Just the number of DAW channels is taken over; their other settings start fresh.
            replacement->ipcConfig.setNumInputChannels ((int)current->ipcConfig.inputs.size());
            replacement->ipcConfig.setNumOutputChannels ((int)current->ipcConfig.outputs.size());
        }

        // An empty path marks a session that has not been saved, which makes the next save ask for
        // a file.
        replacement->filePath.clear();
        // The empty file tells replaceSession that nothing was opened from disk.
        replaceSession (std::move (replacement), {});
    }

    // The one road by which both a new and an opened session become the running one. An empty
    // openedFile means a new session. The order matters: editors close before their plug-ins go,
    // the engine takes the session next, and everything that refers to it follows. Callers must
    // have checked uiBridge.
    void OkariCommandTarget::replaceSession (std::unique_ptr<SessionConfig> replacement, const juce::File& openedFile)
    {
        auto* autoSaver = Okari_ConsoleApplication::getAutoSaveManager();
        auto const suspended = autoSaver != nullptr;

        // Keeps the auto-saver from working on a session that is halfway through being swapped.
        if (suspended)
            autoSaver->setSuspended (true);

        // Marks sessions apart for a Save As chooser that is still open. One opened at generation
        // 4 finds 5 when it completes, and so knows that its session has been replaced.
        ++sessionGeneration;

        // Editors show instances the replacement destroys.
        if (auto* app = application(); app != nullptr && app->closePluginEditorWindows)
            app->closePluginEditorWindows();

        auto& engine = uiBridge->getAudioEngine();
        // Ownership moves to the engine and replacement is empty from here on, which is why the
        // session is fetched back from the engine below.
        engine.setSession (std::move (replacement));
        // A new session needs its runtime records as much as an opened one.
        engine.updateRuntimeState();

        if (auto* session = engine.getSession())
        {
            // The dispatcher and the sync manager each hold a pointer of their own, which would
            // otherwise still lead to the session just replaced.
            if (dispatcher != nullptr)
                dispatcher->session = session;

            if (syncManager != nullptr)
                syncManager->setSession (session);

            // The tree is rebuilt from the new session, since its nodes described the old one.
            if (auto* tree = uiBridge->getSessionTree())
                tree->buildTreeFromSession (*session);

            // The engine and the shared block a DAW is answered from take the
            // new session's DAW channel counts by the DAW Channels panel's road.
            uiBridge->setDawChannelCounts ((int)session->ipcConfig.inputs.size(), (int)session->ipcConfig.outputs.size());

            // Separates the two uses: an opened session also brings plug-ins, an active mixer, a
            // name and a recent entry.
            auto const opened = openedFile != juce::File();

            if (opened)
            {
                juce::WeakReference<juce::ApplicationCommandTarget> weak (this);

                // Posted to the message queue so that the swap finishes first. By the time it runs
                // the target or its bridge may be gone, hence both tests.
                juce::MessageManager::callAsync ([weak]
                                                 {
                                                     auto* self = dynamic_cast<OkariCommandTarget*> (weak.get());

                                                     if (self == nullptr || self->uiBridge == nullptr)
                                                         return;

                                                     // Each plug-in comes into its running chain in
                                                     // one step, while the new session fades in.
                                                     self->uiBridge->recreateSessionPlugins(); });

                auto const mixers = session->mixers.size();
                auto active = session->activeMixerIndex;

                // The index comes from the file and may not fit its mixers: with 3 mixers, 2 is
                // kept and 5 becomes 0.
                if (mixers > 0 && active >= mixers)
                    active = 0;

                uiBridge->setActiveMixerIndex (active);
            }

            // The recorded actions belong to the old session and must not be undone on the new
            // one.
            if (undoManager != nullptr)
                undoManager->clearUndoHistory();

            // Comes after the steps above, so that a change mark left by any of them does not make
            // an untouched session ask to be saved.
            uiBridge->clearSessionModified();
            // An opened "mix.okr" shows as "mix".
            Okari_ConsoleApplication::setWindowSessionName (opened ? sessionNameFromPath (openedFile.getFullPathName())
                                                                   : juce::String ("Untitled Session"));

            if (opened)
                if (auto* recent = Okari_ConsoleApplication::getRecentFiles())
                    recent->add (openedFile.getFullPathName());

            // Undo, selection and paste states can all differ now, so the menus have to ask again.
            commandStatusChanged();
        }

        // Reached with or without a session in the engine. A return added above this point would
        // leave auto-saving suspended.
        if (suspended)
            autoSaver->setSuspended (false);
    }

    // As with newSession, true means that the request has started; the chooser may still be
    // cancelled.
    bool OkariCommandTarget::openSession()
    {
        if (uiBridge == nullptr)
            return false;

        settleUnsavedChangesThen ("opening another session", [this]
                                  { launchOpenChooser(); });
        return true;
    }

    // Runs after unsaved changes are settled. A cancelled chooser delivers an empty list, which is
    // passed on as an empty file and ends in openSessionFile's first test.
    void OkariCommandTarget::launchOpenChooser()
    {
        auto const request = sessionFileRequest ("Open Session", juce::FileBrowserComponent::openMode);

        juce::WeakReference<juce::ApplicationCommandTarget> weak (this);

        FileChooserSeam::launch (request, [weak] (const juce::Array<juce::File>& chosen)
                                 {
                                     if (auto* self = dynamic_cast<OkariCommandTarget*> (weak.get()))
                                         self->openSessionFile (chosen.isEmpty() ? juce::File() : chosen.getFirst()); });
    }

    // Opens a file whose path is already known, so no chooser is shown. It asks about unsaved
    // changes in the same way as openSession.
    void OkariCommandTarget::openRecentSession (const juce::File& file)
    {
        if (uiBridge == nullptr)
            return;

        // A file that is gone is told at once: asking to save first would be for nothing.
        if (file == juce::File() || ! file.existsAsFile())
        {
            notify (Warning, "File not found", "The file no longer exists:\n" + file.getFullPathName());
            return;
        }

        // The file is captured by value, because the question may be answered after the caller's
        // reference has gone.
        settleUnsavedChangesThen ("opening another session", [this, file]
                                  { openSessionFile (file); });
    }

    // Loads the whole file before touching the running session, so a file that cannot be read
    // leaves that session running as it was.
    void OkariCommandTarget::openSessionFile (const juce::File& file)
    {
        if (uiBridge == nullptr || sessionManager == nullptr || file.getFullPathName().isEmpty())
            return;

        // Remembered before loading, so the next chooser starts in this folder even if the load
        // fails.
        Okari_ConsoleApplication::setLastSessionDirectory (file);

        auto loaded = sessionManager->loadSession (file);

        if (! loaded.has_value())
        {
            notify (Error, "Open failed",
                    "Could not load session from:\n" + file.getFullPathName() + "\n" + juce::String (sessionManager->lastError));
            return;
        }

        auto replacement = std::make_unique<SessionConfig> (std::move (*loaded));
        // The path is where the file was found, not anything stored in it, so Save writes back to
        // the same place even after the file has been moved.
        replacement->filePath = file.getFullPathName().toStdString();

        // The running device wins over the one in the file, but just when it has channels. A file
        // saved with 8 inputs and opened on a device of 2 ends up with 2, and its names and
        // colours are cut to match. If the running session has neither inputs nor outputs, the
        // file's own device settings stay.
        if (auto const* current = uiBridge->getSession();
            current != nullptr && (current->hwConfig.numInputChannels > 0 || current->hwConfig.numOutputChannels > 0))
            carryDeviceOver (current->hwConfig, replacement->hwConfig, true);

        replaceSession (std::move (replacement), file);
    }

    // Has the bridge make the running session ready to be written. It does not test uiBridge, so
    // callers must. A null result means that there is nothing to save.
    SessionConfig* OkariCommandTarget::prepareSessionForSave()
    {
        return uiBridge->prepareSessionForSave();
    }

    // Saves with nobody waiting for the outcome. True means that the file was written or, for a
    // session without a path, that the chooser was opened.
    bool OkariCommandTarget::saveSession()
    {
        return saveSessionThen ({});
    }

    // Saves to the session's own path and tells continuation the outcome before returning. A
    // session without a path goes to the chooser instead, and the outcome comes when that is done.
    // If this target is destroyed while the chooser is open, the continuation is dropped without a
    // call. It may be empty.
    bool OkariCommandTarget::saveSessionThen (SaveContinuation continuation)
    {
        // Gives the continuation and the caller the same answer, so every direct way out reports
        // the outcome once.
        auto finish = [&continuation] (bool written)
        {
            if (continuation)
                continuation (written);

            return written;
        };

        if (uiBridge == nullptr || sessionManager == nullptr)
            return finish (false);

        auto* session = prepareSessionForSave();

        if (session == nullptr)
            return finish (false);

        // The continuation moves on with the request, so finish must not be used on this path: it
        // would find a moved-from function.
        if (session->filePath.empty())
            return saveSessionAsThen (std::move (continuation));

        juce::File const file (juce::String (session->filePath));

        // A failed write leaves the modified mark in place, so the changes are still asked about
        // later.
        if (! sessionManager->saveSession (*session, file))
        {
            postSaveFailed (file.getFullPathName());
            return finish (false);
        }

        // Cleared after the write has succeeded and before finish, whose continuation may replace
        // the session.
        uiBridge->clearSessionModified();

        if (auto* recent = Okari_ConsoleApplication::getRecentFiles())
            recent->add (file.getFullPathName());

        return finish (true);
    }

    bool OkariCommandTarget::saveSessionAs()
    {
        return saveSessionAsThen ({});
    }

    // Opens the chooser and returns true at once; whether a file was written reaches the
    // continuation alone. It is told false straight away when there is nothing to save or nothing
    // to save with.
    bool OkariCommandTarget::saveSessionAsThen (SaveContinuation continuation)
    {
        if (uiBridge == nullptr || sessionManager == nullptr)
        {
            if (continuation)
                continuation (false);
            return false;
        }

        auto* current = prepareSessionForSave();

        if (current == nullptr)
        {
            if (continuation)
                continuation (false);
            return false;
        }

        // The chooser's completion owns what it writes: a copy taken now
        // stays valid whatever happens to the running session meanwhile.
        auto session = std::make_shared<SessionConfig> (*current);
        // Kept beside the copy so that writeSaveAs can tell whether the session it was taken from
        // is still running.
        auto const generation = sessionGeneration;

        auto request = sessionFileRequest ("Save Session As", juce::FileBrowserComponent::saveMode);

        // Propose a file name, not the folder's: the session's own, or "Untitled" before its first save.
        auto const proposedName = session->filePath.empty()
                                      ? juce::String ("Untitled")
                                      : juce::File (juce::String (session->filePath)).getFileNameWithoutExtension();
        // The request so far names the folder; this adds a file in it. The old extension was
        // removed first, so "mix.okr" is proposed again as "mix.okr" and not with the ending
        // doubled.
        request.initialFileOrFolder = request.initialFileOrFolder.getChildFile (proposedName + ".okr");

        juce::WeakReference<juce::ApplicationCommandTarget> weak (this);

        // Everything is captured by value, because this method has returned by the time the user
        // chooses. The shared pointer keeps the copy alive until the chooser and any question
        // after it are done.
        FileChooserSeam::launch (request, [weak, session, generation, continuation] (const juce::Array<juce::File>& chosen)
                                 {
                                     if (auto* self = dynamic_cast<OkariCommandTarget*> (weak.get()))
                                         self->completeSaveAs (chosen.isEmpty() ? juce::File() : chosen.getFirst(), session,
                                                               generation, continuation); });
        return true;
    }

    // Second stage of Save As: settles the final file name and asks before replacing another file.
    // The writing is left to writeSaveAs.
    void OkariCommandTarget::completeSaveAs (const juce::File& chosen, std::shared_ptr<SessionConfig> session, int generation,
                                             SaveContinuation continuation)
    {
        // An empty path means that the chooser was cancelled. The continuation hears false, so a
        // New or Open waiting for this save is given up and the session stays.
        if (chosen.getFullPathName().isEmpty())
        {
            if (continuation)
                continuation (false);
            return;
        }

        Okari_ConsoleApplication::setLastSessionDirectory (chosen);

        // An ending other than ".okr" is replaced: "mix" and "mix.wav" both become "mix.okr". The
        // comparison ignores case, so "mix.OKR" is kept as typed.
        auto const file = chosen.hasFileExtension (".okr") ? chosen : chosen.withFileExtension (".okr");
        // Saving over the session's own file needs no question. This is an empty file for a
        // session without a path, which is why the test below checks the path separately.
        juce::File const ownFile (juce::String (session->filePath));

        // The extension may name a file the chooser never asked about.
        if (file.exists() && (session->filePath.empty() || file != ownFile))
        {
            auto const options = juce::MessageBoxOptions()
                                     .withIconType (juce::MessageBoxIconType::WarningIcon)
                                     .withTitle ("Replace File?")
                                     .withMessage ("\"" + file.getFileName() + "\" already exists.\nDo you want to replace it?")
                                     .withButton ("Replace")
                                     .withButton ("Cancel");

            juce::WeakReference<juce::ApplicationCommandTarget> weak (this);

            // 1 is "Replace". Any other answer, and also a target that is gone, counts as not
            // written, so the continuation hears false in both cases.
            MessageBoxSeam::show (options, [weak, file, session, generation, continuation] (int result)
                                  {
                                      auto* self = dynamic_cast<OkariCommandTarget*> (weak.get());

                                      if (self != nullptr && result == 1)
                                          self->writeSaveAs (file, session, generation, continuation);
                                      else if (continuation)
                                          continuation (false); });
            return;
        }

        writeSaveAs (file, session, generation, continuation);
    }

    // Last stage of Save As: writes the file, updates the running session if it is the one being
    // saved, and reports to the continuation.
    void OkariCommandTarget::writeSaveAs (const juce::File& file, std::shared_ptr<SessionConfig> session, int generation,
                                          SaveContinuation continuation)
    {
        // While the session the chooser was opened for still runs, the file
        // gets what it holds now: edits made while the chooser was open
        // belong in it, since the modified mark is cleared below. The copy is
        // written only for a session that has been replaced meanwhile.
        auto const stillRunning = generation == sessionGeneration && uiBridge != nullptr;
        // Prepared again because the session may have changed since the chooser opened. It is null
        // after a replacement, and then the copy is used.
        SessionConfig* running = stillRunning ? prepareSessionForSave() : nullptr;
        // A reference to whichever of the two applies, so nothing is copied again for the write.
        auto const& toWrite = running != nullptr ? *running : *session;
        // Without a session manager this is false, and the failure is reported like a failed
        // write.
        auto const written = sessionManager != nullptr && sessionManager->saveSession (toWrite, file);

        if (! written)
        {
            // Neither path nor modified mark has been touched at this point, so the session goes
            // on as it was before Save As.
            postSaveFailed (file.getFullPathName());
        }
        else
        {
            session->filePath = file.getFullPathName().toStdString();

            // The running session takes the new path only while it is the one that was saved.
            if (running != nullptr)
            {
                running->filePath = session->filePath;

                // Done for the running session alone: writing the copy of a replaced one says
                // nothing about changes in the session that runs now.
                uiBridge->clearSessionModified();
                Okari_ConsoleApplication::setWindowSessionName (sessionNameFromPath (file.getFullPathName()));
            }

            if (auto* recent = Okari_ConsoleApplication::getRecentFiles())
                recent->add (file.getFullPathName());
        }

        // Comes last because the continuation may replace the running session, after which running
        // and toWrite could no longer be used.
        if (continuation)
            continuation (written);
    }

    //==============================================================================
    bool OkariCommandTarget::openPreferences()
    {
        // The dialog is given both objects by reference, so neither may be null.
        if (uiBridge == nullptr || commandManager == nullptr)
            return false;

        // The theme and the auto-saver are the application's.
        PreferencesDialog::Services services;
        // Neither of these functions captures this target. They reach the application's static
        // functions, so they do not depend on this target being alive when the dialog calls them.
        services.applyTheme = [] (bool dark)
        { Okari_ConsoleApplication::applyTheme (dark); };
        services.restartAutoSave = []
        {
            // A restart reads the interval and switch Apply has just saved.
            if (auto* autoSaver = Okari_ConsoleApplication::getAutoSaveManager())
                autoSaver->restart();
        };

        // Returns true as soon as the launch call is done; what the user changes is handled by the
        // dialog.
        PreferencesDialog::launch (uiBridge->getAudioEngine(), *uiBridge, *commandManager, std::move (services));
        return true;
    }

    // Walks from the application to its window and on to the main component, any of which may be
    // missing. The command is then reported as not handled. The view number is passed on
    // unchecked; perform uses 0 to 3.
    bool OkariCommandTarget::selectView (int view)
    {
        auto* const app = Okari_ConsoleApplication::getRunningInstance();
        auto* const window = app != nullptr ? app->mainWindow.get() : nullptr;
        auto* const mainComponent = window != nullptr ? window->getMainComponent() : nullptr;

        if (mainComponent == nullptr)
            return false;

        mainComponent->showView (view);
        return true;
    }

    bool OkariCommandTarget::toggleFullscreen()
    {
        auto* const app = Okari_ConsoleApplication::getRunningInstance();

        if (app == nullptr || app->mainWindow == nullptr)
            return false;

        // Reads the state from the window each time instead of keeping a flag here, so the toggle
        // stays right when full screen was changed some other way.
        app->mainWindow->setFullScreen (! app->mainWindow->isFullScreen());
        return true;
    }

    bool OkariCommandTarget::showAbout()
    {
        showAboutWindow();
        return true;
    }

    bool OkariCommandTarget::openDocumentation()
    {
        // The first piece is made a juce::String so that + joins text; two plain literals cannot
        // be added.
        BrowserSeam::open (juce::URL (juce::String ("https://") + OKARI_DOCS_HOST + "/okari/docs/"));
        return true;
    }
} // namespace Okari
