/*
 * Checks what applying the preferences dialog sets in motion: storing the values, restarting
 * auto-save, switching the theme, opening an audio device and updating the running session. The
 * service hooks note their calls in order in calls, and message boxes end up in boxes.shown. A
 * test fills the dialog's tabs, calls applySettings and reads these two records, the stored
 * categories or the session. A few tests put a real component in place of a hook to see the effect
 * itself.
 */
#include "PreferencesTestSupport.h"

#include "model/DefaultSession.h"
#include "persistence/AutoSaveManager.h"
#include "ui/preferences/AudioTab.h"
#include "ui/preferences/MeteringTab.h"
#include "ui/preferences/MixingTab.h"
#include "ui/preferences/SessionTab.h"
#include "ui/preferences/UITab.h"

namespace ApplySettingsTests
{
    using namespace PreferencesTest;

    struct ApplySettings : DialogFixture
    {
        /** Starts the engine (no device) on a default session. */
        Okari::SessionConfig& startSession()
        {
            auto session = Okari::createDefaultSession();
            // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and
            // cannot be used in a function that returns one.
            EXPECT_TRUE (engine.initialize (session));
            // Hands out the session held by the engine and not the local one, so that tests see
            // what Apply writes to it.
            return *engine.getRuntimeStateManager().getSession();
        }

        // Goes through fromJson as stored settings do, then confirms that the tab took the name. A
        // failed ASSERT leaves this helper but not the calling test.
        void selectDevice (PreferencesDialog& dialog, const juce::String& name)
        {
            dialog.getAudioTab().fromJson (object ({ { "deviceName", name } }));
            ASSERT_EQ (dialog.getAudioTab().getSelectedDeviceName(), name);
        }

        const char* const dawMessage = "A DAW is currently using the Okari virtual driver.\n\nPlease close the DAW or disable the Okari "
                                       "driver in the DAW's audio settings before changing the hardware audio device.";
    };

    TEST_F (ApplySettings, RunsItsStepsInOrder)
    {
        startSession();
        currentDevice = "Interface A";
        auto& dialog = makeDialog();
        selectDevice (dialog, "Interface B");
        // Makes the session differ from the stored settings, so that the session step has
        // something to do and appears in the log.
        dialog.getMixingTab().panLawBox.setSelectedId (2, juce::dontSendNotification);
        dialog.getAudioTab().bufferSizeBox.setSelectedId (2, juce::dontSendNotification);

        dialog.applySettings();

        // Saving comes first, so the auto-save restart finds the new values. Buffer size id 2 is
        // 128 samples, hence the 128 in the open call, and the session follows after the device.
        EXPECT_EQ (calls, (std::vector<std::string>{ "save", "auto-save", "theme dark", "preferences applied", "open Interface B 128", "session" }));
        EXPECT_TRUE (boxes.shown.empty());
    }

    TEST_F (ApplySettings, ThemeAndBufferSizesFollowTheirIds)
    {
        auto& dialog = makeDialog();

        for (auto [themeId, expected] : std::vector<std::pair<int, std::string>>{ { 1, "theme light" }, { 2, "theme dark" }, { 3, "theme light" } })
        {
            // Two rounds expect the light theme, so an entry left from an earlier round would hide
            // a missing one.
            calls.clear();
            dialog.getUITab().fromJson (object ({ { "themeId", themeId } }));
            dialog.applySettings();
            EXPECT_NE (std::find (calls.begin(), calls.end(), expected), calls.end()) << themeId;
        }

        // Ids 1 to 6 double from 64 to 2048 samples; ids outside that range, here 0 and 7, fall
        // back to 512.
        for (auto [id, samples] : std::vector<std::pair<int, int>>{ { 1, 64 }, { 2, 128 }, { 3, 256 }, { 4, 512 }, { 5, 1024 }, { 6, 2048 }, { 0, 512 }, { 7, 512 } })
            EXPECT_EQ (PreferencesDialog::bufferSizeForId (id), samples) << id;
    }

    // The stored rate and size are shown only while no device runs: an open
    // device shows its own, which its interface's panel may have changed.
    TEST_F (ApplySettings, TheAudioTabShowsTheFormatTheOpenDeviceRunsAt)
    {
        auto shown = [this] (std::pair<double, int> format)
        {
            // The hook is set before the dialog is made, and each format gets a new dialog, so the
            // boxes are filled from that format.
            services.currentDeviceFormat = [format]
            { return format; };
            auto& tab = makeDialog().getAudioTab();
            return std::pair<int, int> (tab.sampleRateBox.getSelectedId(), tab.bufferSizeBox.getSelectedId());
        };

        auto const stored = shown ({ 0.0, 0 }); // no device
        // If the stored pair were already 1 and 5, the next check would pass without the device's
        // format being used.
        ASSERT_NE (stored, (std::pair<int, int> (1, 5)));
        EXPECT_EQ (shown ({ 44100.0, 1024 }), (std::pair<int, int> (1, 5))) << "changed by the interface";
        // Neither 22050 nor 100 has an entry, so the boxes stay on the stored pair instead of
        // going blank.
        EXPECT_EQ (shown ({ 22050.0, 100 }), stored) << "a format the boxes do not list";
    }

    // Covers three ways of having no new name: the device already in use, no drivers at all and a
    // driver with an empty name. The calls pile up over all three and are checked together at the
    // end.
    TEST_F (ApplySettings, LeavesTheDeviceAloneWithoutANewName)
    {
        currentDevice = "Interface A";

        auto& dialog = makeDialog();
        selectDevice (dialog, "Interface A");
        // A buffer size change alone reopens nothing.
        dialog.getAudioTab().bufferSizeBox.setSelectedId (6, juce::dontSendNotification);
        dialog.applySettings();
        // The new size is stored even though no device is reopened for it.
        EXPECT_EQ ((int)category ("Audio")["bufferSizeId"], 6);

        drivers = {};
        makeDialog().applySettings();

        drivers = { "" };
        auto& empty = makeDialog();
        EXPECT_EQ (empty.getAudioTab().getSelectedDeviceName(), "");
        empty.applySettings();

        for (auto& call : calls)
            EXPECT_NE (call.rfind ("open", 0), 0u) << call;
    }

    // States 1 and 3 give the busy message, and state 2 with an active driver gives the DAW
    // message. A refusal stops the device change but not the rest: the chosen name is stored and
    // the session still takes the new pan law.
    TEST_F (ApplySettings, RefusedDeviceChangesWarnAndStillSetTheSession)
    {
        struct Case
        {
            int state;
            bool dawActive;
            const char* message;
        };

        for (auto const& c : { Case{ 1, false, "The audio device is still opening or closing. Please try again in a moment." },
                               Case{ 3, false, "The audio device is still opening or closing. Please try again in a moment." },
                               Case{ 2, true, dawMessage } })
        {
            auto& session = startSession();
            // Starts from a value other than the -6 dB that id 3 stands for, so the session step
            // must run in every round.
            session.panLaw = -3.0f;
            calls.clear();
            boxes.shown.clear();
            deviceState = c.state;
            driverActive = c.dawActive;

            auto& dialog = makeDialog();
            selectDevice (dialog, "Interface B");
            dialog.getMixingTab().panLawBox.setSelectedId (3, juce::dontSendNotification);
            dialog.applySettings();

            ASSERT_EQ (boxes.shown.size(), 1u);
            EXPECT_EQ (boxes.shown[0].title, "Cannot Change Audio Device");
            EXPECT_EQ (boxes.shown[0].message, c.message);
            EXPECT_EQ (boxes.shown[0].buttons, juce::StringArray ({ "OK" }));
            EXPECT_EQ (category ("Audio")["deviceName"].toString(), "Interface B");
            EXPECT_EQ (session.panLaw, -6.0f);
            EXPECT_EQ (calls.back(), "session");
            // A refused device change must not be reported as applied preferences.
            EXPECT_EQ (std::find (calls.begin(), calls.end(), "preferences applied"), calls.end());
            dialog.getMixingTab().panLawBox.setSelectedId (1, juce::dontSendNotification);
            // Each round starts the engine again at its top, so it is shut down here first.
            engine.shutdown();
        }
    }

    TEST_F (ApplySettings, AFailedStoreSaveIsShown)
    {
        saveResult = false;
        makeDialog().applySettings();
        ASSERT_EQ (boxes.shown.size(), 1u);
        EXPECT_EQ (boxes.shown[0].title, "Preferences Not Saved");
        EXPECT_EQ (boxes.shown[0].message, "Failed to save the preferences file.");
    }

    TEST_F (ApplySettings, StoreSaveReportsItsOutcome)
    {
        // The real store, not the recorder: a folder where the file should be makes the write fail.
        auto const file = PreferencesManager::getPreferencesFile();
        // Stops the test before it deletes anything unless the preferences file lies inside the
        // test's own home folder.
        ASSERT_TRUE (file.getFullPathName().startsWith (home.getFolder().getFullPathName()));
        EXPECT_TRUE (PreferencesManager::getInstance().save());
        // The file has to go first, so that a folder can take over its path.
        ASSERT_TRUE (file.deleteFile());
        // A folder with something in it cannot be replaced by the file.
        ASSERT_TRUE (file.getChildFile ("inside").create());
        EXPECT_FALSE (PreferencesManager::getInstance().save());
    }

    // Meter type ids 1 to 3 become types 0 to 2, and other ids give 2. Pan law ids 1 to 3 become
    // -3, -4.5 and -6 dB, and other ids give -3. One session is kept through the rounds, so each
    // Apply works on what the previous one left.
    TEST_F (ApplySettings, MeterSettingsAndPanLawFollowTheStore)
    {
        auto& session = startSession();

        struct Case
        {
            int meterTypeId;
            int expectedType;
            int panLawId;
            float expectedPanLaw;
        };

        for (auto const& c : { Case{ 1, 0, 2, -4.5f }, Case{ 2, 1, 3, -6.0f }, Case{ 3, 2, 1, -3.0f }, Case{ 0, 2, 0, -3.0f },
                               Case{ 7, 2, 7, -3.0f } })
        {
            auto& dialog = makeDialog();
            dialog.getMeteringTab().fromJson (object ({ { "meterTypeId", c.meterTypeId }, { "peakHold", 2000.0 }, { "meterRangeMin", -50.0 } }));
            dialog.getMixingTab().fromJson (object ({ { "panLawId", c.panLawId } }));
            dialog.applySettings();
            EXPECT_EQ (session.meterConfig.type, c.expectedType) << c.meterTypeId;
            EXPECT_EQ (session.panLaw, c.expectedPanLaw) << c.panLawId;
            EXPECT_EQ (session.meterConfig.peakHoldTimeMs, 2000.0f);
            EXPECT_EQ (session.meterConfig.meterMinDb, -50.0f);
        }
    }

    TEST_F (ApplySettings, AnUnchangedSessionIsNeitherMarkedNorRebuilt)
    {
        auto& session = startSession();
        auto& dialog = makeDialog();
        // The first Apply brings the session in line with the store. The log is then cleared, and
        // the second must find no difference and leave out the session step.
        dialog.applySettings();
        calls.clear();
        session.panLaw = session.panLaw; // as Apply left it
        dialog.applySettings();
        EXPECT_EQ (std::find (calls.begin(), calls.end(), "session"), calls.end());
    }

    TEST_F (ApplySettings, CancelAfterApplyRevertsNothing)
    {
        auto& dialog = makeDialog();
        dialog.getMixingTab().panLawBox.setSelectedId (2, juce::dontSendNotification);
        dialog.applySettings();
        press (dialog.cancelButton);
        // Cancel drops edits that were not applied; what Apply has stored stays.
        EXPECT_EQ ((int)category ("Mixing")["panLawId"], 2);
    }

    TEST_F (ApplySettings, ADeviceOpenedAfterTheDialogClosedStillReports)
    {
        category ("Audio").removeProperty ("ipcInputChannels", nullptr);
        category ("Audio").removeProperty ("ipcOutputChannels", nullptr);
        auto& dialog = makeDialog();
        selectDevice (dialog, "Interface B");
        dialog.applySettings();
        // The open request has been made but not answered: pendingOpen holds the callback for its
        // result.
        ASSERT_TRUE (pendingOpen != nullptr);
        // The local reference hides the fixture's member, hence this->. It dangles after the reset
        // and must not be used again.
        this->dialog.reset();

        // The callback runs without a dialog, so it needs its own hold on the device name and on
        // the way to show a box.
        pendingOpen (false, "Device busy");
        ASSERT_EQ (boxes.shown.size(), 1u);
        EXPECT_EQ (boxes.shown[0].title, "Audio Device Error");
        EXPECT_EQ (boxes.shown[0].message, "Failed to open audio device: Interface B\n\nDevice busy\n\nPlease check that the device is connected and "
                                           "not in use by another application.");
    }

    TEST_F (ApplySettings, AChangedPanLawReachesTheAudioThreadAndMarksTheSession)
    {
        services.sessionSettingsChanged = nullptr; // the real bridge and engine
        auto& session = startSession();
        ASSERT_FALSE (session.mixers.empty());
        // These starting values make sure that the -4.5 dB and the modified mark below come from
        // this Apply.
        ASSERT_EQ (session.panLaw, -3.0f);
        ASSERT_FALSE (bridge.isSessionModified());

        auto& dialog = makeDialog();
        dialog.getMixingTab().panLawBox.setSelectedId (2, juce::dontSendNotification);
        dialog.applySettings();

        auto const* snapshot = engine.getRuntimeStateManager().getPublishedSnapshot();
        ASSERT_NE (snapshot, nullptr);
        ASSERT_FALSE (snapshot->mixers.empty());
        // Reads the published snapshot and not the session, so changing the session without
        // publishing it would fail here.
        EXPECT_EQ (snapshot->mixers[0].panLawDb, -4.5f);
        EXPECT_TRUE (bridge.isSessionModified());
    }

    TEST_F (ApplySettings, TheAutoSaverRestartsWithWhatApplyJustStored)
    {
        Okari::AutoSaveManager autoSaver (nullptr, {});
        // The hook refers to a local object, so Apply may run with it no longer than this test's
        // body.
        services.restartAutoSave = [&autoSaver]
        { autoSaver.restart(); };
        auto& dialog = makeDialog();
        auto& tab = dialog.getSessionTab();

        tab.fromJson (object ({ { "autoSaveEnabled", false } }));
        // The disabled setting is still just in the tab, not in the store, when the timer is
        // started. Apply has to store it before restarting, or the restart would read the old
        // value.
        autoSaver.start();
        dialog.applySettings();
        EXPECT_FALSE (autoSaver.isTimerRunning());

        tab.fromJson (object ({ { "autoSaveEnabled", true }, { "autoSaveInterval", 120 } }));
        dialog.applySettings();
        EXPECT_TRUE (autoSaver.isTimerRunning());
        // The interval is set in seconds and the timer counts milliseconds: 120 becomes 120000.
        EXPECT_EQ (autoSaver.getTimerInterval(), 120000);
    }
} // namespace ApplySettingsTests
