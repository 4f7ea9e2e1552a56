/*
 * Drives the session file commands (New, Open, Open Recent, Save, Save As and Close) and checks
 * what becomes of the running session, the files on disk and the views. Message boxes and file
 * choosers are scripted: a test starts a command, answers the box, feeds the chooser and pumps
 * messages until the outcome can be seen. The cases cover unsaved changes, cancelled choosers,
 * failed reads and writes, and the device and DAW channel counts across a replacement. The tests
 * for refused or failed steps compare the running session with how it was before.
 */
#include "app/MainComponent.h"
#include "app/target/TargetFixture.h"
#include "ui/mixer/ChannelInputRouting.h"
#include "ui/mixer/MixerView.h"
#include "ui/routing/RoutingMatrixView.h"

namespace
{
    using namespace OkariTest;

    class SessionFileTest : public TargetFixture
    {
    protected:
        /** Makes an edit through the command road: the session is then modified. */
        void editSomething()
        {
            // The mute command acts on the selection, so channel 0 of mixer 0 is selected first;
            // later tests look for that mute in saved files. The command is a toggle, so a second
            // call on the same session would take the mute off again. A failing ASSERT here leaves
            // this helper but not the test that called it.
            bridge->setActiveMixerIndex (0);
            bridge->getSelectionManager().selectOnly (0, 0, false);
            ASSERT_TRUE (target->toggleMuteSelected());
            ASSERT_TRUE (bridge->isSessionModified());
        }

        /** A session file of three mixers with odd hardware lists and active
            index 5, made through the commands; the running session is then
            new again. */
        juce::File writeShow (const juce::String& name)
        {
            // Two new mixers join the one a new session has, which makes three. The checks are
            // EXPECTs because ASSERT cannot be used in a function that returns a value. The model
            // is synced from the tree before it is copied below.
            EXPECT_TRUE (target->createMixer());
            EXPECT_TRUE (target->createMixer());
            dispatcher->syncModelFromTree();

            auto session = *engine.getSession(); // shares the mixers, which is all a save needs
            session.sessionName = "Stored Show";
            // The name, rate, buffer size and channel counts differ on purpose from the device the
            // tests run, so that an open has something to cut, to fill up and to replace.
            session.hwConfig.configure ("Old Interface", 44100, 128, 6, 1);
            session.hwConfig.fillDefaultNames();
            session.hwConfig.setInputChannelName (0, "Kick");
            session.hwConfig.setInputChannelColour (0, "#FF0000");
            session.hwConfig.setOutputChannelName (0, "Left Main");
            // Three mixers have the indices 0 to 2, so 5 names none of them and an open has to
            // choose another.
            session.activeMixerIndex = 5;

            auto file = sessionsFolder().getChildFile (name);
            // A manager of its own writes the file, so the fixture's sessionManager keeps its
            // lastError.
            SessionManager writer;
            EXPECT_TRUE (writer.saveSession (session, file)) << writer.lastError;
            target->closeToNewSession();
            EXPECT_EQ (tree.getNumMixers(), 1u);
            return file;
        }

        juce::MemoryBlock bytes (const juce::File& file)
        {
            // A file that cannot be read leaves the block empty.
            juce::MemoryBlock block;
            file.loadFileAsData (block);
            return block;
        }

        /** Runs every message posted so far: a scripted answer or choice has
            then been acted on, along with all it did at once. */
        void settle()
        {
            // The posted function shares ownership of the flag, so it can still run after
            // pumpUntil has given up and this function has returned. Messages run in the order
            // they were posted; one that is posted by another in the meantime can come after the
            // flag, so a chain of two steps needs two calls.
            auto ran = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([ran]
                                             { *ran = true; });
            ASSERT_TRUE (pumpUntil ([ran]
                                    { return *ran; }));
        }

        // The two ways to open a session, which the tests run through the same checks. The number
        // of the road also goes into file names, giving "Kept 0.okr" and "Kept 1.okr".
        enum class Road
        {
            openCommand,
            recentFile
        };

        static const char* roadName (Road road) { return road == Road::openCommand ? "File > Open Session..." : "Recent Sessions"; }

        /** Starts opening file by the road; the Open command's chooser gets
            it later, from chooseToOpen. */
        void startOpening (Road road, const juce::File& file)
        {
            if (road == Road::openCommand)
                EXPECT_TRUE (invoke (0x1002));
            else
                target->openRecentSession (file);
        }

        /** The Open command's chooser, when one is open now, gets file. */
        void chooseToOpen (Road road, const juce::File& file)
        {
            // Does nothing for a recent file or when no chooser is open, so callers can use it for
            // both roads; a test that expects a chooser has to check the count itself.
            if (road != Road::openCommand || chooser.numberOpen() == 0)
                return;

            EXPECT_EQ (chooser.launched.back().request.title, "Open Session");
            chooser.choose ({ file });
            settle();
        }

        /** The running session, its tree, its undo history and its modified
            flag, for checking that something left them as they were. */
        struct Running
        {
            // Compared as an address: equal means that the engine still runs the same object. It
            // is not owned and must not be followed once the session has been replaced.
            Okari::SessionConfig* session;
            // The whole tree as XML text, so a changed property anywhere in it makes two snapshots
            // differ.
            juce::String tree;
            juce::String undo;
            bool modified;

            bool operator== (const Running& other) const
            {
                return session == other.session && tree == other.tree && undo == other.undo && modified == other.modified;
            }
        };

        Running running()
        {
            return { engine.getSession(), tree.root.toXmlString(), undoManager.getUndoDescription(), bridge->isSessionModified() };
        }

        // The argument ends the question, as in "opening another session"; the title, buttons and
        // icon stay the same.
        void expectTheSaveChangesQuestion (const ScriptedMessageBoxes::Box& box, const juce::String& before)
        {
            EXPECT_EQ (box.title, "Save Changes?");
            EXPECT_EQ (box.message, "The current session has unsaved changes.\nDo you want to save before " + before + "?");
            EXPECT_EQ (box.buttons, juce::StringArray ("Save", "Don't Save", "Cancel"));
            EXPECT_EQ (box.icon, juce::MessageBoxIconType::QuestionIcon);
        }
    };

    TEST_F (SessionFileTest, NewSessionWithDontSaveStartsFromTheDefaultOnTheRunningDevice)
    {
        openMainWindow();
        // The hardware counts 2 and 4 and the DAW counts 3 and 5 all differ, so each number
        // expected below shows which setting the new session took over.
        openDevice (2, 4);
        engine.setIpcChannelCounts (3, 5);
        target->createMixer();
        editSomething();
        // Read after the edits, so that a higher number later comes from the replacement and not
        // from the mixer added above.
        auto const generation = engine.getRuntimeStateManager().getGeneration();
        auto const oldName = sessionName();
        ASSERT_TRUE (undoManager.canUndo());

        EXPECT_TRUE (invoke (0x1001));
        ASSERT_EQ (boxes.shown.size(), 1u);
        EXPECT_EQ (boxes.shown[0].title, "Save Changes?");
        EXPECT_EQ (boxes.shown[0].message, "The current session has unsaved changes.\nDo you want to save before creating a new session?");
        EXPECT_EQ (boxes.shown[0].buttons, juce::StringArray ("Save", "Don't Save", "Cancel"));
        EXPECT_EQ (boxes.shown[0].icon, juce::MessageBoxIconType::QuestionIcon);
        boxes.answerWithButton ("Don't Save");
        // The old session has two mixers and a new one has one, so the count shows when the
        // replacement is done.
        ASSERT_TRUE (pumpUntil ([&]
                                { return tree.getNumMixers() == 1; }));

        auto* session = engine.getSession();
        ASSERT_NE (session, nullptr);
        EXPECT_EQ (dispatcher->session, session);
        EXPECT_EQ (session->mixers.size(), 1u);
        EXPECT_EQ (channelNames (0), juce::StringArray ("Ch 1", "Ch 2", "Ch 3", "Ch 4"));
        // The edit had muted this very channel, so an unmuted one shows that nothing of the old
        // tree was kept.
        EXPECT_FALSE (tree.getChannelTree (0, 0).getProperty (IDs::mute));
        EXPECT_EQ (session->hwConfig.numInputChannels, 2);
        EXPECT_EQ (session->hwConfig.numOutputChannels, 4);
        EXPECT_EQ (session->hwConfig.inputChannelNames.size(), 2u);
        EXPECT_EQ (session->hwConfig.outputChannelNames.size(), 4u);
        EXPECT_EQ (session->hwConfig.sampleRate, 48000);
        EXPECT_EQ (session->hwConfig.bufferSize, 256);
        EXPECT_EQ (session->ipcConfig.inputs.size(), 3u);
        EXPECT_EQ (session->ipcConfig.outputs.size(), 5u);
        // Ids count from 0, so the fifth output is number 4.
        EXPECT_EQ (session->ipcConfig.outputs[4].id, "ipc_out_4");
        EXPECT_TRUE (session->filePath.empty());
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_FALSE (bridge->isSessionModified());
        EXPECT_EQ (windowName(), "Untitled Session");
        // The engine runs the new session: its runtime records were rebuilt.
        EXPECT_GT (engine.getRuntimeStateManager().getGeneration(), generation);
        EXPECT_NE (engine.getRuntimeStateManager().getMixerRuntime (0), nullptr);
        EXPECT_EQ (engine.getRuntimeStateManager().getMixerRuntime (1), nullptr);
        // The editors were closed while the old session still ran.
        EXPECT_EQ (events, juce::StringArray ("close editors, session " + oldName));
        EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);

        // Undo has nothing left, and Close Session is New Session.
        EXPECT_FALSE (target->undo());
        // Makes the new session modified, without which closing it would ask nothing.
        editSomething();
        EXPECT_TRUE (invoke (0x1005));
        ASSERT_EQ (boxes.shown.size(), 2u);
        EXPECT_EQ (boxes.shown[1].title, "Save Changes?");
        boxes.answerWithButton ("Cancel");
        // There is no condition to wait for when nothing should happen, so the messages run for a
        // fixed time.
        pumpMessages (50);
        EXPECT_TRUE (bridge->isSessionModified());
    }

    TEST_F (SessionFileTest, OpenCarriesTheDeviceOverAndBringsEverythingInLine)
    {
        openMainWindow();
        openDevice (2, 4);
        auto const show = writeShow ("Live Show.final.okr");
        editSomething();
        // Taken after writeShow, which has replaced the session; this is the name of the session
        // that the open will replace.
        auto const oldName = sessionName();

        EXPECT_TRUE (invoke (0x1002));
        boxes.answerWithButton ("Don't Save");
        settle();
        ASSERT_EQ (chooser.launched.size(), 1u);
        EXPECT_EQ (chooser.launched[0].request.title, "Open Session");
        EXPECT_EQ (chooser.launched[0].request.patterns, "*.okr");
        EXPECT_EQ (chooser.launched[0].request.initialFileOrFolder, sessionsFolder());
        EXPECT_EQ (chooser.launched[0].request.flags,
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

        // Drops what was recorded so far, so that the check below sees the open's own event alone.
        events.clear();
        chooser.choose ({ show });
        ASSERT_TRUE (pumpUntil ([&]
                                { return tree.getNumMixers() == 3; }))
            << notifications().joinIntoString ("\n");

        auto* session = engine.getSession();
        ASSERT_NE (session, nullptr);
        // The editors were closed while the old session still ran.
        EXPECT_EQ (events, juce::StringArray ("close editors, session " + oldName));
        EXPECT_EQ (session->sessionName, "Stored Show");
        EXPECT_EQ (session->filePath, show.getFullPathName().toStdString());
        // The stored lists follow the running device. Its 2 inputs cut the stored list down to two
        // entries, of which the first keeps its name and colour. Its 4 outputs make the stored
        // list grow to four entries, with "Left Main" still first.
        EXPECT_EQ (session->hwConfig.numInputChannels, 2);
        EXPECT_EQ (session->hwConfig.numOutputChannels, 4);
        // The second name is taken from the session itself, so this line pins the length of the
        // list and its first name.
        EXPECT_EQ (session->hwConfig.inputChannelNames, (std::vector<std::string>{ "Kick", session->hwConfig.inputChannelNames[1] }));
        EXPECT_EQ (session->hwConfig.inputChannelColours.size(), 2u);
        EXPECT_EQ (session->hwConfig.inputChannelColours[0], "#FF0000");
        EXPECT_EQ (session->hwConfig.outputChannelNames.size(), 4u);
        EXPECT_EQ (session->hwConfig.outputChannelNames[0], "Left Main");
        EXPECT_EQ (session->hwConfig.outputChannelColours.size(), 4u);
        EXPECT_EQ (session->hwConfig.deviceName, engine.getCurrentDeviceName().toStdString());
        // The file names mixer 5 of three, so the first one becomes active.
        EXPECT_EQ (bridge->getActiveMixerIndex(), 0u);
        EXPECT_EQ (dispatcher->session, session);
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_FALSE (bridge->isSessionModified());
        // Only the last extension is cut from the file name; the dot inside the show's name stays.
        EXPECT_EQ (windowName(), "Live Show.final");
        EXPECT_EQ (application().recentFiles->getRecentFiles(), juce::StringArray (show.getFullPathName()));
        EXPECT_EQ (PreferencesManager::getInstance().getPreferences().getChildWithName ("Session").getProperty ("lastSessionDirectory").toString(),
                   sessionsFolder().getFullPathName());
        EXPECT_NE (engine.getRuntimeStateManager().getMixerRuntime (2), nullptr);
        EXPECT_FALSE (application().autoSaveManager->isSuspended());
        EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);
    }

    // Whatever replaces the session, the new session's DAW channel counts reach
    // the engine, the shared block a DAW is answered from, the tree, the DAW
    // Channels panel and the matrix, and a route to the last DAW Send carries
    // its signal into that send's ring.
    TEST_F (SessionFileTest, EveryReplacementRunsTheSessionsDawChannelCounts)
    {
        openMainWindow();
        writeSettings (realTimeSettingsWith (2, 4) + "input1 = sine:1000:0.5\n");
        ASSERT_TRUE (openDeviceOn (engine));
        // The device was opened on the engine directly, so the session's hardware lists are
        // brought in line here, before the session is copied for the files.
        bridge->syncHardwareConfigFromDevice();
        auto& main = *application().mainWindow->getMainComponent();
        // Gives the test the shared block as the driver sees it, so the counts and samples read
        // from it are the published ones and not the engine's own members.
        DriverView driver;
        ASSERT_NE (driver.view, nullptr);

        // 20 DAW Sends and 12 DAW Returns, hardware input 1 routed to DAW Send 20.
        auto stored = *engine.getSession();
        // Sends are the inputs and returns the outputs of the IPC configuration. With ids counted
        // from 0, the last of the 20 sends is "ipc_in_19", whose signal goes to ring 19.
        stored.ipcConfig.setChannelCounts (20, 12);
        Okari::RoutingConnection toLastSend;
        toLastSend.sourceType = Okari::HardwareInput;
        toLastSend.sourceId = "hw_in_0";
        toLastSend.destinationType = Okari::DawSend;
        toLastSend.destinationId = "ipc_in_19";
        stored.routing.addConnection (toLastSend);
        auto const show = sessionsFolder().getChildFile ("Twenty.okr");
        auto const autoSaved = sessionsFolder().getChildFile ("Twenty_autosave_20260101_120000.okr");

        for (auto const& file : { show, autoSaved })
        {
            SessionManager writer;
            ASSERT_TRUE (writer.saveSession (stored, file)) << writer.lastError;
        }

        // Reads the same pair of counts wherever it is kept: the engine, its IPC manager, the
        // shared block, the session, the panel's model and tables, and the matrix. Calls to it
        // must come after the messages of a change have run, since the views are checked as well.
        auto const expectCounts = [&] (int sends, int returns)
        {
            EXPECT_EQ (engine.getIpcInputCount(), sends);
            EXPECT_EQ (engine.getIpcOutputCount(), returns);
            ASSERT_NE (engine.getIpcManager(), nullptr);
            EXPECT_EQ (engine.getIpcManager()->getNumInputChannels(), sends);
            EXPECT_EQ (engine.getIpcManager()->getNumOutputChannels(), returns);
            EXPECT_EQ (driver.view->numInputChannels.load(), sends) << "what the driver tells a DAW";
            EXPECT_EQ (driver.view->numOutputChannels.load(), returns);
            EXPECT_EQ (engine.getSession()->ipcConfig.inputs.size(), (size_t)sends);
            EXPECT_EQ (engine.getSession()->ipcConfig.outputs.size(), (size_t)returns);
            EXPECT_EQ (bridge->getIPCChannelModel().getNumInputs(), sends);
            EXPECT_EQ (bridge->getIPCChannelModel().getNumOutputs(), returns);
            EXPECT_EQ (main.getDawChannelPanel().getSendTable().getNumRows(), sends);
            EXPECT_EQ (main.getDawChannelPanel().getReturnTable().getNumRows(), returns);
            auto& matrix = main.getRoutingMatrix();
            // With just the second flag set, the filter leaves the DAW channels. Sends are found
            // among the matrix's destinations and returns among its sources, so the two lists are
            // not interchangeable.
            EXPECT_EQ (matrix.filterByKind (matrix.buildDestinations(), false, true, false, false).size(), (size_t)sends);
            EXPECT_EQ (matrix.filterByKind (matrix.buildSources(), false, true, false, false).size(), (size_t)returns);
        };

        auto const lastSendCarriesTheInput = [&]
        {
            auto& ring = driver.view->inputRings[19];
            return pumpUntil ([&]
                              {
                                  // The write position can run past the ring's length, so it is
                                  // capped at the capacity. Before the first wrap just the samples
                                  // below the position have been written, and the search stops
                                  // there; after it the whole ring is searched. A sample beyond
                                  // 0.1 in either direction counts as signal, which silence cannot
                                  // reach.
                                  auto const written = std::min<std::uint64_t> (ring.writePosition.load(), IPCLayout::ringCapacity);
                                  return std::any_of (ring.samples, ring.samples + written, [] (float x)
                                                      { return std::abs (x) > 0.1f; });
                              });
        };

        // The function starts the replacement, and the file is the one whose path the session must
        // then carry. The road's name goes into the trace of a failure.
        struct Case
        {
            const char* road;
            std::function<void()> replace;
            juce::File opened;
        };

        const Case cases[] = {
            { "File > Open", [&] { chooser.chooseNext ({ show }); EXPECT_TRUE (invoke (0x1002)); }, show },
            { "Open Recent", [&] { target->openRecentSession (show); }, show },
            { "an auto-save opened", [&] { target->openSessionFile (autoSaved); }, autoSaved },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.road);
            // Running at 8/8, as start-up leaves a new session.
            ASSERT_TRUE (bridge->setDawChannelCounts (8, 8));
            expectCounts (8, 8);

            c.replace();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return engine.getSession()->filePath == c.opened.getFullPathName().toStdString(); }));
            pumpMessages (20);
            expectCounts (20, 12);
            // Meter 19 belongs to the twentieth send, which did not exist while 8 sends were
            // running.
            EXPECT_NE (engine.getDawSendMeter (19), nullptr);
            EXPECT_TRUE (lastSendCarriesTheInput());
            EXPECT_FALSE (bridge->isSessionModified());
        }

        // Nothing was unsaved, so nothing was asked.
        EXPECT_TRUE (boxes.shown.empty());

        // A new session keeps the running counts, and everything agrees on them.
        target->closeToNewSession();
        pumpMessages (20);
        EXPECT_TRUE (engine.getSession()->filePath.empty());
        expectCounts (20, 12);
    }

    // Counted, not timed: what an open rebuilds in the views the main window holds.
    TEST_F (SessionFileTest, OpenRebuildsTheMixerPageOnceMakesOnlyTheShownTabAndLeavesHiddenViewsAlone)
    {
        openMainWindow();
        auto const show = writeShow ("Show.okr");
        auto& main = *application().mainWindow->getMainComponent();
        auto& mixers = main.getMixerView();
        auto& matrix = main.getRoutingMatrix();
        // The counts below depend on which view is on screen: the mixer page has to be visible and
        // the matrix hidden at the start.
        ASSERT_TRUE (mixers.isShowing());
        ASSERT_FALSE (matrix.isShowing());

        // Running totals, so the tests compare the difference between two readings and not the
        // numbers themselves.
        struct Counts
        {
            int pageRebuilds, tabsMade, matrixRebuilds, sourceListsRead;
        };

        auto const counts = [&]
        {
            // The number of source lists read belongs to the class and not to one strip, so it
            // covers all the strips together.
            return Counts{ mixers.getNumFullRebuilds(), mixers.getNumTabsBuilt(), matrix.getRebuildCount(),
                           ChannelInputRouting::SharedSourceList::getNumListsRead() };
        };

        // Opens the file, waits until the page has its three tabs and no rebuild is pending, then
        // runs messages a little longer so that a surplus rebuild still arriving would be counted
        // too.
        auto const openAndSettle = [&] (size_t tabShownAfter)
        {
            target->openSessionFile (show);
            ASSERT_TRUE (pumpUntil ([&]
                                    { return mixers.getNumTabs() == 3 && ! mixers.isRebuildPending(); }));
            pumpMessages (50);
            EXPECT_EQ (tree.getNumMixers(), 3u);
            EXPECT_EQ (mixers.getSelectedTab(), tabShownAfter);
        };

        // The file names active mixer 5 of 3, so the first one is shown.
        auto const before = counts();
        openAndSettle (0);
        auto const after = counts();
        // One rebuild of the page and one tab made, although the session has three mixers; the
        // other two tabs have no content yet.
        EXPECT_EQ (after.pageRebuilds - before.pageRebuilds, 1);
        EXPECT_EQ (after.tabsMade - before.tabsMade, 1);
        EXPECT_EQ (after.matrixRebuilds, before.matrixRebuilds);
        // The strips share each reading of the input sources (the page's build
        // and each rebinding of its meters), rather than reading them one by one.
        ASSERT_GE (tree.getNumChannels (0), 4u);
        EXPECT_LE (after.sourceListsRead - before.sourceListsRead, 3);

        // The tab shown is the one of the new session, in full.
        auto* shown = mixers.getSelectedTabContent();
        ASSERT_NE (shown, nullptr);
        EXPECT_EQ (shown->getParentComponent(), &mixers);
        EXPECT_EQ (shown->getChannelStrips().size() + shown->getAuxStrips().size(), tree.getNumChannels (0));

        // A hidden tab is made once, when it is first shown, from the session as it is then.
        bridge->setActiveMixerIndex (2);
        EXPECT_EQ (counts().tabsMade - after.tabsMade, 1);
        ASSERT_NE (mixers.getSelectedTabContent(), nullptr);
        EXPECT_EQ (mixers.getSelectedTabContent()->getChannelStrips().size() + mixers.getSelectedTabContent()->getAuxStrips().size(),
                   tree.getNumChannels (2));
        // Going back to the first tab and then again to the third makes nothing new, since both
        // have been made by now; the count stays one above the earlier total.
        bridge->setActiveMixerIndex (0);
        bridge->setActiveMixerIndex (2);
        EXPECT_EQ (counts().tabsMade - after.tabsMade, 1);

        // Replacing it again with another view shown: the matrix, shown, follows
        // once; the hidden mixer page waits and catches up once when shown.
        main.showView (MainComponent::routingViewNumber);
        auto const beforeReplace = counts();
        openAndSettle (0);
        auto const replaced = counts();
        // The page is hidden now, so the open leaves both of its totals alone and marks the
        // rebuild as pending.
        EXPECT_EQ (replaced.pageRebuilds, beforeReplace.pageRebuilds);
        EXPECT_EQ (replaced.tabsMade, beforeReplace.tabsMade);
        EXPECT_TRUE (mixers.isRebuildPending());
        EXPECT_LE (replaced.matrixRebuilds - beforeReplace.matrixRebuilds, 1);

        main.showView (MainComponent::mixerViewNumber);
        EXPECT_FALSE (mixers.isRebuildPending());
        // Just the tab on screen is made when the page comes back, though there are again three.
        EXPECT_EQ (counts().tabsMade - replaced.tabsMade, 1);
        EXPECT_EQ (mixers.getNumTabs(), 3u);
        EXPECT_EQ (mixers.getSelectedTabContent()->getParentComponent(), &mixers);
    }

    // Don't Save gives up the edits only for a session that then opens: a
    // file that cannot be read leaves them, unsaved and undoable, by either road.
    TEST_F (SessionFileTest, FailedOpenAfterDontSaveAndMissingRecentFileChangeNothing)
    {
        editSomething();
        // Taken after the edit, so being equal later means that the mute, its undo step and the
        // modified flag are all still there.
        auto const before = running();
        auto const broken = sessionsFolder().getChildFile ("Broken.okr");
        broken.replaceWithText ("not a session");
        // Built on each call and not once, because lastError holds the message of the failed read
        // only after that read has taken place.
        auto const openFailed = [&]
        {
            return "3 Open failed|Could not load session from:\n" + broken.getFullPathName() + "\n"
                   + juce::String (sessionManager.lastError);
        };

        for (auto road : { Road::openCommand, Road::recentFile })
        {
            SCOPED_TRACE (roadName (road));
            auto const noted = notifications().size();
            startOpening (road, broken);
            ASSERT_EQ (boxes.numberUnanswered(), 1);
            boxes.answerWithButton ("Don't Save");
            settle();
            // By the Open command the file is read here, after the chooser has returned it. By the
            // recent file it was already read when the answer was handled, and this call does
            // nothing.
            chooseToOpen (road, broken);

            auto const texts = notifications();
            ASSERT_EQ (texts.size(), noted + 1);
            EXPECT_EQ (texts[noted], openFailed());
            EXPECT_FALSE (sessionManager.lastError.empty());
            EXPECT_TRUE (running() == before);
            EXPECT_EQ (info (0x1101).shortName, "Undo Toggle Mute");
            EXPECT_TRUE (bridge->isSessionModified());
            // No editor was closed, so the failure was noticed before anything of the running
            // session was taken down.
            EXPECT_TRUE (events.isEmpty());
        }

        // A recent file that is gone asks nothing: there is nothing to open.
        auto const asked = boxes.shown.size();
        auto const gone = sessionsFolder().getChildFile ("Gone.okr");
        target->openRecentSession (gone);
        target->openRecentSession (sessionsFolder()); // a folder is no session file
        auto const after = notifications();
        // One notice from each of the two roads above, and one for each of the two calls here.
        ASSERT_EQ (after.size(), 4);
        EXPECT_EQ (after[2], "2 File not found|The file no longer exists:\n" + gone.getFullPathName());
        EXPECT_EQ (after[3], "2 File not found|The file no longer exists:\n" + sessionsFolder().getFullPathName());
        EXPECT_EQ (boxes.shown.size(), asked);
        EXPECT_TRUE (running() == before);

        // A cancelled chooser does nothing at all.
        boxes.answerNextWith (2);
        chooser.chooseNext ({});
        EXPECT_TRUE (target->openSession());
        // The first call sees the answer acted on, which opens the chooser; the second sees the
        // chooser's empty result handled.
        settle();
        settle();
        EXPECT_EQ (notifications().size(), 4);
        EXPECT_TRUE (running() == before);
    }

    // Opening over unsaved changes asks what New Session asks, before any
    // chooser opens or any file is read, and each answer keeps its word: the
    // running session's file and the session the engine runs afterwards.
    TEST_F (SessionFileTest, OpeningOverUnsavedChangesAsksFirst)
    {
        auto const show = writeShow ("Show.okr");
        auto const own = sessionsFolder().getChildFile ("Current.okr");
        // A folder where the session's file should be: the write fails.
        auto const blocked = sessionsFolder().getChildFile ("Blocked.okr");
        blocked.createDirectory();

        // The writable flag decides whether the session's path names a proper file or the folder
        // that blocks the write. The other two say what must follow: whether the session's own
        // file holds the edit, and whether the other session is then the running one.
        struct Case
        {
            const char* answer;
            bool writable;
            bool written, opened;
        };

        const Case cases[] = {
            { "Save", true, true, true },
            { "Save", false, false, false },
            { "Don't Save", true, false, true },
            { "Cancel", true, false, false },
        };

        for (auto road : { Road::openCommand, Road::recentFile })
        {
            for (auto const& c : cases)
            {
                SCOPED_TRACE (juce::String (roadName (road)) + ", " + c.answer + (c.writable ? "" : ", the write fails"));
                target->closeToNewSession();
                // Saved directly through the manager, so the path has to be set by hand
                // afterwards. With a path in place, "Save" writes there without a chooser. In the
                // blocked case the path names the folder, while the file written here stays as the
                // copy that must not change.
                ASSERT_TRUE (sessionManager.saveSession (*engine.getSession(), own));
                engine.getSession()->filePath = (c.writable ? own : blocked).getFullPathName().toStdString();
                // Read before the edit, so it shows the file without the mute.
                auto const stored = bytes (own);
                editSomething();
                auto const before = running();
                auto const choosers = chooser.launched.size();
                auto const noted = notifications().size();

                startOpening (road, show);
                ASSERT_EQ (boxes.numberUnanswered(), 1);
                expectTheSaveChangesQuestion (boxes.shown.back(), "opening another session");

                // Until the answer comes nothing is chosen, read or replaced.
                settle();
                EXPECT_EQ (chooser.launched.size(), choosers);
                EXPECT_TRUE (running() == before);

                boxes.answerWithButton (c.answer);
                settle();
                // The Open command's chooser comes up only when the answer lets the open go on.
                // "Save" with a failing write therefore adds none, just as "Cancel" does, and a
                // recent file needs no chooser in any case.
                EXPECT_EQ (chooser.launched.size(), choosers + (road == Road::openCommand && c.opened ? 1 : 0));
                chooseToOpen (road, show);

                if (c.written)
                {
                    auto const saved = sessionManager.loadSession (own);
                    ASSERT_TRUE (saved.has_value()) << sessionManager.lastError;
                    // The mute was set after the file had been stored, so finding it here proves
                    // that the answer wrote the file again.
                    EXPECT_TRUE (saved->mixers[0]->channels[0]->mute.load());
                }
                else
                {
                    EXPECT_EQ (bytes (own), stored);
                }

                if (c.opened)
                {
                    EXPECT_EQ (engine.getSession()->filePath, show.getFullPathName().toStdString());
                    EXPECT_EQ (tree.getNumMixers(), 3u);
                    EXPECT_FALSE (bridge->isSessionModified());
                    EXPECT_FALSE (undoManager.canUndo());
                }
                else
                {
                    // The snapshot was taken with the edit in place, so the unsaved change is
                    // still there, to be saved or undone.
                    EXPECT_TRUE (running() == before);
                }

                // A failed write is told as Save tells it, and nothing else is.
                auto const texts = notifications();
                ASSERT_EQ (texts.size(), noted + (c.writable ? 0 : 1));
                if (! c.writable)
                {
                    // The manager's lastError still belongs to the failed save, since no file is
                    // loaded in this case before the text is compared.
                    EXPECT_EQ (texts[noted], "3 Save failed|Could not save session to:\n" + blocked.getFullPathName() + "\n"
                                                 + juce::String (sessionManager.lastError));
                }
            }
        }
    }

    // Save on a session never saved goes through Save As: the open waits for
    // that chooser, goes on once the file is written, and a cancel opens nothing.
    TEST_F (SessionFileTest, OpeningOverANeverSavedSessionSavesItThroughSaveAsFirst)
    {
        auto const show = writeShow ("Show.okr");

        for (auto road : { Road::openCommand, Road::recentFile })
        {
            // The cancelled round comes first because it checks that the file does not exist; the
            // second round then writes it. Each road has a file name of its own, so the roads do
            // not disturb each other.
            for (auto const cancelled : { true, false })
            {
                SCOPED_TRACE (juce::String (roadName (road)) + (cancelled ? ", Save As cancelled" : ", saved as"));
                // Gives a session with an empty path, which is what sends "Save" through the Save
                // As chooser.
                target->closeToNewSession();
                editSomething();
                auto const before = running();
                auto const choosers = chooser.launched.size();
                auto const kept = sessionsFolder().getChildFile ("Kept " + juce::String ((int)road) + ".okr");

                startOpening (road, show);
                ASSERT_EQ (boxes.numberUnanswered(), 1);
                boxes.answerWithButton ("Save");
                settle();
                ASSERT_EQ (chooser.launched.size(), choosers + 1);
                EXPECT_EQ (chooser.launched.back().request.title, "Save Session As");
                // The answer has been given, but the old session must stay in place until the
                // chooser has named a file and the write is done.
                EXPECT_TRUE (running() == before);

                if (cancelled)
                {
                    chooser.cancel();
                    settle();
                    EXPECT_EQ (chooser.launched.size(), choosers + 1);
                    EXPECT_TRUE (running() == before);
                    EXPECT_TRUE (engine.getSession()->filePath.empty());
                    EXPECT_FALSE (kept.exists());
                    continue;
                }

                chooser.choose ({ kept });
                settle();
                // By the Open command two choosers have come up by now, one to save and one to
                // open; by the recent file there was the first alone.
                EXPECT_EQ (chooser.launched.size(), choosers + (road == Road::openCommand ? 2 : 1));
                chooseToOpen (road, show);

                auto const saved = sessionManager.loadSession (kept);
                ASSERT_TRUE (saved.has_value()) << sessionManager.lastError;
                EXPECT_TRUE (saved->mixers[0]->channels[0]->mute.load());
                EXPECT_EQ (engine.getSession()->filePath, show.getFullPathName().toStdString());
                EXPECT_EQ (tree.getNumMixers(), 3u);
                EXPECT_FALSE (bridge->isSessionModified());
                // The newest entry comes first: the saved file was added before the opened one.
                // The list can be longer in the second round, so just the first two entries are
                // compared.
                auto const recent = application().recentFiles->getRecentFiles();
                ASSERT_GE (recent.size(), 2);
                EXPECT_EQ (recent[0], show.getFullPathName());
                EXPECT_EQ (recent[1], kept.getFullPathName());
            }
        }
    }

    TEST_F (SessionFileTest, SaveAsAddsTheExtensionAndSaveWritesThereAfterwards)
    {
        openMainWindow();
        editSomething();
        // Chosen without an extension, so the file awaited below shows that ".okr" was added.
        chooser.chooseNext ({ sessionsFolder().getChildFile ("show") });
        EXPECT_TRUE (invoke (0x1003)); // a new session saves through the chooser
        auto const file = sessionsFolder().getChildFile ("show.okr");
        ASSERT_TRUE (pumpUntil ([&]
                                { return file.existsAsFile(); }));
        pumpMessages (20);
        ASSERT_EQ (chooser.launched.size(), 1u);
        EXPECT_EQ (chooser.launched[0].request.title, "Save Session As");
        // JUCE's own overwrite warning is not among the flags. The target asks that question
        // itself, because the name that matters is the one with the extension added.
        EXPECT_EQ (chooser.launched[0].request.flags,
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles);
        // A session never saved proposes "Untitled" in the last folder, never the folder's own name.
        EXPECT_EQ (chooser.launched[0].request.initialFileOrFolder.getFileName(), "Untitled.okr");
        EXPECT_EQ (engine.getSession()->filePath, file.getFullPathName().toStdString());
        EXPECT_FALSE (bridge->isSessionModified());
        EXPECT_EQ (windowName(), "show");
        EXPECT_EQ (application().recentFiles->getRecentFiles(), juce::StringArray (file.getFullPathName()));
        EXPECT_TRUE (boxes.shown.empty());

        // From then on Save writes there, without a chooser, and the file holds the edits.
        target->setUnitySelected();
        // Changes channel 1, while the mute sits on channel 0. The file read back has to hold
        // both, the edit from before the first save and the one made after it.
        tree.getChannelTree (0, 1).setProperty (IDs::gainDb, -12.0, &undoManager);
        EXPECT_TRUE (target->saveSession());
        EXPECT_EQ (chooser.launched.size(), 1u);
        auto const reread = sessionManager.loadSession (file);
        ASSERT_TRUE (reread.has_value());
        EXPECT_FLOAT_EQ (reread->mixers[0]->channels[1]->gainDb.load(), -12.0f);
        EXPECT_TRUE (reread->mixers[0]->channels[0]->mute.load());

        // Save As onto the session's own file asks nothing; the chooser proposed that file.
        chooser.chooseNext ({ file });
        EXPECT_TRUE (target->saveSessionAs());
        pumpMessages (50);
        EXPECT_TRUE (boxes.shown.empty());
        ASSERT_EQ (chooser.launched.size(), 2u);
        EXPECT_EQ (chooser.launched[1].request.initialFileOrFolder, file);
    }

    TEST_F (SessionFileTest, SaveAsOntoAnotherExistingFileAsksFirst)
    {
        auto const other = sessionsFolder().getChildFile ("Other.okr");
        other.replaceWithText ("someone else's show");
        // The text is no valid session, so its bytes show whether the file was touched, and a
        // successful load at the end shows that it was replaced.
        auto const original = bytes (other);
        editSomething();

        // The chooser returns the name without extension: the added one names the existing file.
        chooser.chooseNext ({ sessionsFolder().getChildFile ("Other") });
        // With two buttons the first is 1 and the last is 0, so this answer is "Cancel" and the
        // one further down is "Replace".
        boxes.answerNextWith (0);
        EXPECT_TRUE (target->saveSessionAs());
        // Waits for the box to be both shown and answered, then runs messages longer, so that a
        // write caused by the wrong answer would have happened before the bytes are compared.
        ASSERT_TRUE (pumpUntil ([&]
                                { return boxes.shown.size() == 1 && boxes.numberUnanswered() == 0; }));
        pumpMessages (50);
        EXPECT_EQ (boxes.shown[0].title, "Replace File?");
        EXPECT_EQ (boxes.shown[0].message, "\"Other.okr\" already exists.\nDo you want to replace it?");
        EXPECT_EQ (boxes.shown[0].buttons, juce::StringArray ("Replace", "Cancel"));
        EXPECT_EQ (bytes (other), original);
        EXPECT_TRUE (engine.getSession()->filePath.empty());
        EXPECT_TRUE (bridge->isSessionModified());

        chooser.chooseNext ({ other });
        boxes.answerNextWith (1);
        EXPECT_TRUE (target->saveSessionAs());
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! bridge->isSessionModified(); }));
        EXPECT_NE (bytes (other), original);
        EXPECT_TRUE (sessionManager.loadSession (other).has_value());
    }

    TEST_F (SessionFileTest, FailedSaveKeepsSessionAndModifiedFlag)
    {
        // The target is a folder: the write cannot replace it.
        auto const blocked = sessionsFolder().getChildFile ("Blocked.okr");
        blocked.createDirectory();
        // The path is set by hand so that Save goes straight to the write without asking for a
        // file.
        engine.getSession()->filePath = blocked.getFullPathName().toStdString();
        editSomething();
        auto* before = engine.getSession();

        EXPECT_FALSE (target->saveSession());
        auto const texts = notifications();
        ASSERT_EQ (texts.size(), 1);
        EXPECT_EQ (texts[0], "3 Save failed|Could not save session to:\n" + blocked.getFullPathName() + "\n"
                                 + juce::String (sessionManager.lastError));
        EXPECT_TRUE (bridge->isSessionModified());
        EXPECT_EQ (engine.getSession(), before);

        // New Session's "Save" then does not go on to the new session.
        EXPECT_TRUE (target->newSession());
        boxes.answerWithButton ("Save");
        pumpMessages (100);
        EXPECT_EQ (engine.getSession(), before);
        EXPECT_TRUE (bridge->isSessionModified());
        // The first notice came from the direct save and the second from the "Save" answer, so the
        // user is told both times.
        EXPECT_EQ (notifications().size(), 2);
    }

    TEST_F (SessionFileTest, NewSessionSaveOnANeverSavedSessionWaitsForTheChooser)
    {
        openMainWindow();
        // The second mixer tells the old session from a new one: two mixers must be in the saved
        // file, and one is left once the replacement is done.
        target->createMixer();
        editSomething();
        auto* before = engine.getSession();

        // Cancelled: nothing is lost.
        EXPECT_TRUE (target->newSession());
        boxes.answerWithButton ("Save");
        // The chooser opens through the message loop after the answer, so it has to be awaited
        // before it can be cancelled or given a file.
        ASSERT_TRUE (pumpUntil ([&]
                                { return chooser.numberOpen() == 1; }));
        EXPECT_EQ (engine.getSession(), before);
        chooser.cancel();
        pumpMessages (50);
        EXPECT_EQ (engine.getSession(), before);
        EXPECT_EQ (tree.getNumMixers(), 2u);
        EXPECT_TRUE (bridge->isSessionModified());
        EXPECT_TRUE (undoManager.canUndo());

        // Completed: the file is written, and only then is the session replaced.
        EXPECT_TRUE (target->newSession());
        boxes.answerWithButton ("Save");
        ASSERT_TRUE (pumpUntil ([&]
                                { return chooser.numberOpen() == 1; }));
        // Still the old session while the chooser is open; replacing it now would leave nothing to
        // write once a file is chosen.
        EXPECT_EQ (engine.getSession(), before);
        auto const file = sessionsFolder().getChildFile ("Kept.okr");
        chooser.choose ({ file });
        ASSERT_TRUE (pumpUntil ([&]
                                { return tree.getNumMixers() == 1; }));

        auto const saved = sessionManager.loadSession (file);
        ASSERT_TRUE (saved.has_value());
        EXPECT_EQ (saved->mixers.size(), 2u);
        EXPECT_TRUE (saved->mixers[0]->channels[0]->mute.load());
        EXPECT_TRUE (engine.getSession()->filePath.empty());
        EXPECT_FALSE (bridge->isSessionModified());
        EXPECT_EQ (windowName(), "Untitled Session");
        // Just the saved file is listed, as the new session has no path of its own.
        EXPECT_EQ (application().recentFiles->getRecentFiles(), juce::StringArray (file.getFullPathName()));
    }

    // The chooser does not block: whatever is edited while it is open must be
    // in the file, since the session is then marked saved.
    TEST_F (SessionFileTest, SaveAsWritesEditsMadeWhileTheChooserWasOpen)
    {
        openMainWindow();
        editSomething();
        EXPECT_TRUE (target->saveSessionAs());
        ASSERT_TRUE (pumpUntil ([&]
                                { return chooser.numberOpen() == 1; }));

        // The mute was made before the chooser opened, the mixer and the gain while it is open.
        // All three are looked for in the file, so the session has to be captured when the choice
        // arrives and not when the command starts.
        EXPECT_TRUE (target->createMixer());
        tree.getChannelTree (0, 1).setProperty (IDs::gainDb, -7.0, &undoManager);
        auto const file = sessionsFolder().getChildFile ("Live.okr");
        chooser.choose ({ file });
        // Waits for the cleared flag as well as the file, so that the save is complete before the
        // file is read.
        ASSERT_TRUE (pumpUntil ([&]
                                { return file.existsAsFile() && ! bridge->isSessionModified(); }));

        auto const saved = sessionManager.loadSession (file);
        ASSERT_TRUE (saved.has_value()) << sessionManager.lastError;
        EXPECT_EQ (saved->mixers.size(), 2u);
        EXPECT_FLOAT_EQ (saved->mixers[0]->channels[1]->gainDb.load(), -7.0f);
        EXPECT_TRUE (saved->mixers[0]->channels[0]->mute.load());
        EXPECT_EQ (engine.getSession()->filePath, file.getFullPathName().toStdString());
    }

    TEST_F (SessionFileTest, SuspendsTheAutoSaverOnlyWhileReplacing)
    {
        bool suspendedDuringReplacement = false;
        // The editors are closed in the middle of a replacement, so this callback can look at the
        // auto-saver at that moment.
        application().closePluginEditorWindows = [&]
        { suspendedDuringReplacement = application().autoSaveManager->isSuspended(); };

        // Nothing has been edited, so no question is asked and the replacement is finished when
        // the call returns; the checks need no pumping.
        EXPECT_TRUE (target->newSession());
        EXPECT_TRUE (suspendedDuringReplacement);
        EXPECT_FALSE (application().autoSaveManager->isSuspended());
    }

    TEST_F (SessionFileTest, WindowNameComesFromThePath)
    {
        struct Case
        {
            const char* path;
            const char* name;
        };

        // Both slash and backslash end the folder part, and only the last extension goes. A dot at
        // the start of a file name begins no extension, so ".hidden" stays whole. A dot in a
        // folder does not count either: "/shows.d/plain" gives "plain".
        const Case cases[] = {
            { "/shows/Live Show.final.okr", "Live Show.final" },
            { "C:\\shows\\Live.okr", "Live" },
            { "/shows/.hidden", ".hidden" },
            { "/shows.d/plain", "plain" },
            { "plain", "plain" },
            { "Show.okr", "Show" },
        };

        for (auto const& c : cases)
            EXPECT_EQ (Okari::OkariCommandTarget::sessionNameFromPath (c.path), c.name) << c.path;
    }
} // namespace
