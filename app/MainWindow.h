#pragma once

#include "ui/common/QueuedXEventDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;
class MainComponent;

namespace Okari
{
    class SettingsFile;
    class UIBridge;
}

/**
    The console's one top-level window: the main component as its content,
    the session's name and the unsaved mark in its title, its bounds and
    full-screen state kept in the application settings between runs. The
    close button asks the application to quit, which confirms first.
*/
class MainWindow : public juce::DocumentWindow
{
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 800;
    static constexpr int minimumSize = 400;
    static constexpr int maximumSize = 32000;

    /** The lowest window: the bars and a mixer tab whose strips show every
        control, their insert section included, at the default fader height. */
    static int getMinimumHeight();

    /** The part of a restored window that stays on the screen on each axis. */
    static constexpr int minimumVisible = 100;

    MainWindow (const juce::String& name, AudioEngine& engine, Okari::UIBridge& bridge,
                juce::ApplicationCommandManager& commandManager);
    ~MainWindow() override;

    void closeButtonPressed() override;

    void setSessionName (const juce::String& name);
    const juce::String& getSessionName() const noexcept { return sessionName; }

    /** Rebuilds the title from the session name and the bridge's modified flag. */
    void updateTitle();

    /** Reads the stored bounds and full-screen state and applies them. */
    void restoreBounds();

    /** Stores the full-screen state and, when not full screen, the bounds. */
    void saveBounds();

    /** The title for a session name and modified flag. */
    static juce::String makeTitle (const juce::String& sessionName, bool modified);

    /** Moves a window of the given bounds back onto an area so that at least
        minimumVisible pixels of it stay inside on each axis. */
    static juce::Rectangle<int> pullOntoArea (juce::Rectangle<int> bounds, juce::Rectangle<int> area);

    /** The bounding box of every display's user area (empty ones left out). */
    static juce::Rectangle<int> getUserAreaOfAllDisplays();

    MainComponent* getMainComponent() const;

private:
    static Okari::SettingsFile* getSettings();

    AudioEngine& engine;
    Okari::UIBridge& uiBridge;
    juce::ApplicationCommandManager& commandManager;
    juce::String sessionName;
    bool fullScreenWhenShown = false;
    juce::TooltipWindow tooltipWindow{ nullptr, 700 };
    // The tooltip's pointer queries, among others, read clicks and keys into
    // Xlib's queue; this hands them on within a frame or two, for every window.
    Okari::QueuedXEventDispatcher queuedEvents{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
