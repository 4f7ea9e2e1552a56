/*
 * Checks that the preferences command opens its dialog modally and that applying the settings
 * reaches the audio device, the look and feel and the auto-saver. Two tests go through the command
 * and the window it opens; the two about the device build the dialog directly. Applying starts a
 * device switch whose outcome arrives through the message loop, so those tests pump for it, while
 * the theme and the auto-save timer are checked as soon as applySettings returns.
 */
#include "app/target/TargetFixture.h"
#include "engine/IPCManager.h"

#include "ui/preferences/AudioTab.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/preferences/SessionTab.h"
#include "ui/preferences/UITab.h"

namespace
{
    using namespace OkariTest;

    class PreferencesCommand : public TargetFixture
    {
    protected:
        // The list holds top-level windows of any kind, so each is cast before its name is
        // compared. Null means that no such window is left, which the tests also use to see that
        // it has closed.
        juce::DialogWindow* findPreferencesWindow()
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    if (window->getName() == "Preferences")
                        return window;

            return nullptr;
        }

        // A ValueTree is a handle to shared data, so removing a property through the returned
        // value changes the tree it was taken from.
        juce::ValueTree audioCategory() { return PreferencesManager::getInstance().getPreferences().getChildWithName ("Audio"); }
    };

TEST_F (PreferencesCommand, OpensTheDialogInAModalWindow)
{
    ASSERT_TRUE (invoke (0x1107));
    auto* window = findPreferencesWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_NE (dynamic_cast<PreferencesDialog*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getBackgroundColour().getARGB(), 0xffd3d3d3u);
    EXPECT_FALSE (window->isResizable());

    // Cancel closes the window, which deletes the dialog with it.
    juce::Component::SafePointer<juce::Component> dialog (window->getContentComponent());
    dynamic_cast<PreferencesDialog&> (*dialog).cancelButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return dialog == nullptr && findPreferencesWindow() == nullptr; }));

    // Without a bridge there is nothing to edit.
    target->uiBridge = nullptr;
    EXPECT_FALSE (invoke (0x1107));
}

TEST_F (PreferencesCommand, ApplySwitchesToTheChosenInterfaceAndKeepsTheSessionsDawChannels)
{
    // The hardware counts 4 and 6 and the DAW counts 16 and 12 all differ, so a value that ends up
    // in the wrong place shows in the checks below.
    writeSettings ("clock = realtime\ninputs = 4\noutputs = 6\nsampleRate = 48000\nbufferSize = 256\n");
    audioCategory().removeProperty ("ipcInputChannels", nullptr);
    audioCategory().removeProperty ("ipcOutputChannels", nullptr);
    // The session's counts, set as the DAW Channels panel sets them; the
    // stored preferences (8 each, by default) only seed a new session.
    ASSERT_TRUE (bridge->getIPCChannelModel().setChannelCounts (16, 12));
    ASSERT_EQ (engine.getCurrentDeviceName(), "[None]");

    PreferencesDialog dialog (engine, *bridge, commandManager);
    ASSERT_EQ (dialog.getAudioTab().getSelectedDeviceName(), interfaceName);
    bool switched = false;
    // Set before the settings are applied, so the notice cannot be missed.
    bridge->onDeviceSwitched = [&switched]
    { switched = true; };
    dialog.applySettings();

    ASSERT_TRUE (pumpUntil ([&]
                            { return switched; }));
    EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);
    EXPECT_EQ (engine.getCurrentDeviceName(), interfaceName);
    EXPECT_EQ (engine.getSession()->hwConfig.numInputChannels, 4);
    EXPECT_EQ (engine.getSession()->hwConfig.numOutputChannels, 6);
    // The DAW counts are read back from the engine, its IPC manager, the session and the panel's
    // model, which must agree on 16 and 12 after the device has changed.
    EXPECT_EQ (engine.getIpcInputCount(), 16);
    EXPECT_EQ (engine.getIpcOutputCount(), 12);
    ASSERT_NE (engine.getIpcManager(), nullptr);
    EXPECT_EQ (engine.getIpcManager()->getNumInputChannels(), 16);
    EXPECT_EQ (engine.getIpcManager()->getNumOutputChannels(), 12);
    EXPECT_EQ (engine.getSession()->ipcConfig.inputs.size(), 16u);
    EXPECT_EQ (engine.getSession()->ipcConfig.outputs.size(), 12u);
    EXPECT_EQ (bridge->getIPCChannelModel().getNumInputs(), 16);
    EXPECT_EQ (bridge->getIPCChannelModel().getNumOutputs(), 12);
    EXPECT_EQ (audioCategory()["deviceName"].toString(), interfaceName);
    EXPECT_TRUE (boxes.shown.empty());
}

TEST_F (PreferencesCommand, AFailedOpenIsReportedAfterTheDialogClosed)
{
    // The interface does not open with this key in its settings, which gives the failure that the
    // test needs.
    writeSettings ("no such key = 1\n");

    {
        // The inner block destroys the dialog before any message is pumped, so the report has to
        // reach the user without it. No box may be up yet when applySettings returns.
        PreferencesDialog dialog (engine, *bridge, commandManager);
        dialog.applySettings();
        ASSERT_TRUE (boxes.shown.empty());
    }

    ASSERT_TRUE (pumpUntil ([&]
                            { return ! boxes.shown.empty(); }));
    EXPECT_EQ (boxes.shown[0].title, "Audio Device Error");
    EXPECT_TRUE (boxes.shown[0].message.startsWith ("Failed to open audio device: Simulated Interface\n\n"));
    EXPECT_TRUE (boxes.shown[0].message.endsWith ("\n\nPlease check that the device is connected and not in use by another application."));
    // The failed name stays stored.
    EXPECT_EQ (audioCategory()["deviceName"].toString(), interfaceName);
}

TEST_F (PreferencesCommand, ApplyFromTheWindowSetsTheThemeAndRestartsTheAutoSaver)
{
    auto& autoSaver = *application().autoSaveManager;
    // Started first, so that a stopped timer after the first apply is a change made by the
    // settings.
    autoSaver.start();
    ASSERT_TRUE (invoke (0x1107));
    auto* window = findPreferencesWindow();
    ASSERT_NE (window, nullptr);
    auto& dialog = dynamic_cast<PreferencesDialog&> (*window->getContentComponent());

    // The controls are set without notification, so the new values take effect through
    // applySettings alone. Id 1 selects the light theme and id 2 the dark one.
    dialog.getUITab().themeBox.setSelectedId (1, juce::dontSendNotification);
    dialog.getSessionTab().autoSaveToggle.setToggleState (false, juce::dontSendNotification);
    dialog.applySettings();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &application().getLightLookAndFeel());
    EXPECT_FALSE (autoSaver.isTimerRunning());

    dialog.getUITab().themeBox.setSelectedId (2, juce::dontSendNotification);
    dialog.getSessionTab().autoSaveToggle.setToggleState (true, juce::dontSendNotification);
    // The slider counts in seconds and the timer in milliseconds: 120 becomes 120000.
    dialog.getSessionTab().intervalSlider.setValue (120.0, juce::dontSendNotification);
    dialog.applySettings();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &application().getDarkLookAndFeel());
    EXPECT_TRUE (autoSaver.isTimerRunning());
    EXPECT_EQ (autoSaver.getTimerInterval(), 120000);

    window->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&]
                            { return findPreferencesWindow() == nullptr; }));
}

} // namespace
