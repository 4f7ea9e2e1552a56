#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

namespace Okari
{
    class UIBridge;
}

/**
    The five menus at the top of the main window. Nearly every entry is an
    application command, so its text, shortcut, enabled state and action come
    from the command target; the bar itself handles only the recent sessions,
    the templates, the notification log and the manual update check. Menus
    are built each time they open, so they always show the current state.
*/
class MenuBar : public juce::Component,
                public juce::MenuBarModel
{
public:
    enum ItemIds
    {
        noRecentSessionsId = 0x2001,
        loadTemplateId = 0x2002,
        saveAsTemplateId = 0x2003,
        manageTemplatesId = 0x2004,
        notificationLogId = 0x2010,
        checkForUpdatesId = 0x2031,
        firstRecentSessionId = 0x2100
    };

    /** Recent entries beyond this many get no id of their own. */
    static constexpr int maxRecentEntries = 256;

    MenuBar (AudioEngine& engine, Okari::UIBridge& bridge, juce::ApplicationCommandManager& commandManager);
    ~MenuBar() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    /** What a recent entry shows: the text after the path's last separator. */
    static juce::String recentEntryText (const juce::String& path);

    juce::MenuBarComponent& getMenuBarComponent() noexcept { return menuBarComponent; }

    std::function<void()> onShowNotificationLog;

private:
    juce::PopupMenu makeRecentSessionsMenu() const;
    static juce::StringArray readRecentSessions();

    AudioEngine& engine;
    Okari::UIBridge& uiBridge;
    juce::ApplicationCommandManager& commandManager;
    juce::MenuBarComponent menuBarComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuBar)
};
