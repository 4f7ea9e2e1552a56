/*
 * Acts as the menu bar's model: it names the menus, builds each one when asked and handles the
 * chosen items that are not commands. Command items are tied to the command manager, which runs
 * them, while plain items are recognised by their ids in menuItemSelected(). The position of a
 * name in getMenuBarNames() selects the case in getMenuForIndex(), so the two must keep the same
 * order. Recent sessions use a block of ids that is turned back into a list position on selection.
 */
#include "app/MenuBar.h"

#include "app/OkariCommandTarget.h"
#include "app/Okari_ConsoleApplication.h"

MenuBar::MenuBar (AudioEngine& audioEngine, Okari::UIBridge& bridge, juce::ApplicationCommandManager& commands)
    : engine (audioEngine)
    , uiBridge (bridge)
    , commandManager (commands)
{
    menuBarComponent.setModel (this);
    addAndMakeVisible (menuBarComponent);
}

MenuBar::~MenuBar()
{
    // The bar component holds a plain pointer to this model, so it is detached while both still
    // exist.
    menuBarComponent.setModel (nullptr);
    onShowNotificationLog = nullptr;
}

void MenuBar::resized()
{
    menuBarComponent.setBounds (getLocalBounds());
}

juce::StringArray MenuBar::getMenuBarNames()
{
    return { "File", "Edit", "Mixer", "View", "Help" };
}

juce::PopupMenu MenuBar::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    namespace IDs = Okari::CommandIDs;
    juce::PopupMenu menu;
    auto* const target = &commandManager;

    // An id is enough, because the manager supplies the text and the enabled state; an id that is
    // not registered with it adds no item.
    auto commands = [&] (std::initializer_list<juce::CommandID> ids)
    {
        for (auto id : ids)
            menu.addCommandItem (target, id);
    };

    switch (topLevelMenuIndex)
    {
        case 0:
        {
            commands ({ IDs::newSession, IDs::openSession });
            menu.addSeparator();
            commands ({ IDs::saveSession, IDs::saveSessionAs });
            menu.addSeparator();
            // Built along with the File menu, so it shows the list as it is at that moment.
            menu.addSubMenu ("Recent Sessions", makeRecentSessionsMenu());
            commands ({ IDs::clearRecentFiles });

            juce::PopupMenu templates;
            templates.addItem (loadTemplateId, "Load Template...");
            templates.addItem (saveAsTemplateId, "Save As Template...");
            templates.addItem (manageTemplatesId, "Manage Templates...");
            menu.addSubMenu ("Templates", templates);

            menu.addSeparator();
            commands ({ IDs::quit });
            break;
        }

        case 1:
            commands ({ IDs::undo, IDs::redo });
            menu.addSeparator();
            commands ({ IDs::cut, IDs::copyChannelSettings, IDs::pasteChannelSettings });
            menu.addSeparator();
            commands ({ IDs::selectAll });
            menu.addSeparator();
            commands ({ IDs::preferences });
            break;

        case 2:
            commands ({ IDs::newMixer, IDs::duplicateMixer, IDs::deleteMixer });
            menu.addSeparator();
            commands ({ IDs::renameMixer });
            menu.addSeparator();
            commands ({ IDs::newMonoChannel, IDs::newStereoChannel, IDs::newAuxChannel, IDs::duplicateChannel,
                        IDs::renameChannel, IDs::deleteChannel });
            break;

        case 3:
            commands ({ IDs::mixerView, IDs::routingView, IDs::hardwareView, IDs::dawChannelsView });
            menu.addSeparator();
            commands ({ IDs::toggleFullscreen });
            menu.addSeparator();
            menu.addItem (notificationLogId, "Notification Log...");
            break;

        case 4:
            commands ({ IDs::documentation });
            menu.addSeparator();
            menu.addItem (checkForUpdatesId, "Check for Updates...");
            commands ({ IDs::about });
            break;

        default:
            break;
    }

    return menu;
}

void MenuBar::menuItemSelected (int menuItemID, int)
{
    // Undoes the numbering of makeRecentSessionsMenu(): firstRecentSessionId + 2 gives 2, the
    // third entry. Ids below the block turn negative and ids above it reach maxRecentEntries or
    // more, so both go on to the plain items below.
    auto const recentIndex = menuItemID - firstRecentSessionId;

    if (recentIndex >= 0 && recentIndex < maxRecentEntries)
    {
        // Read again: the entry opened is the one at that position now.
        auto const paths = readRecentSessions();
        auto* const app = Okari_ConsoleApplication::getRunningInstance();

        // The list may have become shorter since the menu was built; a position past its end then
        // opens nothing.
        if (recentIndex < paths.size() && app != nullptr && app->commandTarget != nullptr)
            app->commandTarget->openRecentSession (juce::File (paths[recentIndex]));

        return;
    }

    if (menuItemID == notificationLogId)
    {
        if (onShowNotificationLog)
            onShowNotificationLog();
    }
    else if (menuItemID == checkForUpdatesId)
    {
        if (auto* app = Okari_ConsoleApplication::getRunningInstance())
            app->checkForUpdates (true);
    }
}

juce::String MenuBar::recentEntryText (const juce::String& path)
{
    // Shows the file name alone: "/music/Live Set" becomes "Live Set". A path without a separator
    // is shown whole.
    auto const separator = path.lastIndexOfChar (juce::File::getSeparatorChar());
    return separator >= 0 ? path.substring (separator + 1) : path;
}

juce::StringArray MenuBar::readRecentSessions()
{
    // A missing list reads as an empty one, so callers need no null check.
    auto* const recent = Okari_ConsoleApplication::getRecentFiles();
    return recent != nullptr ? recent->getRecentFiles() : juce::StringArray();
}

juce::PopupMenu MenuBar::makeRecentSessionsMenu() const
{
    juce::PopupMenu menu;
    auto const paths = readRecentSessions();

    // The cap keeps the ids inside the range that menuItemSelected() takes for recent sessions.
    for (int i = 0; i < juce::jmin (paths.size(), maxRecentEntries); ++i)
        menu.addItem (firstRecentSessionId + i, recentEntryText (paths[i]));

    // The placeholder is disabled, so it can be read but not chosen.
    if (paths.isEmpty())
        menu.addItem (noRecentSessionsId, "(No recent sessions)", false);

    return menu;
}
