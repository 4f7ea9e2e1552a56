#pragma once

#include "app/MenuBar.h"
#include "ui/mixer/MixerListPanel.h"
#include "ui/mixer/MixerView.h"
#include "ui/routing/HardwareIOPanel.h"
#include "ui/routing/IPCChannelPanel.h"
#include "ui/routing/RoutingMatrixView.h"
#include "ui/shell/EngineNotRunningOverlay.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/NotificationLogWindow.h"
#include "ui/shell/StatusBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

class AudioEngine;
class SessionTree;

namespace Okari
{
    class UIBridge;
    class UICommand;
    struct SessionConfig;
}

/**
    The main window's content and the switchboard between the UI bridge and
    the views: menu bar on top, status bar below, the mixer list on the left
    with a draggable edge, one of four views beside it, and over the content
    the engine overlay and the toasts. Mixer-list requests become session
    edits here, the structural ones as commands through the dispatcher.
*/
class MainComponent : public juce::Component
{
public:
    enum View
    {
        mixerViewNumber = 0,
        routingViewNumber = 1,
        hardwareViewNumber = 2,
        dawChannelsViewNumber = 3
    };

    static constexpr int sidebarEdgeWidth = 4;

    /** The sidebar's draggable right edge. */
    class SidebarResizer : public juce::Component
    {
    public:
        explicit SidebarResizer (MainComponent& owner);
        ~SidebarResizer() override;

        void mouseEnter (const juce::MouseEvent& event) override;
        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent& event) override;
        void paint (juce::Graphics& g) override;

    private:
        MainComponent& owner;
        std::int32_t dragStartWidth = 0;
        std::int32_t dragStartX = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarResizer)
    };

    MainComponent (AudioEngine& engine, Okari::UIBridge& bridge, juce::ApplicationCommandManager& commandManager);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows view 0 (mixer), 1 (routing matrix), 2 (hardware) or 3 (DAW
        channels) and hides the others; nothing when it is already shown. */
    void showView (std::int32_t view);

    /** Shows the notification log window, or hides it when it is showing. */
    void toggleNotificationLog();

    std::int32_t getCurrentView() const noexcept { return currentView; }
    std::int32_t getSidebarWidth() const noexcept { return sidebarWidth; }

    MenuBar& getMenuBar() noexcept { return menuBar; }
    StatusBar& getStatusBar() noexcept { return statusBar; }
    NotificationCenter& getToastLayer() noexcept { return toastLayer; }
    NotificationLogWindow* getNotificationLog() const noexcept { return logWindow.get(); }
    MixerListPanel& getMixerListPanel() noexcept { return mixerListPanel; }
    MixerView& getMixerView() noexcept { return mixerView; }
    RoutingMatrixView& getRoutingMatrix() noexcept { return routingMatrix; }
    HardwareIOPanel& getHardwarePanel() noexcept { return hardwarePanel; }
    IPCChannelPanel& getDawChannelPanel() noexcept { return dawChannelPanel; }
    EngineNotRunningOverlay& getOverlay() noexcept { return overlay; }
    SidebarResizer& getSidebarResizer() noexcept { return sidebarResizer; }

private:
    void installMixerListCallbacks();
    void installBridgeCallbacks();

    using CommandFactory = std::function<std::unique_ptr<Okari::UICommand> (SessionTree&, Okari::SessionConfig&, juce::UndoManager&)>;

    /** Runs the command makeCommand builds as an undo step of its own and
        rebuilds the engine's runtime state; false when the session is not
        ready or the command did not run. */
    bool executeAsUndoStep (const juce::String& stepName, const CommandFactory& makeCommand);

    void addMixer();
    void addChannel (bool stereo);
    void duplicateMixer (int row);
    void deleteMixer (int row);
    void renameMixer (int row, const juce::String& newName);
    void selectLastMixer();
    void markSessionModified();

    AudioEngine& engine;
    Okari::UIBridge& uiBridge;
    juce::ApplicationCommandManager& commandManager;

    MenuBar menuBar;
    StatusBar statusBar;
    NotificationCenter toastLayer;
    std::unique_ptr<NotificationLogWindow> logWindow;
    MixerListPanel mixerListPanel;
    MixerView mixerView;
    RoutingMatrixView routingMatrix;
    HardwareIOPanel hardwarePanel;
    IPCChannelPanel dawChannelPanel;
    EngineNotRunningOverlay overlay;
    std::int32_t currentView = mixerViewNumber;
    SidebarResizer sidebarResizer;
    std::int32_t sidebarWidth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
