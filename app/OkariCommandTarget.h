#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class SessionManager;

namespace Okari
{
    class CommandDispatcher;
    class SessionSyncManager;
    class UIBridge;
    struct SessionConfig;

    /** The application's menu and keyboard command ids. Stored key mappings
        name commands by these numbers, so they never change. */
    namespace CommandIDs
    {
        enum : juce::CommandID
        {
            newSession = 0x1001,
            openSession = 0x1002,
            saveSession = 0x1003,
            saveSessionAs = 0x1004,
            closeSession = 0x1005,
            quit = 0x1006,
            clearRecentFiles = 0x1007,

            undo = 0x1101,
            redo = 0x1102,
            cut = 0x1103,
            copyChannelSettings = 0x1104,
            pasteChannelSettings = 0x1105,
            selectAll = 0x1106,
            preferences = 0x1107,

            newMixer = 0x1201,
            deleteMixer = 0x1202,
            duplicateMixer = 0x1203,
            renameMixer = 0x1204,
            selectMixer1 = 0x1211, // to selectMixer10 = 0x121A

            newMonoChannel = 0x1301,
            newStereoChannel = 0x1302,
            newAuxChannel = 0x1303,
            duplicateChannel = 0x1304,
            renameChannel = 0x1305,
            deleteChannel = 0x1306,
            toggleMute = 0x1307,
            toggleSolo = 0x1308,
            setUnity = 0x1309,
            nudgeGainDown = 0x130A,
            nudgeGainUp = 0x130B,
            panHardLeft = 0x130C,
            panCentre = 0x130D,
            panHardRight = 0x130E,

            mixerView = 0x1401,
            routingView = 0x1402,
            hardwareView = 0x1403,
            dawChannelsView = 0x1404,
            toggleFullscreen = 0x1405,

            about = 0x1501,
            documentation = 0x1502
        };
    } // namespace CommandIDs

    /** One channel's settings as "Copy Channel Settings" took them. */
    struct ChannelSettingsClipboardEntry
    {
        float gainDb = 0.0f;
        float pan = 0.0f;
        bool mute = false;
        bool solo = false;
        juce::String name;
        juce::String channelColour;
    };

    /**
        The application's one command target: declares, describes and performs
        the menu and keyboard commands, from the session file commands (which
        replace or write the running session and never lose work) to the edits
        of the selected channels (one undo step per action).

        Message thread only. Reaches the running application for the
        auto-saver, the recent files, the remembered folder and the window.
    */
    class OkariCommandTarget : public juce::ApplicationCommandTarget
    {
    public:
        /** Told whether the session was written. */
        using SaveContinuation = std::function<void (bool written)>;

        OkariCommandTarget (CommandDispatcher* dispatcher, SessionManager* sessionManager, juce::UndoManager* undoManager);
        ~OkariCommandTarget() override;

        juce::ApplicationCommandTarget* getNextCommandTarget() override;
        void getAllCommands (juce::Array<juce::CommandID>& commands) override;
        void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
        bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info) override;

        // Session files.
        bool newSession();
        bool openSession();
        bool saveSession();
        bool saveSessionAs();
        void openRecentSession (const juce::File& file);

        /** Replaces the running session by the file's, asking nothing: the
            roads that lead here have settled unsaved changes first. */
        void openSessionFile (const juce::File& file);
        void closeToNewSession();

        /** Saves as Save does (through the chooser when the session has no
            file yet) and then calls continuation exactly once, told whether
            the session was written; a cancelled chooser or a failed write
            gives false. The result is Save's. */
        bool saveSessionThen (SaveContinuation continuation);

        /** Save As with a continuation, as saveSessionThen. */
        bool saveSessionAsThen (SaveContinuation continuation);

        /** The name the window shows for a session file's path. */
        static juce::String sessionNameFromPath (const juce::String& path);

        // Edits on the selection and the other menu commands.
        bool panSelected (float pan);
        bool nudgeGainSelected (int delta);
        bool setUnitySelected();
        bool toggleSoloSelected();
        bool toggleMuteSelected();
        bool deleteSelectedChannels();
        bool renameSelectedChannel();
        bool duplicateSelectedChannel();
        bool createMonoChannel();
        bool createStereoChannel();
        bool createAuxChannel();
        bool createMixer();
        bool deleteMixer();
        bool duplicateMixer();
        bool renameMixer();
        bool selectMixer (int index);
        bool undo();
        bool redo();
        bool copyChannelSettings();
        bool pasteChannelSettings();
        bool openPreferences();
        bool selectView (int view);
        bool toggleFullscreen();
        bool showAbout();
        bool openDocumentation();

        /** A nudged gain: up and down by one dB within -60..+10, except that a
            nudge down below -60 dB lowers by one dB (not below -100 dB). */
        static float nudgedGain (float currentDb, int delta);

        CommandDispatcher* dispatcher;
        SessionManager* sessionManager;
        juce::UndoManager* undoManager;
        juce::ApplicationCommandManager* commandManager = nullptr;
        UIBridge* uiBridge = nullptr;
        SessionSyncManager* syncManager = nullptr;
        std::vector<ChannelSettingsClipboardEntry> clipboard;

    private:
        /** Calls visit with a handle (possibly invalid) to each selected
            channel of the active mixer in order, until visit returns false,
            all in one undo step named transaction (none for an empty name).
            False, touching nothing, when nothing is selected. */
        template <typename Visit>
        bool visitSelected (const juce::String& transaction, Visit&& visit);

        /** Applies edit to each selected channel that still exists, as one undo step. */
        template <typename Edit>
        bool editSelected (const juce::String& transaction, Edit&& edit);

        /** Undo (forward false) or redo, then brings the model and views up to date. */
        bool stepThroughHistory (bool forward);

        /** Runs proceed once the running session's unsaved changes are
            settled: at once when there are none; else after "Save Changes?",
            whose Save goes on only once the session is written, Don't Save
            goes on, and Cancel never does. before ends the box's question. */
        void settleUnsavedChangesThen (const juce::String& before, std::function<void()> proceed);

        void launchOpenChooser();
        void replaceSession (std::unique_ptr<SessionConfig> replacement, const juce::File& openedFile);
        void completeSaveAs (const juce::File& chosen, std::shared_ptr<SessionConfig> session, int generation,
                             SaveContinuation continuation);
        void writeSaveAs (const juce::File& file, std::shared_ptr<SessionConfig> session, int generation,
                          SaveContinuation continuation);
        SessionConfig* prepareSessionForSave();
        void commandStatusChanged();
        void postSaveFailed (const juce::String& path);

        /** Counts session replacements, so that a chooser's completion knows
            whether the session it was started for is still the running one. */
        int sessionGeneration = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OkariCommandTarget)
    };
} // namespace Okari
