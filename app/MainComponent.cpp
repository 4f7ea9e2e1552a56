/*
 * Builds the main window's content, lays it out and ties the bridge, the mixer list and the views
 * together through callbacks. Structural edits pass through executeAsUndoStep(), which opens a
 * transaction and gives a freshly built command to the dispatcher; on success the handler marks
 * the session modified and, where the mixers changed, adjusts the selection. Bridge callbacks run
 * the other way, selecting in the list and rebinding the mixer view's meters. The sidebar width is
 * shared: the resizer writes it during a drag, and resized() applies it and keeps it within its
 * limits.
 */
#include "app/MainComponent.h"

#include "app/OkariCommandTarget.h"
#include "commands/CommandDispatcher.h"
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/SessionTree.h"
#include "ui/common/LayoutConstants.h"
#include "ui/shell/NotificationManager.h"

namespace
{
    const LayoutConstants::MainComponent& layout()
    {
        return LayoutConstants::getInstance().mainComponent;
    }
} // namespace

//==============================================================================
MainComponent::SidebarResizer::SidebarResizer (MainComponent& ownerComponent)
    : owner (ownerComponent)
{
}

MainComponent::SidebarResizer::~SidebarResizer() = default;

void MainComponent::SidebarResizer::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void MainComponent::SidebarResizer::mouseDown (const juce::MouseEvent& event)
{
    dragStartWidth = owner.sidebarWidth;
    // Screen coordinates, because the resizer moves along with the edge: a position relative to it
    // would shift under the pointer during the drag.
    dragStartX = event.getScreenX();
}

void MainComponent::SidebarResizer::mouseDrag (const juce::MouseEvent& event)
{
    // Measured from the press, not from the previous event, so an edge held at a limit stays there
    // until the pointer comes back to it. A press at x 500 with a width of 240, dragged to x 560,
    // asks for 300.
    auto const width = dragStartWidth + (event.getScreenX() - dragStartX);
    owner.sidebarWidth = juce::jlimit (layout().minSidebarWidth, layout().maxSidebarWidth, width);
    // Called directly, because the owner's own size has not changed and JUCE would not lay it out
    // again by itself.
    owner.resized();
}

void MainComponent::SidebarResizer::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).brighter (0.1f));
}

//==============================================================================
MainComponent::MainComponent (AudioEngine& audioEngine, Okari::UIBridge& bridge, juce::ApplicationCommandManager& manager)
    : engine (audioEngine)
    , uiBridge (bridge)
    , commandManager (manager)
    , menuBar (audioEngine, bridge, manager)
    , statusBar (audioEngine)
    , mixerListPanel (bridge)
    , mixerView (audioEngine, bridge)
    , routingMatrix (audioEngine, &bridge)
    , hardwarePanel (&bridge)
    , dawChannelPanel (&bridge)
    , overlay (audioEngine)
    , sidebarResizer (*this)
    , sidebarWidth (layout().defaultSidebarWidth)
{
    // Added bottom to top: the overlay and the toasts lie over the views,
    // and the sidebar edge over everything so it can always be grabbed.
    addAndMakeVisible (menuBar);
    addAndMakeVisible (statusBar);
    addAndMakeVisible (mixerListPanel);
    mixerListPanel.setName ("Mixer List");
    addAndMakeVisible (mixerView);
    addAndMakeVisible (routingMatrix);
    addAndMakeVisible (hardwarePanel);
    addAndMakeVisible (dawChannelPanel);
    addAndMakeVisible (overlay);

    overlay.onOpenAudioDevice = [this]
    {
        // Runs the same command as the Edit menu's preferences entry, so both end up in one place.
        juce::ApplicationCommandTarget::InvocationInfo info (Okari::CommandIDs::preferences);
        info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::direct;
        // The true makes the call asynchronous: the overlay's callback returns before the command
        // runs.
        commandManager.invoke (info, true);
    };

    addAndMakeVisible (toastLayer);

    statusBar.onLogClicked = [this]
    { toggleNotificationLog(); };
    menuBar.onShowNotificationLog = [this]
    { toggleNotificationLog(); };

    // These must agree with the initial currentView, the mixer view. showView() returns early for
    // the view already current, so it could not put this right at the start.
    routingMatrix.setVisible (false);
    hardwarePanel.setVisible (false);
    dawChannelPanel.setVisible (false);

    installMixerListCallbacks();
    addAndMakeVisible (sidebarResizer);
    installBridgeCallbacks();

    // Comes last because it triggers resized(), which places all the children and reads the
    // sidebar width.
    setSize (1200, 800);
}

// Clears the same callbacks that installBridgeCallbacks() sets. The bridge is only referenced here
// and they capture this, so one added there needs its line here too.
MainComponent::~MainComponent()
{
    // Nothing may call into this component once it is going.
    uiBridge.onActiveMixerChanged = nullptr;
    uiBridge.onRenameMixerRequested = nullptr;
    uiBridge.onRenameChannelRequested = nullptr;
    uiBridge.onPreferencesApplied = nullptr;
    uiBridge.onDeviceSwitched = nullptr;
    uiBridge.onChannelNamesChanged = nullptr;
    uiBridge.onSessionStructureChanged = nullptr;
    uiBridge.onEngineEvent = nullptr;
    uiBridge.onPluginWindowsCleaned = nullptr;
}

void MainComponent::installMixerListCallbacks()
{
    auto& list = mixerListPanel.getMixerList();

    list.onMixerSelected = [this] (int row)
    {
        // A negative row means no selection; cast to size_t it would become a huge index.
        if (row < 0)
            return;

        // The bridge keeps the active mixer: addChannel(), deleteMixer() and the routing view read
        // it from there, not from the list.
        uiBridge.setActiveMixerIndex ((size_t)row);
        mixerListPanel.setSelectedIndex ((size_t)row);
    };

    // The list selects the row on every press before its menu opens, so the
    // selected row is the one the menu was opened for.
    list.onRenameRequested = [this] (int)
    { mixerListPanel.startRenameSelected(); };

    list.onRenameCommitted = [this] (int row, const juce::String& newName)
    { renameMixer (row, newName); };
    list.onDuplicateRequested = [this] (int row)
    { duplicateMixer (row); };
    list.onDeleteRequested = [this] (int row)
    { deleteMixer (row); };

    mixerListPanel.onAddMixer = [this]
    { addMixer(); };
    mixerListPanel.onAddMono = [this]
    { addChannel (false); };
    mixerListPanel.onAddStereo = [this]
    { addChannel (true); };
}

void MainComponent::installBridgeCallbacks()
{
    uiBridge.onActiveMixerChanged = [this] (size_t index)
    { mixerListPanel.setSelectedIndex (index); };

    uiBridge.onRenameMixerRequested = [this] (size_t index)
    {
        // Renaming starts on whichever row is selected, so the requested mixer has to be selected
        // first.
        mixerListPanel.setSelectedIndex (index);
        mixerListPanel.startRenameSelected();
    };

    uiBridge.onRenameChannelRequested = [this] (size_t mixerIndex, size_t channelIndex)
    { mixerView.startChannelRename (mixerIndex, channelIndex); };

    // Every rebuild of the engine's runtime state leaves the meters pointing
    // at records that are gone: bind them again.
    uiBridge.onPreferencesApplied = [this]
    { mixerView.rebindMeters(); };
    uiBridge.onDeviceSwitched = [this]
    { mixerView.rebindMeters(); };
    uiBridge.onChannelNamesChanged = [this]
    { mixerView.rebindMeters(); };

    uiBridge.onSessionStructureChanged = [this]
    {
        // The inserts and sends are refreshed only for a structure change; the other rebuild
        // callbacks only need the meters bound again.
        mixerView.refreshInsertsAndSends();
        mixerView.rebindMeters();
    };

    uiBridge.onEngineEvent = [this]
    { mixerView.rebindMeters(); };
    uiBridge.onPluginWindowsCleaned = [this]
    { mixerView.rebindMeters(); };
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void MainComponent::resized()
{
    auto const& constants = layout();
    auto const width = getWidth();
    auto const height = getHeight();

    // Each bar gets at most the height that is left, so no height turns negative in a tiny window.
    // With bars of 30 and 24 in a window 40 high, the menu bar gets 30, the status bar 10 and the
    // content 0.
    auto const menuHeight = juce::jmin (constants.menuBarHeight, height);
    menuBar.setBounds (0, 0, width, menuHeight);

    auto const statusHeight = juce::jmin (constants.statusBarHeight, height - menuHeight);
    statusBar.setBounds (0, height - statusHeight, width, statusHeight);

    auto const contentHeight = height - menuHeight - statusHeight;
    // The toasts and the overlay span the full width, sidebar included, but leave both bars
    // uncovered and usable.
    toastLayer.setBounds (0, menuHeight, width, contentHeight);
    overlay.setBounds (0, menuHeight, width, contentHeight);

    auto const sidebar = juce::jmin (sidebarWidth, width);
    mixerListPanel.setBounds (0, menuHeight, sidebar, contentHeight);
    sidebarResizer.setBounds (sidebar, menuHeight, sidebarEdgeWidth, contentHeight);

    // The views start right of the draggable edge, which gives way when the sidebar takes the
    // whole width. At a width of 1200 with a sidebar of 240, they start at 244 and are 956 wide.
    auto const edge = juce::jmin (sidebarEdgeWidth, width - sidebar);
    juce::Rectangle<int> const viewArea (sidebar + edge, menuHeight, width - sidebar - edge, contentHeight);

    // Hidden views are placed too, so showView() only has to change visibility.
    for (auto* view : std::initializer_list<juce::Component*>{ &mixerView, &routingMatrix, &hardwarePanel, &dawChannelPanel })
        view->setBounds (viewArea);

    // The resizer limits its own values; this catches a width that came from elsewhere. The second
    // pass finds the corrected width in range, so the recursion stops there, as long as the
    // minimum does not exceed the maximum.
    if (sidebarWidth < constants.minSidebarWidth || sidebarWidth > constants.maxSidebarWidth)
    {
        sidebarWidth = juce::jlimit (constants.minSidebarWidth, constants.maxSidebarWidth, sidebarWidth);
        resized();
    }
}

void MainComponent::showView (std::int32_t view)
{
    if (view == currentView)
        return;

    currentView = view;

    // Hiding all four first means no case has to know which view was showing. A number outside the
    // enum leaves them all hidden.
    for (auto* each : std::initializer_list<juce::Component*>{ &mixerView, &routingMatrix, &hardwarePanel, &dawChannelPanel })
        each->setVisible (false);

    switch (view)
    {
        case mixerViewNumber:
            mixerView.setVisible (true);
            break;

        case routingViewNumber:
            // The active mixer may have changed while another view was showing, so the matrix is
            // pointed at it and rebuilt before it appears.
            routingMatrix.setMixerIndex (uiBridge.getActiveMixerIndex());
            routingMatrix.rebuild();
            routingMatrix.setVisible (true);
            break;

        case hardwareViewNumber:
            hardwarePanel.setVisible (true);
            break;

        case dawChannelsViewNumber:
            dawChannelPanel.setVisible (true);
            break;

        default:
            break;
    }

    repaint();
}

void MainComponent::toggleNotificationLog()
{
    // Made on first use and then kept, so closing it here only hides it. Until then
    // getNotificationLog() returns null.
    if (logWindow == nullptr)
        logWindow = std::make_unique<NotificationLogWindow>();

    if (logWindow->isVisible())
    {
        logWindow->setVisible (false);
    }
    else
    {
        logWindow->setVisible (true);
        logWindow->toFront (true);
    }
}

//==============================================================================
// Mixer-list edits: each is one named undo step, run through the dispatcher;
// only a command that succeeded updates the runtime, the selection and the
// modified mark.

bool MainComponent::executeAsUndoStep (const juce::String& stepName, const CommandFactory& makeCommand)
{
    auto* const session = engine.getSession();
    auto* const tree = uiBridge.getSessionTree();
    auto* const undo = uiBridge.getUndoManager();
    auto* const dispatcher = uiBridge.getCommandDispatcher();

    // Checked before the transaction begins, so a session that is not ready is left without a new
    // undo step. The factory can then take all three as references.
    if (session == nullptr || tree == nullptr || undo == nullptr || dispatcher == nullptr)
        return false;

    // The undo manager gathers whatever the command performs through it into this transaction
    // until the next one begins.
    undo->beginNewTransaction (stepName);

    // The dispatcher rebuilds what the command changed, once.
    return dispatcher->execute (makeCommand (*tree, *session, *undo));
}

// The default name takes its number from the mixer count, not from the names in use: with two
// mixers the new one is "Mix 3".
void MainComponent::addMixer()
{
    auto const made = executeAsUndoStep ("Create Mixer",
                                         [] (SessionTree& tree, Okari::SessionConfig& session, juce::UndoManager& undo)
                                         {
                                             auto const name = "Mix " + juce::String (session.mixers.size() + 1);
                                             return std::make_unique<Okari::CreateMixerCommand> (tree, session, undo, name);
                                         });

    if (! made)
        return;

    selectLastMixer();
    markSessionModified();
}

// Mono and stereo channels share one count for their names. In a mixer with three channels the
// next is "Ch 4" or "Stereo 4".
void MainComponent::addChannel (bool stereo)
{
    auto const mixer = uiBridge.getActiveMixerIndex();
    auto const made = executeAsUndoStep ("Create Channel",
                                         [mixer, stereo] (SessionTree& tree, Okari::SessionConfig& session, juce::UndoManager& undo)
                                         {
                                             // The same name as the Mixer menu's New Mono/Stereo Channel.
                                             auto const name = juce::String (stereo ? "Stereo " : "Ch ")
                                                               + juce::String (tree.getNumChannels (mixer) + 1);
                                             constexpr int regularKind = 0;
                                             return std::make_unique<Okari::CreateChannelCommand> (tree, session, undo, mixer, name,
                                                                                                   stereo ? 1 : 0, regularKind);
                                         });

    if (made)
        markSessionModified();
}

void MainComponent::duplicateMixer (int row)
{
    auto const made = executeAsUndoStep ("Duplicate Mixer",
                                         [row] (SessionTree& tree, Okari::SessionConfig& session, juce::UndoManager& undo)
                                         { return Okari::makeDuplicateMixerCommand (tree, session, undo, row); });

    if (! made)
        return;

    // Relies on the copy being the last mixer, as addMixer() does for a new one.
    selectLastMixer();
    markSessionModified();
}

void MainComponent::deleteMixer (int row)
{
    auto* const session = engine.getSession();

    // A missing session is treated like one with a single mixer: the user gets the warning and
    // nothing is deleted.
    if (session == nullptr || session->mixers.size() < 2)
    {
        Okari::NotificationManager::getInstance().post (Okari::Warning, "Cannot delete mixer",
                                                        "At least one mixer must remain in the session.");
        return;
    }

    if (row < 0)
        return;

    // Read before the command runs, since deleting shifts the mixers behind the row and the index
    // has to be judged against the old order.
    auto const active = uiBridge.getActiveMixerIndex();
    auto const deleted = executeAsUndoStep ("Delete Mixer",
                                            [row] (SessionTree& tree, Okari::SessionConfig& config, juce::UndoManager& undo)
                                            { return std::make_unique<Okari::DeleteMixerCommand> (tree, config, undo, (size_t)row); });

    if (! deleted)
        return;

    // Counted after the deletion, so it is already one lower.
    auto const count = session->mixers.size();

    // Keeps the same mixer active where it still exists. Of four mixers, row 1 goes and three
    // remain: active 3 becomes 2 by the first branch, active 2 becomes 1 by the second, and active
    // 0 stays. If row 1 itself was active, the index stays and now means the mixer that followed;
    // if the last row was active and deleted, the new last one takes over.
    if (active >= count)
        uiBridge.setActiveMixerIndex (count > 0 ? count - 1 : 0);
    else if (active > (size_t)row)
        uiBridge.setActiveMixerIndex (active - 1);

    uiBridge.markSessionModified();
}

// Writes through a mixer handle instead of a command. The row is checked before the cast, and the
// handle is then asked whether it is valid, so a failed check leaves the undo history untouched.
void MainComponent::renameMixer (int row, const juce::String& newName)
{
    if (row < 0)
        return;

    auto handle = uiBridge.getMixerHandle ((size_t)row);

    if (! handle.isValid())
        return;

    // A step of its own, or the rename would join whatever edit came before
    // it and one Undo would revert both.
    if (auto* undo = uiBridge.getUndoManager())
        undo->beginNewTransaction ("Rename Mixer");

    // Reached without an undo manager as well; the name is then set with no transaction opened for
    // it.
    handle.setName (newName);
}

void MainComponent::selectLastMixer()
{
    auto* const tree = uiBridge.getSessionTree();
    auto const count = tree != nullptr ? tree->getNumMixers() : 0;

    // With no tree or no mixers, count - 1 would not be a usable index.
    if (count == 0)
        return;

    uiBridge.setActiveMixerIndex (count - 1);
    mixerListPanel.setSelectedIndex (count - 1);
}

void MainComponent::markSessionModified()
{
    uiBridge.markSessionModified();
}
