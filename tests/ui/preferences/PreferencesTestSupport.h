/*
 * Supplies the shared fixture and helpers for tests of the preferences dialog. The fixture
 * redirects the home folder, resets the process-wide preferences to defaults and replaces the
 * dialog's services with lambdas that record calls or return fixture members. A test sets those
 * members, builds a dialog, acts on it, then reads the call list, the store or the scripted boxes
 * and choosers. Work posted to the message loop has to be pumped before its results are checked.
 */
#pragma once

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "persistence/PreferencesManager.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedFileChooser.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempFolder.h"
#include "ui/preferences/PreferencesDialog.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace PreferencesTest
{
    /** Points the user folders at a temporary home for the test's lifetime, so
        the store and the presets folder never touch the real ones. */
    class ScopedHome
    {
    public:
        ScopedHome()
        {
            // The old values must be noted before the first change below, or the destructor would
            // restore the temporary ones.
            remember ("HOME");
            remember ("XDG_CONFIG_HOME");
            remember ("XDG_DOCUMENTS_DIR");
            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
            ::unsetenv ("XDG_DOCUMENTS_DIR");
        }

        ~ScopedHome()
        {
            // A variable that did not exist before is removed again, which is not the same as
            // setting it to an empty string.
            for (auto& [name, value, had] : saved)
                if (had)
                    ::setenv (name.c_str(), value.c_str(), 1);
                else
                    ::unsetenv (name.c_str());
        }

        juce::File getFolder() const { return folder; }

    private:
        struct Saved
        {
            std::string name, value;
            // Tells an unset variable from one set to an empty string; value is empty in both
            // cases.
            bool had;
        };

        void remember (const char* name)
        {
            auto const* value = ::getenv (name);
            saved.push_back ({ name, value != nullptr ? value : "", value != nullptr });
        }

        // Must stay above folder, which is initialised from it. It also outlives the destructor's
        // body, so the variables are restored before the temporary folder object goes.
        OkariTest::TempFolder temp;
        juce::File folder{ juce::String (temp.get().string()) };
        std::vector<Saved> saved;
    };
} // namespace PreferencesTest

namespace PreferencesTest
{
    /** A dialog on an engine without a device, with every outside effect of
        Apply recorded in calls (in order) instead of done. */
    struct DialogFixture : ::testing::Test
    {
        DialogFixture()
        {
            // The manager is a singleton shared by the whole test process, so values left by an
            // earlier test would otherwise show up here.
            PreferencesManager::getInstance().createDefaults();
            // The lambdas read the fixture's members when called, so a test can change saveResult,
            // drivers and the rest after construction.
            services.saveStore = [this]
            {
                calls.push_back ("save");
                return saveResult;
            };
            services.restartAutoSave = [this]
            { calls.push_back ("auto-save"); };
            services.applyTheme = [this] (bool dark)
            { calls.push_back (dark ? "theme dark" : "theme light"); };
            services.availableDrivers = [this]
            { return drivers; };
            services.currentDeviceName = [this]
            { return currentDevice; };
            services.deviceState = [this]
            { return deviceState; };
            services.isDriverActive = [this]
            { return driverActive; };
            // Nothing is opened. The callback waits in pendingOpen until a test calls it with
            // success or an error, and a second request replaces the first. A device "X" with
            // buffer size 512 is recorded as "open X 512".
            services.openDeviceAsync = [this] (const juce::String& name, int bufferSize, std::function<void (bool, const juce::String&)> done)
            {
                calls.push_back ("open " + name.toStdString() + " " + std::to_string (bufferSize));
                pendingOpen = std::move (done);
            };
            services.sessionSettingsChanged = [this]
            { calls.push_back ("session"); };
            // Takes ownership of the content, so a test can inspect it until the fixture is
            // destroyed.
            services.launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
            {
                launchedTitles.add (title);
                launched.push_back (std::move (content));
            };
            bridge.onPreferencesApplied = [this]
            { calls.push_back ("preferences applied"); };
        }

        ~DialogFixture() override
        {
            // The dialog and launched windows go first, while the engine, bridge and commands they
            // were given still exist and the engine is not yet shut down.
            dialog.reset();
            launched.clear();
            engine.shutdown();
            PreferencesManager::getInstance().createDefaults();
        }

        PreferencesDialog& makeDialog()
        {
            // The new dialog is built before the old one is destroyed. References into the old
            // dialog are invalid after this call.
            dialog = std::make_unique<PreferencesDialog> (engine, bridge, commands, services);
            return *dialog;
        }

        // A ValueTree is a handle to shared data, so setting a property on the result changes the
        // store itself. An unknown name gives an invalid tree.
        juce::ValueTree category (const char* name) { return PreferencesManager::getInstance().getPreferences().getChildWithName (name); }

        // Declared first so that the folders are redirected before the engine and the other
        // members are built, and restored after they are gone.
        ScopedHome home;
        OkariTest::ScriptedMessageBoxes boxes;
        OkariTest::ScriptedFileChooser chooser;
        AudioEngine engine;
        // Takes the engine by reference, so it must stay below it.
        Okari::UIBridge bridge{ engine, nullptr, nullptr, nullptr, nullptr, nullptr };
        juce::ApplicationCommandManager commands;
        PreferencesDialog::Services services;
        std::vector<std::string> calls;
        bool saveResult = true;
        juce::StringArray drivers{ "Interface A", "Interface B" };
        juce::String currentDevice = "[None]";
        int deviceState = 0;
        bool driverActive = false;
        std::function<void (bool, const juce::String&)> pendingOpen;
        juce::StringArray launchedTitles;
        std::vector<std::unique_ptr<juce::Component>> launched;
        std::unique_ptr<PreferencesDialog> dialog;
    };

    /** Runs every message queued so far. */
    inline void drainMessages()
    {
        // Messages run in the order they were posted, so once this one has run, those queued
        // before it have run too. Messages they post in turn may still be waiting.
        bool reached = false;
        juce::MessageManager::callAsync ([&reached]
                                         { reached = true; });
        OkariTest::pumpUntil ([&reached]
                              { return reached; });
    }

    /** Clicks a button as the user would and lets its posted click run. */
    inline void press (juce::Button& button)
    {
        // triggerClick posts the click instead of running it, so without the drain the handler
        // would not have run when this returns.
        button.triggerClick();
        drainMessages();
    }

    inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        // The var returned below takes a counted reference, which frees the object with its last
        // holder. Members keep the order given, which matters when the JSON text is compared.
        auto* result = new juce::DynamicObject();

        for (auto& [name, value] : members)
            result->setProperty (name, value);

        return juce::var (result);
    }
} // namespace PreferencesTest
