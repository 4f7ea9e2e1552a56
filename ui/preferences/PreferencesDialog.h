#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>

class AudioEngine;

namespace Okari
{
    class UIBridge;
}

/**
    The content of the modal "Preferences" window: seven tabs over the
    preferences store, Apply / OK / Cancel, and export and import of all
    preferences as one preset file. The tabs' controls are the only copy of
    the values while the window is open; Apply writes them back, saves the
    store and pushes what acts at once into the running program.

    Message thread only.
*/
class PreferencesDialog : public juce::Component
{
public:
    class AudioTab;
    class MeteringTab;
    class MixingTab;
    class SessionTab;
    class UITab;
    class ColoursTab;
    class ShortcutsTab;

    /** What Apply reaches outside the dialog. Members left empty get the
        engine's and the store's own behaviour; the theme and the auto-saver
        belong to the application, which supplies them (without them Apply
        leaves both alone). Tests put recorders here. */
    struct Services
    {
        std::function<bool()> saveStore;
        std::function<void()> restartAutoSave;
        std::function<void (bool dark)> applyTheme;
        std::function<juce::StringArray()> availableDrivers;
        std::function<juce::String()> currentDeviceName;
        /** The rate and buffer size the open device runs at; 0 without one. */
        std::function<std::pair<double, int>()> currentDeviceFormat;
        std::function<int()> deviceState;
        std::function<bool()> isDriverActive;
        std::function<void (const juce::String& name, int bufferSize, std::function<void (bool, const juce::String&)>)> openDeviceAsync;
        /** After Apply changed the open session's meter settings or pan law. */
        std::function<void()> sessionSettingsChanged;
        /** Opens a component as the owned content of a modal dialog window. */
        std::function<void (std::unique_ptr<juce::Component>, const juce::String& title)> launchDialog;
    };

    PreferencesDialog (AudioEngine& engine, Okari::UIBridge& bridge, juce::ApplicationCommandManager& commands, Services services = {});
    ~PreferencesDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void loadFromPreferences();

    /** Writes every tab into the store and saves it; false when the file
        could not be written. */
    bool saveToPreferences();

    void applySettings();
    void exportPreferences();
    void importPreferences();

    /** Completions of the export and import choosers. */
    void writePreferencesFile (const juce::File& chosen);
    void readPreferencesFile (const juce::File& chosen);

    /** Completion of a device change started by Apply; may run after the
        dialog is gone, so it is static and reaches the bridge by weak reference. */
    static void onDeviceOpened (juce::WeakReference<Okari::UIBridge> bridge, const juce::String& deviceName, bool success,
                                const juce::String& error);

    static juce::var treeToJson (const juce::ValueTree& category);
    static void jsonToTree (const juce::var& json, juce::ValueTree category);

    /** 1 64, 2 128, 3 256, 5 1024, 6 2048, anything else 512 samples. */
    static int bufferSizeForId (int id);

    /** Opens the preferences as the owned content of a modal "Preferences" window. */
    static void launch (AudioEngine& engine, Okari::UIBridge& bridge, juce::ApplicationCommandManager& commands,
                        Services services = {});

    static constexpr const char* noDevicesText = "(No ASIO devices found)";

    AudioTab& getAudioTab() noexcept { return *audioTab; }
    MeteringTab& getMeteringTab() noexcept { return *meteringTab; }
    MixingTab& getMixingTab() noexcept { return *mixingTab; }
    SessionTab& getSessionTab() noexcept { return *sessionTab; }
    UITab& getUITab() noexcept { return *uiTab; }
    ColoursTab& getColoursTab() noexcept { return *coloursTab; }
    ShortcutsTab& getShortcutsTab() noexcept { return *shortcutsTab; }
    juce::TabbedComponent& getTabs() noexcept { return tabs; }
    const Services& getServices() const noexcept { return services; }

    juce::TextButton applyButton{ "Apply" }, okButton{ "OK" }, cancelButton{ "Cancel" }, exportButton{ "Export..." },
        importButton{ "Import..." };

private:
    void closeWindow (int result);
    void applyToSession();

    AudioEngine* audioEngine;
    Okari::UIBridge* uiBridge;
    juce::ApplicationCommandManager* commandManager;
    Services services;
    juce::TabbedComponent tabs{ juce::TabbedButtonBar::TabsAtTop };
    std::unique_ptr<AudioTab> audioTab;
    std::unique_ptr<MeteringTab> meteringTab;
    std::unique_ptr<MixingTab> mixingTab;
    std::unique_ptr<SessionTab> sessionTab;
    std::unique_ptr<UITab> uiTab;
    std::unique_ptr<ColoursTab> coloursTab;
    std::unique_ptr<ShortcutsTab> shortcutsTab;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesDialog)
};
