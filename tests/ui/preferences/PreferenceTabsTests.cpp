/*
 * Checks that the preference tabs keep, adjust and store the values they are given. Data goes in
 * through fromJson or through categories of the preferences store, and comes back out through
 * toJson, the controls, or the store after the dialog saves or applies. Store values, driver names
 * and the open device have to be set before makeDialog, because the tabs pick them up while the
 * dialog is built. Results are mostly compared as JSON text, and folder choices come from a
 * scripted chooser whose answers arrive through the message loop.
 */
#include "PreferencesTestSupport.h"

#include "ui/preferences/AudioTab.h"
#include "ui/preferences/MeteringTab.h"
#include "ui/preferences/MixingTab.h"
#include "ui/preferences/SessionTab.h"
#include "ui/preferences/UITab.h"

namespace PreferenceTabsTests
{
    using namespace PreferencesTest;

    // Comparing text shows differences that var equality hides: 1200 and 1200.0 are equal as vars
    // but print differently. Two separate objects with the same members would also compare unequal
    // as vars, since that compares pointers.
    juce::String json (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    using PreferenceTabs = DialogFixture;

    TEST_F (PreferenceTabs, EachTabGivesBackWhatItWasGiven)
    {
        auto& dialog = makeDialog();

        // The tabs are reached through a pair of lambdas, so one loop can run the same checks on
        // all five.
        struct Case
        {
            std::function<juce::var()> toJson;
            std::function<void (const juce::var&)> fromJson;
            juce::var values;
        };

        // The values differ from those a dialog shows on a default store, so a member that
        // fromJson skipped would be noticed. Member order and number kind count too: ids are
        // written as integers, slider values with a decimal point.
        std::vector<Case> cases = {
            { [&]
              { return dialog.getAudioTab().toJson(); },
              [&] (const juce::var& v)
              { dialog.getAudioTab().fromJson (v); },
              object ({ { "deviceName", "Interface B" }, { "sampleRateId", 4 }, { "bufferSizeId", 6 } }) },
            { [&]
              { return dialog.getMeteringTab().toJson(); },
              [&] (const juce::var& v)
              { dialog.getMeteringTab().fromJson (v); },
              object ({ { "meterTypeId", 1 }, { "peakHold", 2500.0 }, { "peakDecay", 33.0 }, { "rmsWindow", 650.0 }, { "meterRangeMin", -45.0 }, { "meterRangeMax", 6.0 }, { "updateRateId", 3 } }) },
            { [&]
              { return dialog.getMixingTab().toJson(); },
              [&] (const juce::var& v)
              { dialog.getMixingTab().fromJson (v); },
              object ({ { "panLawId", 3 }, { "defaultGain", -3.5 }, { "defaultPan", 0.25 } }) },
            { [&]
              { return dialog.getSessionTab().toJson(); },
              [&] (const juce::var& v)
              { dialog.getSessionTab().fromJson (v); },
              object ({ { "autoSaveEnabled", false }, { "autoSaveInterval", 120 }, { "keepAutoSaves", 9 }, { "defaultSessionDir", "/tmp/sessions" }, { "recentFilesCount", 15 } }) },
            { [&]
              { return dialog.getUITab().toJson(); },
              [&] (const juce::var& v)
              { dialog.getUITab().fromJson (v); },
              object ({ { "themeId", 1 }, { "channelStripWidth", 95.0 }, { "meterHeight", 330.0 }, { "fontSizeId", 3 }, { "showTooltips", false } }) },
        };

        for (auto& c : cases)
        {
            c.fromJson (c.values);
            EXPECT_EQ (json (c.toJson()), json (c.values));

            // Anything but an object changes nothing.
            auto const before = json (c.toJson());
            juce::Array<juce::var> array;
            // One element makes this a real list, not an empty value that could pass for nothing
            // given.
            array.add (1);

            for (auto const& other : { juce::var(), juce::var ("text"), juce::var (array) })
            {
                c.fromJson (other);
                EXPECT_EQ (json (c.toJson()), before);
            }
        }
    }

    TEST_F (PreferenceTabs, AudioTabListsTheInstalledDrivers)
    {
        auto& dialog = makeDialog();
        // The tab as built, before the dialog fills it from the store.
        PreferencesDialog::AudioTab fresh (engine, dialog.getServices());
        // sampleRateId is 2 here, while a dialog filled from the default store exports 1. The text
        // therefore pins the tab's own starting selection.
        EXPECT_EQ (json (fresh.toJson()), R"({"deviceName": "Interface A", "sampleRateId": 2, "bufferSizeId": 4})");
        EXPECT_TRUE (fresh.settingsButton.isEnabled());

        // An empty name is left out, and its id is not reused.
        drivers = { "First", "", "Third" };
        // makeDialog replaces the fixture's dialog, so the first reference is dead from here on.
        auto& second = makeDialog();
        auto& box = second.getAudioTab().deviceBox;
        ASSERT_EQ (box.getNumItems(), 2);
        EXPECT_EQ (box.getItemId (0), 1);
        EXPECT_EQ (box.getItemText (1), "Third");
        // Ids follow the position in the driver list, counted from 1: "First" is 1, the empty name
        // would be 2, so "Third" keeps 3 although it is the second item shown.
        EXPECT_EQ (box.getItemId (1), 3);

        // The open device is the one selected.
        currentDevice = "Third";
        // The device name must be set before this call, since the selection is made while the new
        // dialog is built.
        EXPECT_EQ (makeDialog().getAudioTab().getSelectedDeviceName(), "Third");
    }

    TEST_F (PreferenceTabs, WithoutDriversThePlaceholderIsShownButNeverStored)
    {
        drivers = {};
        auto& dialog = makeDialog();
        EXPECT_EQ (dialog.getAudioTab().deviceBox.getText(), "(No ASIO devices found)");
        EXPECT_FALSE (dialog.getAudioTab().settingsButton.isEnabled());

        // Applying is the step where the placeholder could leak out, either into the store or as
        // the name of a device to open.
        dialog.applySettings();
        EXPECT_EQ (category ("Audio")["deviceName"].toString(), "");
        // The fixture records each open as "open", the name and the buffer size, so searching for
        // the word at position 0 is a prefix test.
        EXPECT_EQ (std::count_if (calls.begin(), calls.end(), [] (auto& c)
                                  { return c.rfind ("open", 0) == 0; }),
                   0);
    }

    TEST_F (PreferenceTabs, ControlsClampAndSnapStoredValues)
    {
        // These go straight into the store, past the controls, so values no control could produce
        // reach the dialog when it loads.
        category ("Metering").setProperty ("peakHold", 1234, nullptr);
        category ("Mixing").setProperty ("defaultGain", -3.5, nullptr);
        category ("Session").setProperty ("autoSaveInterval", 45, nullptr);
        category ("UI").setProperty ("themeId", 3, nullptr);
        category ("Session").setProperty ("defaultSessionDir", "", nullptr);

        auto& dialog = makeDialog();
        EXPECT_EQ (dialog.getMeteringTab().peakHoldSlider.getValue(), 1200.0);
        // No theme entry has id 3, so nothing is selected and the text is empty; saving then
        // writes id 0.
        EXPECT_EQ (dialog.getUITab().themeBox.getText(), "");

        // Saving reads the values back from the controls, so the store receives the adjusted
        // numbers: 1234 has become 1200 and 45 has become 60.
        dialog.saveToPreferences();
        EXPECT_EQ (json (category ("Metering")["peakHold"]), "1200.0");
        EXPECT_EQ (json (category ("Mixing")["defaultGain"]), "-3.5");
        EXPECT_EQ ((int)category ("Session")["autoSaveInterval"], 60);
        // The cast above would also accept a double, so the stored type is checked separately.
        EXPECT_TRUE (category ("Session")["autoSaveInterval"].isInt());
        EXPECT_EQ ((int)category ("UI")["themeId"], 0);
        EXPECT_EQ (category ("Session")["defaultSessionDir"].toString(), "");
        // The text is for display; the store above still holds an empty string.
        EXPECT_EQ (dialog.getSessionTab().directoryLabel.getText(), "(not set)");

        // Halves go up: 75 lies between 60 and 90.
        dialog.getSessionTab().fromJson (object ({ { "autoSaveInterval", 75 } }));
        EXPECT_EQ ((int)dialog.getSessionTab().toJson()["autoSaveInterval"], 90);

        // This real path ends in the same words as the placeholder. It must come back whole, so
        // the tab cannot decide "no folder" by looking for those words inside the text.
        dialog.getSessionTab().fromJson (object ({ { "defaultSessionDir", "/srv/(not set)" } }));
        EXPECT_EQ (dialog.getSessionTab().toJson()["defaultSessionDir"].toString(), "/srv/(not set)");
    }

    TEST_F (PreferenceTabs, BrowseShowsTheChosenFolderOnly)
    {
        auto& tab = makeDialog().getSessionTab();
        tab.browseSessionDirectory();
        ASSERT_EQ (chooser.launched.size(), 1u);
        EXPECT_EQ (chooser.launched[0].request.title, "Select Default Session Directory");
        EXPECT_TRUE (chooser.launched[0].request.flags & juce::FileBrowserComponent::canSelectDirectories);
        chooser.cancel();
        // Gives a reply that is still queued the chance to run before the label is checked;
        // otherwise the check could pass too early.
        drainMessages();
        EXPECT_EQ (tab.directoryLabel.getText(), "(not set)");

        tab.browseSessionDirectory();
        chooser.choose ({ home.getFolder() });
        // The choice reaches the tab through the message loop, so the label is polled instead of
        // read at once.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return tab.directoryLabel.getText() == home.getFolder().getFullPathName(); }));
    }
} // namespace PreferenceTabsTests
