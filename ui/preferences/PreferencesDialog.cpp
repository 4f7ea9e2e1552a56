/*
 * Shows the preference tabs in one window and moves their settings between the controls, the
 * stored preferences, the running session and preference files. Opening fills the tabs from the
 * store. Apply and OK write the tabs back, save, and then pass theme, audio device, metering and
 * pan law on to the running program, in that order because the session step reads the store and
 * not the tabs. Import fills the tabs from a file, and export writes them to one. The effects on
 * the program go largely through a set of replaceable service functions, and work that finishes
 * later holds weak references, since the dialog may be closed by then.
 */
#include "ui/preferences/PreferencesDialog.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/BoundedFileReader.h"
#include "persistence/PreferencesManager.h"
#include "ui/preferences/AudioTab.h"
#include "ui/preferences/ColoursTab.h"
#include "ui/preferences/MeteringTab.h"
#include "ui/preferences/MixingTab.h"
#include "ui/preferences/PreferenceRows.h"
#include "ui/preferences/PresetFiles.h"
#include "ui/preferences/SessionTab.h"
#include "ui/preferences/ShortcutsTab.h"
#include "ui/preferences/UITab.h"

namespace
{
    // Load and save address these by index, so the order must match the tabs used there.
    // applyToSession looks up "Metering" and "Mixing" by literal name, so a rename has to be made
    // there too.
    constexpr const char* categoryNames[] = { "Audio", "Metering", "Mixing", "Session", "UI" };

    juce::Colour dialogBackground (juce::Component& component)
    {
        return component.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }

    void launchModal (std::unique_ptr<juce::Component> content, const juce::String& title, juce::Colour background)
    {
        juce::DialogWindow::LaunchOptions options;
        // Ownership passes to the launch options and from there to the window, which deletes the
        // content when it is dismissed. The call returns at once, without waiting for the user.
        options.content.setOwned (content.release());
        options.dialogTitle = title;
        options.dialogBackgroundColour = background;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.launchAsync();
    }

    /** Fills the services a caller left empty with the running program's. */
    PreferencesDialog::Services withDefaults (PreferencesDialog::Services services, AudioEngine& engine, Okari::UIBridge& bridge)
    {
        // Each default fills only an empty function, so a caller can replace one service and keep
        // the others. Several defaults hold references to the engine or the bridge, which must
        // therefore outlive the services.
        if (! services.saveStore)
            services.saveStore = []
            { return PreferencesManager::getInstance().save(); };

        // An empty lambda in place of an empty std::function lets applySettings call the service
        // without testing it first; calling an empty std::function would throw.
        if (! services.restartAutoSave)
            services.restartAutoSave = [] {};

        if (! services.applyTheme)
            services.applyTheme = [] (bool) {};

        if (! services.availableDrivers)
            services.availableDrivers = [&engine]
            { return engine.getAvailableAsioDrivers(); };

        if (! services.currentDeviceName)
            services.currentDeviceName = [&engine]
            { return engine.getCurrentDeviceName(); };

        if (! services.currentDeviceFormat)
            services.currentDeviceFormat = [&engine]
            { return std::pair<double, int> (engine.getCurrentSampleRate(), engine.getCurrentBufferSize()); };

        if (! services.deviceState)
            services.deviceState = [&engine]
            { return engine.getDeviceState(); };

        if (! services.isDriverActive)
            services.isDriverActive = [&engine]
            { return engine.isDriverActive(); };

        if (! services.openDeviceAsync)
            services.openDeviceAsync = [&engine] (const juce::String& name, int bufferSize, std::function<void (bool, const juce::String&)> done)
            { engine.openDeviceAsync (name, bufferSize, std::move (done)); };

        if (! services.sessionSettingsChanged)
            services.sessionSettingsChanged = [&engine, &bridge]
            {
                bridge.markSessionModified();
                engine.updateRuntimeState();
            };

        if (! services.launchDialog)
            services.launchDialog = [] (std::unique_ptr<juce::Component> content, const juce::String& title)
            {
                // The colour is fetched before content is moved away. Within a single call the
                // order in which arguments are evaluated is not fixed, so the pointer might
                // already be empty.
                auto const background = dialogBackground (*content);
                launchModal (std::move (content), title, background);
            };

        return services;
    }
} // namespace

PreferencesDialog::PreferencesDialog (AudioEngine& engine, Okari::UIBridge& bridge, juce::ApplicationCommandManager& commands,
                                      Services givenServices)
    : audioEngine (&engine)
    , uiBridge (&bridge)
    , commandManager (&commands)
    , services (withDefaults (std::move (givenServices), engine, bridge))
{
    // The services have to be complete by now, because the tabs receive them here.
    audioTab = std::make_unique<AudioTab> (engine, services);
    meteringTab = std::make_unique<MeteringTab>();
    mixingTab = std::make_unique<MixingTab>();
    sessionTab = std::make_unique<SessionTab>();
    uiTab = std::make_unique<UITab>();
    coloursTab = std::make_unique<ColoursTab> (services.launchDialog);
    shortcutsTab = std::make_unique<ShortcutsTab> (commands);

    addAndMakeVisible (tabs);
    auto const tabColour = dialogBackground (*this);
    // The final false tells the tabbed component not to delete the page; the unique pointers own
    // it.
    tabs.addTab ("Audio", tabColour, audioTab.get(), false);
    tabs.addTab ("Metering", tabColour, meteringTab.get(), false);
    tabs.addTab ("Mixing", tabColour, mixingTab.get(), false);
    tabs.addTab ("Session", tabColour, sessionTab.get(), false);
    tabs.addTab ("UI", tabColour, uiTab.get(), false);
    tabs.addTab ("Colours", tabColour, coloursTab.get(), false);
    tabs.addTab ("Shortcuts", tabColour, shortcutsTab.get(), false);

    addAndMakeVisible (applyButton);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (importButton);
    addAndMakeVisible (exportButton);

    applyButton.onClick = [this]
    { applySettings(); };
    okButton.onClick = [this]
    {
        // Settings are applied before the window starts to close, as closing leads to the deletion
        // of this dialog and its tabs.
        applySettings();
        closeWindow (1);
    };
    cancelButton.onClick = [this]
    { closeWindow (0); };
    exportButton.onClick = [this]
    { exportPreferences(); };
    importButton.onClick = [this]
    { importPreferences(); };

    // Needs all the tabs to exist. Setting the size afterwards triggers the first layout, and the
    // window takes its size from it.
    loadFromPreferences();
    setSize (600, 500);
}

PreferencesDialog::~PreferencesDialog()
{
    // The tabbed component only shows the tabs; they go first, last one first.
    tabs.clearTabs();
    shortcutsTab.reset();
    coloursTab.reset();
    uiTab.reset();
    sessionTab.reset();
    mixingTab.reset();
    meteringTab.reset();
    audioTab.reset();
}

void PreferencesDialog::paint (juce::Graphics& g)
{
    g.fillAll (dialogBackground (*this));
}

void PreferencesDialog::resized()
{
    auto area = getLocalBounds().reduced (8);
    // At 600 x 500 the inner area is 584 x 484. The bottom 32 are a gap of 8 and buttons 24 high,
    // which leaves 584 x 452 for the tabs.
    auto row = area.removeFromBottom (32);
    row.removeFromTop (8);

    importButton.setBounds (row.removeFromLeft (80));
    row.removeFromLeft (8);
    exportButton.setBounds (row.removeFromLeft (80));

    // Cutting from the right places Cancel outermost, so the buttons read Apply, OK, Cancel from
    // left to right.
    cancelButton.setBounds (row.removeFromRight (80));
    row.removeFromRight (8);
    okButton.setBounds (row.removeFromRight (80));
    row.removeFromRight (8);
    applyButton.setBounds (row.removeFromRight (80));

    tabs.setBounds (area);
}

// An invalid tree has no properties and gives an empty object, not a void var. MeteringTab and
// MixingTab then fall back to their defaults for each key instead of returning early.
juce::var PreferencesDialog::treeToJson (const juce::ValueTree& category)
{
    auto* object = new juce::DynamicObject();

    for (int i = 0; i < category.getNumProperties(); ++i)
    {
        auto const name = category.getPropertyName (i);
        object->setProperty (name, category.getProperty (name));
    }

    return juce::var (object);
}

// The tree is taken by value, but a ValueTree is a handle to shared data, so the changes reach the
// store. Properties that the JSON does not mention stay as they are, and an invalid category is
// skipped, not created.
void PreferencesDialog::jsonToTree (const juce::var& json, juce::ValueTree category)
{
    auto* object = json.getDynamicObject();

    if (object == nullptr || ! category.isValid())
        return;

    for (auto const& property : object->getProperties())
        category.setProperty (property.name, property.value, nullptr);
}

// Id 4 has no case of its own and reaches the default of 512, as does an unknown id such as 0 or
// 9.
int PreferencesDialog::bufferSizeForId (int id)
{
    switch (id)
    {
        case 1: return 64;
        case 2: return 128;
        case 3: return 256;
        case 5: return 1024;
        case 6: return 2048;
        default: return 512;
    }
}

void PreferencesDialog::loadFromPreferences()
{
    auto& store = PreferencesManager::getInstance();
    auto& root = store.getPreferences();

    // Shortcuts are not loaded here; their tab was given the command manager when it was built.
    audioTab->fromJson (treeToJson (root.getChildWithName (categoryNames[0])));
    meteringTab->fromJson (treeToJson (root.getChildWithName (categoryNames[1])));
    mixingTab->fromJson (treeToJson (root.getChildWithName (categoryNames[2])));
    sessionTab->fromJson (treeToJson (root.getChildWithName (categoryNames[3])));
    uiTab->fromJson (treeToJson (root.getChildWithName (categoryNames[4])));
    coloursTab->setPalette (store.getColourPalette());
}

bool PreferencesDialog::saveToPreferences()
{
    auto& store = PreferencesManager::getInstance();
    auto& root = store.getPreferences();

    // The values are put into the in-memory store first and written out by saveStore last. If that
    // write fails, the new settings still apply to the running program.
    jsonToTree (audioTab->toJson(), root.getChildWithName (categoryNames[0]));
    jsonToTree (meteringTab->toJson(), root.getChildWithName (categoryNames[1]));
    jsonToTree (mixingTab->toJson(), root.getChildWithName (categoryNames[2]));
    jsonToTree (sessionTab->toJson(), root.getChildWithName (categoryNames[3]));
    jsonToTree (uiTab->toJson(), root.getChildWithName (categoryNames[4]));
    store.setColourPalette (coloursTab->getPalette());
    store.storeKeyMappings (commandManager);
    return services.saveStore();
}

// Runs on the message thread from Apply and OK. A failed save brings up a warning but does not
// stop the later steps.
void PreferencesDialog::applySettings()
{
    if (! saveToPreferences())
        PresetFiles::warn ("Preferences Not Saved", "Failed to save the preferences file.");

    services.restartAutoSave();

    // The id comes from the tab's own JSON, with 2 as the fallback when the key is missing. The
    // service receives true only for id 2, so id 1 passes false.
    auto const themeId = (int)PreferenceRows::read (uiTab->toJson(), "themeId", 2);
    services.applyTheme (themeId == 2);

    auto const selected = audioTab->getSelectedDeviceName();
    auto const current = services.currentDeviceName();
    auto const bufferSize = bufferSizeForId ((int)PreferenceRows::read (audioTab->toJson(), "bufferSizeId", 4));

    // The device is opened only when a real entry other than the current one is selected. Pressing
    // Apply again with the same device therefore does not interrupt the audio. The buffer size
    // chosen above is used only in this case.
    if (selected.isNotEmpty() && selected != noDevicesText && selected != current)
    {
        auto const state = services.deviceState();

        // States 1 and 3 are the ones reported as opening or closing. Asking again during such a
        // change is refused, not queued, so the user has to press Apply once more.
        if (state == 1 || state == 3)
        {
            PresetFiles::warn ("Cannot Change Audio Device", "The audio device is still opening or closing. Please try again in a moment.");
        }
        else if (services.isDriverActive())
        {
            PresetFiles::warn ("Cannot Change Audio Device",
                               "A DAW is currently using the Okari virtual driver.\n\nPlease close the DAW or disable the Okari driver in "
                               "the DAW's audio settings before changing the hardware audio device.");
        }
        else
        {
            if (uiBridge->onPreferencesApplied)
                uiBridge->onPreferencesApplied();

            // OK closes the dialog right after this call, so the callback must not use this. It
            // holds a weak reference to the bridge and its own copy of the device name.
            services.openDeviceAsync (selected, bufferSize,
                                      [bridge = juce::WeakReference<Okari::UIBridge> (uiBridge), selected] (bool success, const juce::String& error)
                                      { onDeviceOpened (bridge, selected, success, error); });
        }
    }

    // Reached whether the device change was started, refused or not needed, so metering and pan
    // law do not depend on it.
    applyToSession();
}

// Copies the stored metering and mixing values into the current session and reports a change only
// if one of them differs. It relies on saveToPreferences having updated the store. Without a
// session there is nothing to do.
void PreferencesDialog::applyToSession()
{
    auto* session = audioEngine->getRuntimeStateManager().getSession();

    if (session == nullptr)
        return;

    auto const root = PreferencesManager::getInstance().getPreferences();
    // These are copies, not references, because the session is overwritten below and the
    // comparison needs the earlier values.
    auto const oldMeters = session->meterConfig;
    auto const oldPanLaw = session->panLaw;

    auto const metering = root.getChildWithName ("Metering");

    if (metering.isValid())
    {
        auto& meters = session->meterConfig;
        auto const type = (int)metering.getProperty ("meterTypeId", 3);
        // Turns the combo box id into the session's type: 1 becomes 0, 2 becomes 1, and 3 or any
        // other id becomes 2.
        meters.type = type == 1 ? 0 : (type == 2 ? 1 : 2);
        meters.peakHoldTimeMs = (float)(double)metering.getProperty ("peakHold", 1500.0);
        meters.peakDecayRate = (float)(double)metering.getProperty ("peakDecay", 20.0);
        meters.rmsWindowMs = (float)(double)metering.getProperty ("rmsWindow", 300.0);
        meters.meterMinDb = (float)(double)metering.getProperty ("meterRangeMin", -60.0);
        meters.meterMaxDb = (float)(double)metering.getProperty ("meterRangeMax", 10.0);
    }

    auto const mixing = root.getChildWithName ("Mixing");

    if (mixing.isValid())
    {
        auto const panLawId = (int)mixing.getProperty ("panLawId", 1);
        // Id 2 gives -4.5 and 3 gives -6.0. Any other id, including 0 for no selection, gives
        // -3.0.
        session->panLaw = panLawId == 2 ? -4.5f : (panLawId == 3 ? -6.0f : -3.0f);
    }

    auto const& meters = session->meterConfig;
    // Comparing floats exactly works here: an unchanged setting narrows from the same double to
    // the same float, so repeated applies do not mark the session as modified. A new field copied
    // above must be added here as well.
    auto const changed = meters.type != oldMeters.type || meters.peakHoldTimeMs != oldMeters.peakHoldTimeMs
                         || meters.peakDecayRate != oldMeters.peakDecayRate || meters.rmsWindowMs != oldMeters.rmsWindowMs
                         || meters.meterMinDb != oldMeters.meterMinDb || meters.meterMaxDb != oldMeters.meterMaxDb
                         || session->panLaw != oldPanLaw;

    // Without a rebuild the audio thread would go on with the old values until
    // some later edit, and without the mark they would be lost at quit.
    if (changed)
        services.sessionSettingsChanged();
}

// Uses only its arguments, as the dialog may be gone when the device answers. The failure warning
// comes before the bridge is tested, so the user sees it even if the bridge no longer exists.
void PreferencesDialog::onDeviceOpened (juce::WeakReference<Okari::UIBridge> bridge, const juce::String& deviceName, bool success,
                                        const juce::String& error)
{
    if (! success)
    {
        PresetFiles::warn ("Audio Device Error", "Failed to open audio device: " + deviceName + "\n\n" + error
                                                     + "\n\nPlease check that the device is connected and not in use by another application.");
        return;
    }

    if (bridge == nullptr)
        return;

    bridge->syncHardwareConfigFromDevice();

    // The new device came up with its own channel counts; the DAW channels
    // are the session's, so the engine takes them back from the live tree
    // (the stored preferences only seed a new session).
    auto const model = bridge->getIPCChannelModel();

    // The live channel model takes precedence. The session's stored lists are counted only when
    // there is no valid model, and with neither the engine's counts are left alone.
    if (model.isValid())
        bridge->getAudioEngine().setIpcChannelCounts (model.getNumInputs(), model.getNumOutputs());
    else if (auto const* session = bridge->getSession())
        bridge->getAudioEngine().setIpcChannelCounts ((int)session->ipcConfig.inputs.size(), (int)session->ipcConfig.outputs.size());
}

void PreferencesDialog::exportPreferences()
{
    // The file chooser can outlive the dialog. The SafePointer turns null when the dialog is
    // deleted, and the chosen file is then dropped.
    PresetFiles::chooseFileToSave ("Export Preferences", ".okr-prf",
                                   [self = juce::Component::SafePointer<PreferencesDialog> (this)] (const juce::File& file)
                                   {
                                       if (self != nullptr)
                                           self->writePreferencesFile (file);
                                   });
}

void PreferencesDialog::importPreferences()
{
    PresetFiles::chooseFileToOpen ("Import Preferences", ".okr-prf",
                                   [self = juce::Component::SafePointer<PreferencesDialog> (this)] (const juce::File& file)
                                   {
                                       if (self != nullptr)
                                           self->readPreferencesFile (file);
                                   });
}

// Exports what the tabs show now, including edits that have not been applied. An empty path ends
// quietly, without a warning.
void PreferencesDialog::writePreferencesFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    auto* object = new juce::DynamicObject();
    object->setProperty ("audio", audioTab->toJson());
    object->setProperty ("metering", meteringTab->toJson());
    object->setProperty ("mixing", mixingTab->toJson());
    object->setProperty ("session", sessionTab->toJson());
    object->setProperty ("ui", uiTab->toJson());
    object->setProperty ("colourPalette", coloursTab->getPaletteVar());
    object->setProperty ("shortcuts", shortcutsTab->getShortcutsVar());

    if (! PresetFiles::writeText (PresetFiles::withExtension (chosen, ".okr-prf"), PresetFiles::toJsonText (juce::var (object))))
        PresetFiles::warn ("Export Preferences", "Failed to save preferences file.");
}

void PreferencesDialog::readPreferencesFile (const juce::File& chosen)
{
    juce::String text;
    auto const result = PresetFiles::readText (chosen, text);

    if (result == PresetFiles::ReadResult::ignored)
        return;

    // Parsing is tried only when the text was read. A failed read and a failed parse both end as a
    // void var, so the one test below covers them, along with valid JSON whose top level is an
    // array or a number.
    auto const bounded = result == PresetFiles::ReadResult::read ? Okari::BoundedFileReader::parseJson (text) : std::nullopt;
    auto const parsed = bounded.value_or (juce::var());

    if (parsed.getDynamicObject() == nullptr)
    {
        PresetFiles::warn ("Import Preferences", "Failed to parse preferences file. It may be corrupted.");
        return;
    }

    // Indexing with a missing key gives a void var, which the metering and mixing tabs ignore, so
    // a file with only some sections leaves those two unchanged. saveToPreferences is not called
    // here; that is left to Apply or OK.
    audioTab->fromJson (parsed["audio"]);
    meteringTab->fromJson (parsed["metering"]);
    mixingTab->fromJson (parsed["mixing"]);
    sessionTab->fromJson (parsed["session"]);
    uiTab->fromJson (parsed["ui"]);
    coloursTab->setPaletteFromVar (parsed["colourPalette"]);
    shortcutsTab->setShortcutsFromVar (parsed["shortcuts"]);
}

// Ends the modal state of the enclosing window, with 1 from OK and 0 from Cancel. If the dialog is
// not inside a DialogWindow, nothing happens.
void PreferencesDialog::closeWindow (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

// Goes straight to launchModal and not through the launchDialog service, so replacing that service
// affects the dialogs opened from within the tabs but not this window.
void PreferencesDialog::launch (AudioEngine& engine, Okari::UIBridge& bridge, juce::ApplicationCommandManager& commands,
                                Services services)
{
    launchModal (std::make_unique<PreferencesDialog> (engine, bridge, commands, std::move (services)), "Preferences",
                 juce::Colour (0xffd3d3d3));
}
