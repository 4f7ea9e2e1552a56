/*
 * Shows a mixer's main bus as a strip and turns its controls into edits of the session. Gain and
 * mute are written through the bus handle and the name through the mixer handle, while insert
 * edits run as commands inside their own undo transactions. Changes come back through listeners on
 * the bus tree and the mixer tree, which set the controls without writing again. Menu results
 * arrive later, so their callbacks hold the strip by a safe pointer and drop the result once it is
 * gone.
 */
#include "ui/mixer/MainBusStrip.h"

#include "commands/CommandDispatcher.h"
#include "commands/MainBusAddPluginCommand.h"
#include "commands/MainBusMoveInsertCommand.h"
#include "commands/MainBusRemovePluginCommand.h"
#include "commands/MainBusSetPluginBypassCommand.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/InsertChain.h"
#include "model/MixerConfig.h"
#include "model/PluginSlot.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "plugins/InsertChainProcessor.h"
#include "ui/controls/PluginEditorWindow.h"
#include "ui/controls/PluginSelectorWindow.h"
#include "ui/mixer/ChainBypassWriter.h"
#include "ui/mixer/ChannelInsertWiring.h"
#include "ui/common/LayoutConstants.h"

namespace
{
    namespace IDs = Okari::IDs;

    // Reads a colour stored as hex digits. Empty text or any other character gives no colour, and
    // paint() then leaves out the colour bar.
    std::optional<juce::Colour> colourFromText (const juce::String& text)
    {
        const auto hex = text.trim();

        if (hex.isEmpty() || ! hex.containsOnly ("0123456789abcdefABCDEF"))
            return std::nullopt;

        // The top byte is alpha: "ff3366cc" is opaque with red 33, green 66 and blue cc.
        return juce::Colour ((juce::uint32)hex.getHexValue64());
    }
} // namespace

// The index is clamped to 0 before each cast to size_t, as a negative int would turn into a huge
// index. The mixer tree is looked up only for an index of 0 or more, so with a negative one it
// stays invalid and the code using it is skipped.
MainBusStrip::MainBusStrip (AudioEngine& audioEngine, Okari::UIBridge& bridge,
                            int mixer)
    : StripBase (audioEngine, bridge, mixer)
    , busHandle (bridge.createMainBusHandle ((size_t)juce::jmax (0, mixer)))
    , gestures (bridge.getCommandDispatcher(), bridge.getUndoManager())
{
    auto* tree = bridge.getSessionTree();

    if (isBusValid() && tree != nullptr)
    {
        busTree = tree->getMainBusTree ((size_t)juce::jmax (0, mixer));
        // A ValueTree listener belongs to this very ValueTree object, not to the shared data. The
        // member must therefore be kept as it is until the destructor removes the listener from
        // it.
        busTree.addListener (this);
    }

    if (tree != nullptr && mixer >= 0)
        mixerTree = tree->getMixerTree ((size_t)mixer);

    if (mixerTree.isValid())
        mixerTree.addListener (this);

    createControls();

    // The controls start from the model just as a refresh reads it.
    MainBusStrip::refreshFromModel();
}

// The trees can outlive the strip and hold only raw listener pointers, so the strip has to
// unregister before it goes.
MainBusStrip::~MainBusStrip()
{
    if (busTree.isValid())
        busTree.removeListener (this);

    if (mixerTree.isValid())
        mixerTree.removeListener (this);

    if (auto* meterBridge = getBridge().getMeterBridge())
        meterBridge->removeListener (this);

    // Released in the body, while the strip's other members still exist. The insert section's
    // callbacks capture this strip.
    gainLabelKeyListener.reset();
    insertChain.reset();
}

// The handle may be null or no longer valid, so this is asked before each read or write through
// it.
bool MainBusStrip::isBusValid() const
{
    return busHandle != nullptr && busHandle->isValid();
}

Okari::UIBridge& MainBusStrip::getBridge() const
{
    return uiBridge;
}

//==============================================================================
void MainBusStrip::createControls()
{
    // The Tab callbacks are looked up when the key is pressed, so the owner may set them after
    // construction.
    setupNameLabel (
        [this]
        {
            if (onNameTab)
                onNameTab();
        },
        [this]
        {
            if (onNameShiftTab)
                onNameShiftTab();
        });
    nameLabel.setColour (juce::Label::backgroundColourId,
                         juce::Colour (nameBackground));

    // Renaming the bus renames the mixer, through the mixer handle so the
    // session is marked modified.
    nameLabel.onTextChange = [this]
    {
        if (mixerTree.isValid())
            getBridge()
                .getMixerHandle ((size_t)juce::jmax (0, mixerIndex))
                .setName (nameLabel.getText());
    };

    // These parts let the mouse through, so presses on them reach the strip's own mouseDown(),
    // which starts split bar drags and opens the bus menu.
    for (auto* part : { &spacer, &splitBar, &panPlaceholder })
    {
        addAndMakeVisible (*part);
        part->setInterceptsMouseClicks (false, false);
    }

    // Shared writer for the gain controls. It drops the value while the bus is invalid.
    auto writeGain = [this] (float db)
    {
        if (isBusValid())
            busHandle->setGain (db);
    };
    setupGainControls (gainValueLabel, gainLabelKeyListener, gestures, writeGain);

    addAndMakeVisible (muteButton);
    muteButton.onClick = [this]
    {
        // Each click begins its own transaction, so muting and unmuting are two undo steps.
        if (auto* dispatcher = getBridge().getCommandDispatcher())
            dispatcher->beginNewTransaction();

        // The new state is the opposite of the handle's, not of the button's look. The button is
        // updated when the tree reports the mute.
        if (isBusValid())
            busHandle->setMute (! busHandle->isMuted());
    };

    if (isBusValid())
        muteButton.setMuted (busHandle->isMuted());

    createInsertChain();
    // Setting the size calls resized(), which lays out the controls and the insert section, so it
    // comes after they are created.
    setSize (LayoutConstants::getInstance().mainBusStrip.stripWidth, 600);
}

void MainBusStrip::createInsertChain()
{
    auto mixer = getBridge().getMixerConfig ((size_t)juce::jmax (0, mixerIndex));

    // Without a mixer the strip has no insert section. The pointer stays null, and the refresh,
    // minimum height and layout code test for that.
    if (mixer == nullptr)
        return;

    insertChain = std::make_unique<MainBusInsertChainComponent> (mixer);
    addAndMakeVisible (*insertChain);

    // The callbacks run while the strip exists (it owns the section); the
    // selector and the slot menu outlive it and hold it only safely.
    insertChain->onAddPrePlugin = [this]
    { showBusPluginSelector (true); };
    insertChain->onAddPostPlugin = [this]
    { showBusPluginSelector (false); };
    insertChain->onSlotClicked = [this] (bool isPre, int slot)
    { openBusEditor (isPre, slot); };
    insertChain->onSlotBypassChanged = [this] (bool isPre, int slot, bool state)
    { setBusSlotBypass (isPre, slot, state); };
    insertChain->onSlotMoved = [this] (bool isPre, int from, int to)
    {
        auto& bridge = getBridge();

        if (bridge.getSession() == nullptr)
            return;

        // Begun just before the command so that the move is an undo step of its own. The section
        // is refreshed and the session marked modified only when the command succeeds.
        bridge.getUndoManager()->beginNewTransaction ("Reorder Main-Bus Insert");

        if (bridge.getCommandDispatcher()->execute (std::make_unique<Okari::MainBusMoveInsertCommand> (
                *bridge.getSessionTree(), *bridge.getSession(), *bridge.getUndoManager(), busMixer(), isPre, from, to)))
        {
            refreshInsertChains();
            bridge.markSessionModified();
        }
    };
    insertChain->onSlotMenu = [this] (bool isPre, int slot, const juce::MouseEvent& e)
    { showBusSlotMenu (isPre, slot, e); };

    // The header's chain bypass reaches the live tree (no undo step), so it
    // survives rebuilds and saves.
    insertChain->onChainBypassChanged = [this] (bool isPre, bool bypassed)
    {
        auto& bridge = getBridge();

        if (bridge.getSessionTree() == nullptr)
            return;

        // The chain node is looked up at the time of the click instead of being kept, so the write
        // goes to the tree as it is now.
        if (auto node = ChainBypassWriter::findChainNode (bridge.getSessionTree()->getMainBusTree (busMixer()), isPre); node.isValid())
        {
            node.setProperty (IDs::chainBypassed, bypassed, nullptr);
            bridge.markSessionModified();
        }
    };
}

size_t MainBusStrip::busMixer() const
{
    return (size_t)juce::jmax (0, mixerIndex);
}

// Finds a slot of the model by position, or null when the mixer, the chain or the position does
// not exist. The negative test comes before the cast. handleBusSlotMenuResult() relies on the null
// past the last slot to end its search.
std::shared_ptr<Okari::PluginSlot> MainBusStrip::busSlot (bool isPre, int slotIndex) const
{
    auto mixer = getBridge().getMixerConfig (busMixer());
    auto chain = mixer == nullptr ? nullptr : (isPre ? mixer->mainBusPreChain : mixer->mainBusPostChain);

    if (chain == nullptr || slotIndex < 0 || (size_t)slotIndex >= chain->slots.size())
        return nullptr;

    return chain->slots[(size_t)slotIndex];
}

// Names an editor by chain and position: slot 2 gives "MixBusPre[2]" before the fader and
// "MixBusPost[2]" after it, so equal positions in the two chains do not clash.
juce::String MainBusStrip::busEditorKey (bool isPre, int slotIndex)
{
    return (isPre ? "MixBusPre[" : "MixBusPost[") + juce::String (slotIndex) + "]";
}

PluginSelectorWindow* MainBusStrip::showBusPluginSelector (bool isPre)
{
    juce::Component::SafePointer<MainBusStrip> self (this);
    auto* window = new PluginSelectorWindow ([self, isPre] (const juce::PluginDescription& description)
                                             {
                                                 if (self != nullptr)
                                                     self->addBusPlugin (isPre, description); });
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);
    window->toFront (true);
    return window;
}

// Returns false without a session or when the command fails, and the section is then left as it
// was.
bool MainBusStrip::addBusPlugin (bool isPre, const juce::PluginDescription& description)
{
    auto& bridge = getBridge();

    if (bridge.getSession() == nullptr)
        return false;

    bridge.getUndoManager()->beginNewTransaction ("Add Main-Bus Plugin");

    if (! bridge.getCommandDispatcher()->execute (std::make_unique<Okari::MainBusAddPluginCommand> (
            *bridge.getSessionTree(), *bridge.getSession(), *bridge.getUndoManager(), busMixer(), description, isPre)))
        return false;

    refreshInsertChains();
    return true;
}

// Opens the editor of the instance running in the engine's chain, not of the model's slot. A slot
// the engine has no instance for returns null, and no window opens.
PluginEditorWindow* MainBusStrip::openBusEditor (bool isPre, int slotIndex)
{
    auto& audioEngine = getBridge().getAudioEngine();
    auto* processor = isPre ? audioEngine.getMainBusPreChain (busMixer()) : audioEngine.getMainBusPostChain (busMixer());
    auto* state = processor != nullptr && slotIndex >= 0 ? processor->getSlot ((size_t)slotIndex) : nullptr;

    if (state == nullptr || state->instance == nullptr)
        return nullptr;

    return PluginEditorWindow::showForPlugin (PluginEditorWindow::getOpenWindows(), state->instance.get(),
                                              state->instance->getName(), busEditorKey (isPre, slotIndex), state->editWatch);
}

// Takes the wanted state rather than toggling, so callers invert it themselves. The position is
// turned into the slot's id, which is what the command takes. Slot and session are checked first,
// so a failed lookup begins no transaction.
bool MainBusStrip::setBusSlotBypass (bool isPre, int slotIndex, bool bypassed)
{
    auto& bridge = getBridge();
    auto slot = busSlot (isPre, slotIndex);

    if (slot == nullptr || bridge.getSession() == nullptr)
        return false;

    bridge.getUndoManager()->beginNewTransaction ("Toggle Main-Bus Plugin Bypass");

    if (! bridge.getCommandDispatcher()->execute (std::make_unique<Okari::MainBusSetPluginBypassCommand> (
            *bridge.getSessionTree(), *bridge.getSession(), *bridge.getUndoManager(), busMixer(), juce::String (slot->slotId), isPre, bypassed)))
        return false;

    refreshInsertChains();
    bridge.markSessionModified();
    return true;
}

void MainBusStrip::showBusSlotMenu (bool isPre, int slotIndex, const juce::MouseEvent& e)
{
    auto slot = busSlot (isPre, slotIndex);

    if (slot == nullptr)
        return;

    auto& audioEngine = getBridge().getAudioEngine();
    auto* processor = isPre ? audioEngine.getMainBusPreChain (busMixer()) : audioEngine.getMainBusPostChain (busMixer());
    auto* state = processor != nullptr ? processor->getSlot ((size_t)slotIndex) : nullptr;
    const auto at = e.getScreenPosition();
    juce::Component::SafePointer<MainBusStrip> self (this);
    // Copied into the callback, since the slot may be gone by the time an item is chosen.
    const juce::String slotId (slot->slotId);

    // The menu is built from two facts: whether the engine has an instance for the slot, and
    // whether the slot is bypassed now.
    ChannelInsertWiring::buildSlotMenu (state != nullptr && state->instance != nullptr, slot->isBypassed())
        .showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }),
                        [self, isPre, slotId] (int result)
                        {
                            if (self != nullptr)
                                self->handleBusSlotMenuResult (isPre, slotId, result);
                        });
}

void MainBusStrip::handleBusSlotMenuResult (bool isPre, const juce::String& slotId, int itemId)
{
    // The slot is found again by id: a rebuild may have moved or removed it.
    int index = -1;

    // Walks the chain until busSlot() returns null. With ids a, b, c and a wanted id of c, index
    // ends at 2; if the id is no longer there it stays -1.
    for (int i = 0; busSlot (isPre, i) != nullptr; ++i)
        if (juce::String (busSlot (isPre, i)->slotId) == slotId)
            index = i;

    // A menu closed without a choice reports 0.
    if (index < 0 || itemId == 0)
        return;

    auto& bridge = getBridge();

    if (itemId == ChannelInsertWiring::openEditorItem)
        openBusEditor (isPre, index);
    else if (itemId == ChannelInsertWiring::bypassItem)
        setBusSlotBypass (isPre, index, ! busSlot (isPre, index)->isBypassed());
    else if (itemId == ChannelInsertWiring::removeItem && bridge.getSession() != nullptr)
    {
        // The removal is passed the id, while the editor and bypass branches use the position just
        // found.
        bridge.getUndoManager()->beginNewTransaction ("Remove Main-Bus Plugin");

        if (bridge.getCommandDispatcher()->execute (std::make_unique<Okari::MainBusRemovePluginCommand> (
                *bridge.getSessionTree(), *bridge.getSession(), *bridge.getUndoManager(), busMixer(), slotId, isPre)))
        {
            refreshInsertChains();
            bridge.markSessionModified();
        }
    }
}

// Brings the insert section up to date after an edit. The mixer is fetched again rather than
// reused, and set before the refresh. The layout runs last because it reads the section's
// preferred height.
void MainBusStrip::refreshInsertChains()
{
    if (insertChain == nullptr)
        return;

    if (auto mixer =
            getBridge().getMixerConfig ((size_t)juce::jmax (0, mixerIndex)))
        insertChain->setMixer (mixer);

    insertChain->refresh();
    resized();
}

void MainBusStrip::setInsertMinHeights (int pre, int post)
{
    if (insertChain == nullptr)
        return;

    insertChain->setMinHeights (pre, post);
    // Laid out again, since the new minimum may change how the height is shared with the spacer.
    resized();
}

void MainBusStrip::showBusMenu (const juce::MouseEvent& e)
{
    const auto at = e.getScreenPosition();
    juce::Component::SafePointer<MainBusStrip> self (this);

    // A strip deleted by a rebuild before the result drops it.
    buildBusMenu (getBridge().hasBusClipboard())
        .showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }),
                        [self] (int result)
                        {
                            if (self != nullptr)
                                self->handleBusMenuResult (result);
                        });
}

// Kept apart from showing the menu, so its content depends only on the argument. Paste is greyed
// out, not hidden, while nothing has been copied.
juce::PopupMenu MainBusStrip::buildBusMenu (bool hasCopiedSettings)
{
    juce::PopupMenu menu;
    menu.addItem (renameBusItem, "Rename Bus...");
    menu.addSeparator();
    menu.addItem (copyBusItem, "Copy Bus Settings");
    menu.addItem (pasteBusItem, "Paste Bus Settings", hasCopiedSettings);
    menu.addSeparator();
    menu.addItem (resetBusItem, "Reset to Default");
    return menu;
}

void MainBusStrip::handleBusMenuResult (int itemId)
{
    auto& bridge = getBridge();
    const auto mixer = (size_t)juce::jmax (0, mixerIndex);

    switch (itemId)
    {
        case renameBusItem:
            showNameEditor();
            break;
        case copyBusItem:
            bridge.copyMixBusSettings (mixer);
            break;
        case pasteBusItem:
            bridge.pasteMixBusSettings (mixer);
            break;
        case resetBusItem:
            // One transaction is begun for both writes, so that gain and mute can be undone
            // together.
            if (auto* dispatcher = bridge.getCommandDispatcher())
                dispatcher->beginNewTransaction();

            if (isBusValid())
            {
                busHandle->setGain (0.0f);
                busHandle->setMute (false);
            }
            break;
        default:
            break;
    }
}

//==============================================================================
void MainBusStrip::showNameEditor()
{
    nameLabel.showEditor();
}

void MainBusStrip::showValueEditor()
{
    gainValueLabel.showEditor();
}

// Reads gain and mute through the handle and the name from the mixer tree. An invalid source
// leaves its control as it is.
void MainBusStrip::refreshFromModel()
{
    if (isBusValid())
    {
        fader.setValueDb (busHandle->getGainDb());
        muteButton.setMuted (busHandle->isMuted());
        repaint();
    }

    updateGainValueLabel();

    // Set without notification, otherwise onTextChange would write the name back and mark the
    // session modified.
    if (mixerTree.isValid())
        nameLabel.setText (mixerTree[IDs::name].toString(),
                           juce::dontSendNotification);

    bindMeterSources();
}

juce::String MainBusStrip::getStripName() const
{
    return mixerTree.isValid() ? mixerTree[IDs::name].toString() : juce::String();
}

void MainBusStrip::updateGainValueLabel()
{
    showFaderGain (gainValueLabel);
}

void MainBusStrip::bindMeterSources()
{
    if (mixerIndex < 0)
        return;

    auto* left = engine.getMainBusMeterLeft ((size_t)mixerIndex);
    auto* right = engine.getMainBusMeterRight ((size_t)mixerIndex);

    // The meter is switched only when both channels are there. With one missing it keeps the
    // sources it had.
    if (left != nullptr && right != nullptr)
        meter.setSources (left, right);
}

//==============================================================================
void MainBusStrip::valueTreePropertyChanged (juce::ValueTree& tree,
                                             const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in the nodes below its tree. Type and identity are
    // therefore both checked, so that another node's change does not reach this strip's controls.
    if (tree.hasType (IDs::Mixer))
    {
        if (tree != mixerTree)
            return;

        // Only paint() uses the colour, so a repaint is enough.
        if (property == IDs::mixerColour)
            repaint();
        else if (property == IDs::name)
            nameLabel.setText (tree[IDs::name].toString(), juce::dontSendNotification);

        return;
    }

    if (tree != busTree)
        return;

    if (property == IDs::mainBusGainDb)
    {
        // A removed property is reported here as well, and then reads as 0 dB.
        fader.setValueDb ((float)tree.getProperty (IDs::mainBusGainDb, 0.0f));
        updateGainValueLabel();
    }
    else if (property == IDs::mainBusMute && isBusValid())
    {
        // Read from the tree: the handle's cached value may not have heard yet.
        muteButton.setMuted ((bool)tree[IDs::mainBusMute]);
    }
}

//==============================================================================
void MainBusStrip::mouseMove (const juce::MouseEvent& e)
{
    // The position is converted to the strip's own coordinates, in which the split bar's bounds
    // are kept.
    updateSplitBarCursor (e.getEventRelativeTo (this));
}

void MainBusStrip::mouseDown (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);

    // The split bar comes first: a press that starts a drag does not also open the menu.
    if (beginSplitBarDrag (e))
        return;

    if (e.mods.isRightButtonDown())
        showBusMenu (e);
}

// Lays the strip out from top to bottom. The fader's height is settled first, the insert section
// then gets what it wants from the rest, and the spacer fills whatever remains, which keeps the
// controls from the split bar down at the bottom edge.
void MainBusStrip::resized()
{
    const auto& constants = LayoutConstants::getInstance();
    const auto& base = constants.stripBase;
    const auto& bus = constants.mainBusStrip;
    const auto w = juce::jmax (0, getWidth() - 4);
    auto y = 2;
    auto remaining = juce::jmax (0, getHeight() - 4);

    // Hands out height from the top and never more than is left. With 10 remaining, a request for
    // 24 returns 10 and the next one 0, so a short strip shrinks its last parts instead of running
    // past the bottom.
    auto take = [&y, &remaining] (int height)
    {
        const auto taken = juce::jlimit (0, remaining, height);
        y += taken;
        remaining -= taken;
        return taken;
    };

    // The top is saved in its own variable because take() moves y, and the arguments of a call may
    // be evaluated in any order.
    auto top = y;
    nameLabel.setBounds (2, top, w, take (base.nameHeight));
    take (6);
    take (constants.channelStrip.inputSelectorHeight + 6);

    // Adds up what is taken after the split bar apart from the fader, including the pan
    // placeholder above it. It has to match the take() calls further down, or the lowest parts
    // lose height or leave a gap.
    const auto belowFader =
        base.spacing + base.extraButtonSpacing + bus.valueLabelHeight + base.spacing + bus.panPlaceholderHeight + base.buttonHeight;
    const auto shownFaderHeight = fittedFaderHeight (remaining - base.splitBarHeight - belowFader);
    const auto bottomNeed = belowFader + shownFaderHeight;

    if (insertChain != nullptr)
    {
        const auto wanted = insertChain->getPreferredHeight();
        // With 500 remaining, a split bar of 6 and a bottom need of 300, the room is 194. A
        // section wanting 150 gets all of it, and the spacer then takes the last 44.
        const auto room = remaining - base.splitBarHeight - bottomNeed;

        // Too short: the section closes rather than stay over the fader area.
        top = y;

        if (room > 0)
            insertChain->setBounds (2, top - 4, w, take (juce::jmin (wanted, room)));
        else
            insertChain->setBounds (2, top, w, 0);
    }

    const auto left = remaining - base.splitBarHeight - bottomNeed;

    if (left > 0)
    {
        top = y;
        spacer.setBounds (2, top, w, take (left));
    }
    else
    {
        // Empty bounds also keep paint() from filling an old spacer area.
        spacer.setBounds (0, 0, 0, 0);
    }

    top = y;
    // Kept as a member because paint() draws the bar from it.
    splitBarBounds = { 2, top, w, take (base.splitBarHeight) };
    splitBar.setBounds (splitBarBounds);

    top = y;
    panPlaceholder.setBounds (2, top, w, take (bus.panPlaceholderHeight));
    take (base.spacing);

    top = y;
    // The meter and a gap of 2 come off the width. With w 76 and a meter width of 12, the fader is
    // 62 wide and the meter starts at x 66.
    const auto faderWidth = juce::jmin (w, w - base.meterWidth - 2);
    const auto fh = take (shownFaderHeight);
    fader.setBounds (2, top, faderWidth, fh);

    const auto gap = juce::jmin (w - faderWidth, 2);
    // The meter is shorter than the fader by the thumb padding at each end. The second inset is
    // limited to what the first one left: a height of 10 with a padding of 8 gives 8 and 2, so the
    // meter's height is 0 and not negative.
    const auto topInset = juce::jmin (fh, bus.faderThumbPadding);
    const auto bottomInset = juce::jmin (fh - topInset, bus.faderThumbPadding);
    meter.setBounds (2 + faderWidth + gap, top + topInset, w - faderWidth - gap,
                     fh - topInset - bottomInset);

    top = y;
    gainValueLabel.setBounds (2, top, w, take (bus.valueLabelHeight));
    take (base.extraButtonSpacing + base.spacing);

    top = y;
    muteArea = { 2, top, w, take (base.buttonHeight) };

    // Half the inner width of a channel strip, not of this strip, and centred in the mute area. A
    // channel strip width of 84 gives a button 40 wide.
    const auto buttonWidth =
        juce::jmax (1, (constants.channelStrip.stripWidth - 4) / 2);
    muteButton.setBounds (
        muteArea.getX() + muteArea.getWidth() / 2 - buttonWidth / 2,
        muteArea.getY() + muteArea.getHeight() / 2 - base.buttonHeight / 2,
        buttonWidth, base.buttonHeight);
}

void MainBusStrip::paint (juce::Graphics& g)
{
    const auto background =
        getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    g.fillAll (background.darker (0.15f));

    g.setColour (background.contrasting (0.3f));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    // The placeholders are filled here from the bounds that resized() gave them.
    g.setColour (juce::Colour (placeholderTint));
    g.fillRect (spacer.getBounds());

    paintSplitBar (g, splitBarBounds);

    g.setColour (juce::Colour (placeholderTint));
    g.fillRect (panPlaceholder.getBounds());

    if (mixerTree.isValid())
    {
        // The mixer's colour is a bar 3 pixels high along the bottom edge.
        if (auto colour = colourFromText (mixerTree[IDs::mixerColour].toString()))
        {
            g.setColour (*colour);
            g.fillRect (0, getHeight() - 3, getWidth(), 3);
        }
    }
}
