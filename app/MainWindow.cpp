/*
 * Wraps the main component in the top-level window, builds the title from the session name and the
 * bridge's modified flag, and carries the window's placement over from run to run. The constructor
 * creates the content, sets the size limits, restores the stored bounds and then shows the window;
 * a stored full-screen state may have to wait for that last step. The destructor saves the
 * placement and clears the callbacks that capture this.
 */
#include "app/MainWindow.h"

#include "app/MainComponent.h"
#include "app/Okari_ConsoleApplication.h"
#include "commands/UIBridge.h"
#include "ui/common/LayoutConstants.h"
#include "ui/controls/PluginEditorWindow.h"
#include "ui/mixer/MixerTabContent.h"
#include "ui/mixer/MixerView.h"

#include <algorithm>

#include <utility>

namespace
{
    juce::Colour defaultBackground()
    {
        return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }
} // namespace

MainWindow::MainWindow (const juce::String& name, AudioEngine& audioEngine, Okari::UIBridge& bridge,
                        juce::ApplicationCommandManager& manager)
    : juce::DocumentWindow (name, defaultBackground(), juce::DocumentWindow::allButtons, true)
    , engine (audioEngine)
    , uiBridge (bridge)
    , commandManager (manager)
    , sessionName ("Untitled Session")
{
    // The title follows the flag itself, whatever the call says.
    uiBridge.onModifiedChanged = [this] (bool)
    { updateTitle(); };

    // A change made in a plug-in's editor is unsaved work, as a command is;
    // it is no undo step.
    PluginEditorWindow::getOpenWindows().onPluginEdited = [this]
    { uiBridge.markSessionModified(); };

    // The window owns the component and deletes it in its base class, after the destructor's body,
    // so the engine and the bridge must outlive the window.
    setContentOwned (new MainComponent (engine, uiBridge, commandManager), true);
    setResizeLimits (minimumSize, getMinimumHeight(), maximumSize, maximumSize);
    setResizable (true, true);
    restoreBounds();
    setUsingNativeTitleBar (true);
    setSessionName ("Untitled Session");
    setVisible (true);

    // Completes what restoreBounds() put off. The exchange clears the flag as it reads it, so it
    // takes effect once.
    if (std::exchange (fullScreenWhenShown, false))
        setFullScreen (true);
}

MainWindow::~MainWindow()
{
    saveBounds();
    PluginEditorWindow::getOpenWindows().onPluginEdited = nullptr;
    uiBridge.onModifiedChanged = nullptr;
}

// Only asks for the quit and closes nothing here, so the window stays if the quit is called off.
void MainWindow::closeButtonPressed()
{
    // Closing is quitting, and quitting asks first.
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void MainWindow::setSessionName (const juce::String& name)
{
    sessionName = name;
    updateTitle();
}

// A session "Demo" with unsaved changes gives "Okari Console - Demo *"; an empty name leaves out
// the dash as well.
juce::String MainWindow::makeTitle (const juce::String& name, bool modified)
{
    juce::String title ("Okari Console");

    if (name.isNotEmpty())
        title << " - " << name;

    if (modified)
        title << " *";

    return title;
}

void MainWindow::updateTitle()
{
    setName (makeTitle (sessionName, uiBridge.isSessionModified()));
}

MainComponent* MainWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*> (getContentComponent());
}

// Null when no application instance is running; restoreBounds() and saveBounds() both check for
// it.
Okari::SettingsFile* MainWindow::getSettings()
{
    auto* const app = Okari_ConsoleApplication::getRunningInstance();
    return app != nullptr ? app->getApplicationProperties().getUserSettings() : nullptr;
}

juce::Rectangle<int> MainWindow::getUserAreaOfAllDisplays()
{
    juce::Rectangle<int> area;

    // Two displays of 1920 by 1080 side by side give one area of 3840 by 1080.
    for (auto const& display : juce::Desktop::getInstance().getDisplays().displays)
        if (! display.userArea.isEmpty())
            area = area.isEmpty() ? display.userArea : area.getUnion (display.userArea);

    return area;
}

int MainWindow::getMinimumHeight()
{
    auto const& constants = LayoutConstants::getInstance().mainComponent;
    // Serves both as the resize limit and as the lower bound for a restored height, so the two
    // cannot disagree.
    return std::max (minimumSize, constants.menuBarHeight + constants.statusBarHeight + MixerView::bandHeight
                                      + MixerTabContent::getHeightForWholeStrips());
}

// Only the position changes, never the size. For an area from 0 to 1920 and a window 1200 wide, x
// -1150 leaves 50 pixels inside and becomes 0, x 1900 lies beyond 1820 and becomes 720, and x
// -1000 stays because 200 pixels still show.
juce::Rectangle<int> MainWindow::pullOntoArea (juce::Rectangle<int> bounds, juce::Rectangle<int> area)
{
    auto x = bounds.getX();
    auto y = bounds.getY();
    auto const w = bounds.getWidth();
    auto const h = bounds.getHeight();

    if (x + w < area.getX() + minimumVisible)
        x = area.getX();

    if (y + h < area.getY() + minimumVisible)
        y = area.getY();

    if (x > area.getRight() - minimumVisible)
        x = area.getRight() - w;

    if (y > area.getBottom() - minimumVisible)
        y = area.getBottom() - h;

    return { x, y, w, h };
}

void MainWindow::restoreBounds()
{
    auto* const settings = getSettings();

    // The width stands for all four bounds, since saveBounds() writes them together. Without it
    // the window starts centred at its default size.
    if (settings == nullptr || ! settings->containsKey ("windowWidth"))
    {
        centreWithSize (defaultWidth, defaultHeight);
        return;
    }

    // A damaged file must not restore an invisible or unusable window.
    auto const w = juce::jlimit (minimumSize, maximumSize, settings->getIntValue ("windowWidth", defaultWidth));
    auto const h = juce::jlimit (getMinimumHeight(), maximumSize, settings->getIntValue ("windowHeight", defaultHeight));
    juce::Rectangle<int> const stored (settings->getIntValue ("windowX", 100), settings->getIntValue ("windowY", 100), w, h);

    setBounds (pullOntoArea (stored, getUserAreaOfAllDisplays()));

    if (settings->getBoolValue ("windowFullscreen", false))
    {
        // The window remembers the bounds to return to only while it is
        // showing; going full screen before that would lose them.
        if (isShowing())
            setFullScreen (true);
        else
            fullScreenWhenShown = true;
    }
}

void MainWindow::saveBounds()
{
    auto* const settings = getSettings();

    if (settings == nullptr)
        return;

    auto const fullScreen = isFullScreen();
    settings->setValue ("windowFullscreen", fullScreen);

    // A full-screen window keeps the last normal bounds for the next start.
    if (! fullScreen)
    {
        settings->setValue ("windowX", getX());
        settings->setValue ("windowY", getY());
        settings->setValue ("windowWidth", getWidth());
        settings->setValue ("windowHeight", getHeight());
    }

    settings->saveIfNeeded();
}
