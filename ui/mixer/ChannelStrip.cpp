/*
 * Shows one mixer channel and writes the user's edits back to the model. Edits go out through the
 * channel handle, or as commands for the aux sends, and property changes come back through the
 * value tree listener, which updates the matching control. The constructor makes the controls
 * first, then the scroll section with inserts and sends, and then sets the size and loads the
 * values; refreshInsertsAndSends later brings the section up to date. Presses on the strip go to
 * the split bar first, then to the shared selection, and a longer left drag starts a drag and
 * drop.
 */
#include "ui/mixer/ChannelStrip.h"

#include "commands/CommandDispatcher.h"
#include "commands/SetAuxSendEnabledCommand.h"
#include "commands/SetAuxSendLevelCommand.h"
#include "commands/SetAuxSendTapPointCommand.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/SessionIdentifiers.h"
#include "persistence/PreferencesManager.h"
#include "ui/mixer/ChainBypassWriter.h"
#include "ui/mixer/ChannelInputRouting.h"
#include "ui/mixer/ChannelInsertWiring.h"
#include "ui/mixer/ChannelStripMenu.h"
#include "ui/common/LayoutConstants.h"

namespace
{
    namespace IDs = Okari::IDs;

    /** Takes heights off the top of what is left of a strip, never more than
     * remains. */
    struct Column
    {
        // Top of the next free row in strip coordinates; take moves it down by what it hands out.
        int y;
        int remaining;

        // With 10 pixels remaining, take (24) returns 10 and later calls return 0, so the rows at
        // the bottom of a short strip collapse and never get a negative height.
        int take (int height)
        {
            const auto taken = juce::jlimit (0, remaining, height);
            y += taken;
            remaining -= taken;
            return taken;
        }
    };
} // namespace

ChannelStrip::ChannelStrip (AudioEngine& audioEngine, Okari::UIBridge& bridge,
                            int mixer, size_t channel,
                            SharedScrollManager* sharedScrollManager)
    : StripBase (audioEngine, bridge, mixer)
    , handle (bridge.createChannelHandle ((size_t)mixer, channel))
    , channelIndex (channel)
    , scrollManager (sharedScrollManager)
    , gestures (bridge.getCommandDispatcher(), bridge.getUndoManager())
{
    // Without a valid handle the strip listens to no tree, and the destructor tests the tree again
    // before it removes the listener.
    if (handle != nullptr && handle->isValid())
    {
        if (auto* tree = bridge.getSessionTree())
            channelTree = tree->getChannelTree ((size_t)mixer, channel);

        channelTree.addListener (this);
    }

    createControls();
    buildScrollSection();
    // The controls and the scroll section exist by now, so the layout this size change causes
    // covers them all.
    setBounds (getX(), getY(),
               LayoutConstants::getInstance().channelStrip.stripWidth, 600);
    loadFromModel();

    selection().addListener (this);
}

ChannelStrip::~ChannelStrip()
{
    // The listeners go first, so that no selection or model change reaches a strip that is already
    // partly taken down.
    selection().removeListener (this);

    if (channelTree.isValid())
        channelTree.removeListener (this);

    if (auto* meterBridge = getBridge().getMeterBridge())
        meterBridge->removeListener (this);

    gainLabelKeyListener.reset();
    onSoloCtrlClick = nullptr;
    onMuteCtrlClick = nullptr;
    onPanShiftTab = nullptr;
    onPanTab = nullptr;
    onNameShiftTab = nullptr;
    onNameTab = nullptr;
    // The callbacks of the sends panel capture this strip and use its gesture helper, so the
    // section is deleted while the members they need still exist.
    scrollSection.reset();
    muteButton.reset();
}

Okari::SelectionManager& ChannelStrip::selection() const
{
    return getBridge().getSelectionManager();
}

Okari::UIBridge& ChannelStrip::getBridge() const
{
    return uiBridge;
}

//==============================================================================
void ChannelStrip::createControls()
{
    auto* dispatcher = getBridge().getCommandDispatcher();
    // Begins a new undo step, so the edit that follows is undone on its own and not together with
    // the one before it. Without a dispatcher the edit still goes ahead.
    auto beginTransaction = [dispatcher]
    {
        if (dispatcher != nullptr)
            dispatcher->beginNewTransaction();
    };

    // The hooks are looked up when they are needed, not copied here, so they can be set or cleared
    // after the strip has been built.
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

    // Names that come from the model are set with dontSendNotification, so they do not return here
    // as edits and open undo steps of their own.
    nameLabel.onTextChange = [this, beginTransaction]
    {
        beginTransaction();

        if (handle->isValid())
            handle->setName (nameLabel.getText());
    };

    addAndMakeVisible (inputSelector);

    // An aux strip shows no input choice. resized reads the selector's visibility to decide
    // whether the row holds it and the stereo mark.
    if (isAuxStrip())
        inputSelector.setVisible (false);
    else
        refreshInputSources();

    inputSelector.onSourceSelected = [this] (const InputSource& source)
    {
        applyInputSource (source);
    };

    for (auto* part : { &spacer, &splitBar })
    {
        addAndMakeVisible (*part);
        // Clicks fall through to the strip, whose mouseDown checks for a split bar drag and
        // otherwise handles the selection.
        part->setInterceptsMouseClicks (false, false);
    }

    addAndMakeVisible (panKnob);

    if (isAuxStrip())
        panKnob.setAuxStyle();

    // A wheel step reports a value without a start; the gesture helper keeps
    // a run of them in one undo step.
    panKnob.onDragStart = [this]
    { gestures.beginGesture (&panKnob); };
    panKnob.onDragEnd = [this]
    { gestures.endGesture (&panKnob); };
    // The knob's address is the key of its gesture, so the calls around the write have to name the
    // same control as the start and end callbacks do.
    panKnob.onPanChange = [this] (float pan)
    {
        gestures.beforeStep (&panKnob);

        if (handle->isValid())
            handle->setPan (pan);

        gestures.afterStep (&panKnob);
    };
    panKnob.onTab = [this]
    {
        if (onPanTab)
            onPanTab();
    };
    panKnob.onShiftTab = [this]
    {
        if (onPanShiftTab)
            onPanShiftTab();
    };

    // Validity is tested at each write and not once at setup, because the strip can outlast its
    // channel for a while.
    auto writeGain = [this] (float db)
    {
        if (handle->isValid())
            handle->setGain (db);
    };
    setupGainControls (gainValueLabel, gainLabelKeyListener, gestures, writeGain);

    // From here on a non-null muteButton marks the aux layout. loadFromModel,
    // valueTreePropertyChanged and resized branch on it to choose between the single button and
    // the mute and solo pair.
    if (isAuxStrip())
    {
        muteButton = std::make_unique<MuteButton>();
        addAndMakeVisible (*muteButton);
        muteButton->onClick = [this, beginTransaction]
        {
            beginTransaction();

            // This click reports no state, so the new one is the opposite of the model's. The mute
            // and solo pair below passes the wanted state itself.
            if (handle->isValid())
                handle->setMute (! handle->isMuted());
        };
        muteButton->onCtrlClick = [this]
        {
            if (onMuteCtrlClick)
                onMuteCtrlClick();
        };
    }
    else
    {
        addAndMakeVisible (muteSoloButtons);
        muteSoloButtons.onMuteChange = [this, beginTransaction] (bool muted)
        {
            beginTransaction();

            if (handle->isValid())
                handle->setMute (muted);
        };
        muteSoloButtons.onSoloChange = [this, beginTransaction] (bool soloed)
        {
            beginTransaction();

            if (handle->isValid())
                handle->setSolo (soloed);
        };
        muteSoloButtons.onMuteCtrlClick = [this]
        {
            if (onMuteCtrlClick)
                onMuteCtrlClick();
        };
        muteSoloButtons.onSoloCtrlClick = [this]
        {
            if (onSoloCtrlClick)
                onSoloCtrlClick();
        };
    }
}

// Builds the section from the session's records, both at construction and again when
// refreshInsertsAndSends finds that a chain came or went. If the channel cannot be found it
// returns with scrollSection unchanged, which is null the first time, so the other methods test
// for null before they use it.
void ChannelStrip::buildScrollSection()
{
    auto* session = getBridge().getSession();

    if (scrollManager == nullptr || session == nullptr || mixerIndex < 0 || (size_t)mixerIndex >= session->mixers.size())
        return;

    auto mixer = session->mixers[(size_t)mixerIndex];

    if (mixer == nullptr || channelIndex >= mixer->channels.size() || mixer->channels[channelIndex] == nullptr)
        return;

    auto channel = mixer->channels[channelIndex];
    // On a rebuild this deletes the old section with its chains and sends panel; pointers taken
    // from it earlier are dead after this line.
    scrollSection = std::make_unique<ChannelScrollableSection> (*scrollManager);

    std::unique_ptr<InsertChainComponent> pre, post;

    if (channel->preFaderInserts != nullptr)
        pre = std::make_unique<InsertChainComponent> (channel->preFaderInserts, 0);

    if (channel->postFaderInserts != nullptr)
        post = std::make_unique<InsertChainComponent> (channel->postFaderInserts, 1);

    // The header's bypass reaches the live tree, so it survives rebuilds and saves.
    if (pre != nullptr)
        pre->setOnChainBypassChanged (ChainBypassWriter::forChannel (getBridge(), (size_t)mixerIndex, channelIndex, true));

    if (post != nullptr)
        post->setOnChainBypassChanged (ChainBypassWriter::forChannel (getBridge(), (size_t)mixerIndex, channelIndex, false));

    // The wiring derives from enable_shared_from_this, which can hand out references to the object
    // only while a shared_ptr owns it, so it must not be held by value or by unique_ptr.
    insertWiring = std::make_shared<ChannelInsertWiring> (getBridge(), this, (size_t)mixerIndex, channelIndex);
    // This has to come before the chains are moved into the section, which leaves pre and post
    // null.
    insertWiring->install (pre.get(), post.get());
    scrollSection->setSections (std::move (pre), std::move (post));

    // An aux channel gets no sends panel, so getAuxSendsPanel returns null for its strip and
    // callers have to allow for that.
    if (channel->channelKind != Okari::ChannelConfig::Aux)
    {
        auto panel = std::make_unique<AuxSendsPanel> (channel, mixer);
        installSendCallbacks (*panel);
        panel->setVisible (true);
        scrollSection->setAuxSendsPanel (std::move (panel));
        scrollSection->updateContentSize();
    }

    addAndMakeVisible (*scrollSection);
}

// Looks the channel up again by its indices and updates what is there: the chains get the current
// records, the send knobs are rebuilt, and the content is measured before the strip is laid out.
// The section is replaced only when a chain has appeared or vanished.
void ChannelStrip::refreshInsertsAndSends()
{
    if (scrollSection != nullptr)
    {
        std::shared_ptr<Okari::MixerConfig> mixer;
        std::shared_ptr<Okari::ChannelConfig> channel;

        if (auto* session = getBridge().getSession(); session != nullptr && mixerIndex >= 0 && (size_t)mixerIndex < session->mixers.size())
        {
            mixer = session->mixers[(size_t)mixerIndex];

            // An index past the end leaves the channel null, which is the case of a channel
            // already removed from the session while its strip still exists.
            if (mixer != nullptr && channelIndex < mixer->channels.size())
                channel = mixer->channels[channelIndex];
        }

        auto* pre = scrollSection->getPreInserts();
        auto* post = scrollSection->getPostInserts();

        if (channel != nullptr)
        {
            // A chain that came or went needs components the section lacks.
            if ((pre != nullptr) != (channel->preFaderInserts != nullptr)
                || (post != nullptr) != (channel->postFaderInserts != nullptr))
            {
                // The minimum heights are stored in the section that is about to be deleted. They
                // are carried over so that this strip stays aligned with its neighbours until the
                // tab sets them again.
                const auto minPre = scrollSection->getMinPreHeight();
                const auto minPost = scrollSection->getMinPostHeight();
                buildScrollSection();
                scrollSection->setMinimumSectionHeights (minPre, minPost);
                resized();
                // pre and post still point into the old section, so nothing below may run after a
                // rebuild.
                return;
            }

            // The component holds a chain object of its own. If the session now has another one,
            // it must be handed over before refresh, or the old chain would be shown.
            if (pre != nullptr)
                pre->setChain (channel->preFaderInserts);

            if (post != nullptr)
                post->setChain (channel->postFaderInserts);
        }

        // Without a record (the channel is on its way out) the components keep
        // the records they share, which stay alive.
        if (pre != nullptr)
            pre->refresh();

        if (post != nullptr)
            post->refresh();

        if (auto* panel = scrollSection->getAuxSendsPanel())
        {
            if (channel != nullptr)
                panel->setRecords (channel, mixer);

            // The records come first because the knobs are made from them. resized is then called
            // directly, as new knobs need places even when the panel keeps its size.
            panel->rebuildKnobs();
            panel->resized();
            panel->repaint();
        }

        // The content height decides how much of the strip the section gets, so it is brought up
        // to date before the layout below.
        scrollSection->updateContentSize();
    }

    resized();
}

// Returns the height the chain itself asks for, without the minimum set from outside. A common
// minimum worked out from these values can therefore shrink again when the longest chain gets
// shorter.
int ChannelStrip::getPreChainHeight() const
{
    auto* chain = scrollSection != nullptr ? scrollSection->getPreInserts() : nullptr;
    return chain != nullptr ? chain->getPreferredHeight() : 0;
}

int ChannelStrip::getPostChainHeight() const
{
    auto* chain = scrollSection != nullptr ? scrollSection->getPostInserts() : nullptr;
    return chain != nullptr ? chain->getPreferredHeight() : 0;
}

void ChannelStrip::setMinimumSectionHeights (int preHeight, int postHeight)
{
    if (scrollSection == nullptr)
        return;

    // The section lays its content out only when a value changed.
    scrollSection->setMinimumSectionHeights (preHeight, postHeight);
    // A new minimum changes the content height, so the section's share of the strip and the spacer
    // below it have to be worked out again.
    resized();
}

AuxSendsPanel* ChannelStrip::getAuxSendsPanel() const
{
    return scrollSection != nullptr ? scrollSection->getAuxSendsPanel() : nullptr;
}

// Renames the first knob whose aux channel id matches. A strip without a sends panel, or an id it
// has no knob for, is left alone.
void ChannelStrip::setAuxSendName (const juce::String& auxChannelId, const juce::String& name)
{
    if (auto* panel = getAuxSendsPanel())
    {
        for (auto& entry : panel->getKnobs())
        {
            if (entry.auxChannelId == auxChannelId)
            {
                entry.knob->setAuxName (name);
                return;
            }
        }
    }
}

void ChannelStrip::installSendCallbacks (AuxSendsPanel& panel)
{
    // The panel lives inside this strip, so its callbacks may use it.
    auto execute = [this] (std::unique_ptr<Okari::UICommand> command)
    { return getBridge().getCommandDispatcher()->execute (std::move (command)); };
    // The panel is the gesture key for all its knobs: the send's id is ignored at start and end,
    // so the level steps below must use this key too.
    auto* control = &panel;

    panel.onSendGestureStart = [this, control] (const juce::String&)
    { gestures.beginGesture (control); };
    panel.onSendGestureEnd = [this, control] (const juce::String&)
    { gestures.endGesture (control); };

    panel.onSendLevelChanged = [this, control, execute] (const juce::String& auxId, float levelDb)
    {
        auto& bridge = getBridge();

        // The session is fetched on each call and not captured, so the callback works on the
        // current one and does nothing when there is none.
        if (bridge.getSession() == nullptr)
            return;

        gestures.beforeStep (control);
        execute (std::make_unique<Okari::SetAuxSendLevelCommand> (*bridge.getSessionTree(), *bridge.getSession(), *bridge.getUndoManager(),
                                                                  (size_t)mixerIndex, channelIndex, auxId, levelDb));
        gestures.afterStep (control);
    };

    // Each toggle is its own step, never joined to an earlier edit.
    panel.onSendTapPointToggled = [this, execute] (const juce::String& auxId)
    {
        auto& bridge = getBridge();

        if (bridge.getSession() == nullptr)
            return;

        bridge.getUndoManager()->beginNewTransaction();
        execute (std::make_unique<Okari::SetAuxSendTapPointCommand> (*bridge.getSessionTree(), *bridge.getSession(), *bridge.getUndoManager(),
                                                                     (size_t)mixerIndex, channelIndex, auxId));
    };

    panel.onSendEnabledToggled = [this, execute] (const juce::String& auxId)
    {
        auto& bridge = getBridge();

        if (bridge.getSession() == nullptr)
            return;

        bridge.getUndoManager()->beginNewTransaction();
        execute (std::make_unique<Okari::SetAuxSendEnabledCommand> (*bridge.getSessionTree(), *bridge.getSession(), *bridge.getUndoManager(),
                                                                    (size_t)mixerIndex, channelIndex, auxId));
    };
}

// Copies the channel's values into the controls. It runs at construction and on each
// refreshFromModel, and with an invalid handle the controls keep what they show.
void ChannelStrip::loadFromModel()
{
    if (! handle->isValid())
        return;

    nameLabel.setText (handle->getName(), juce::dontSendNotification);
    updateNameColour();
    fader.setValueDb (handle->getGainDb());
    updateGainValueLabel();
    panKnob.setPan (handle->getPan());

    if (muteButton != nullptr)
    {
        muteButton->setMuted (handle->isMuted());
    }
    else
    {
        muteSoloButtons.setMuted (handle->isMuted());
        muteSoloButtons.setSoloed (handle->isSoloed());
    }

    showInputSource (handle->getInputSourceId());
    bindMeterSources();
}

//==============================================================================
void ChannelStrip::showNameEditor()
{
    nameLabel.showEditor();
}

void ChannelStrip::showValueEditor()
{
    gainValueLabel.showEditor();
}

void ChannelStrip::refreshFromModel()
{
    loadFromModel();
}

juce::String ChannelStrip::getStripName() const
{
    return handle->isValid() ? handle->getName() : juce::String();
}

// An invalid handle answers false, even for a strip that was built as an aux strip. Code that must
// match the controls actually made tests muteButton for that reason.
bool ChannelStrip::isAuxStrip() const
{
    return handle != nullptr && handle->isValid() && handle->isAux();
}

//==============================================================================
void ChannelStrip::updateGainValueLabel()
{
    showFaderGain (gainValueLabel);
}

// Turns the stored hex text into a readable label colour. The digits are read as ARGB, so ff204080
// is opaque; its brightness is its largest part, 80 hex or about 0.5, and is raised to 0.75. Empty
// text or any other character gives the default colour.
juce::Colour ChannelStrip::nameColourFor (const juce::String& channelColour)
{
    const auto text = channelColour.trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return juce::Colour (defaultNameColour);

    const auto colour = juce::Colour ((juce::uint32)text.getHexValue64());
    return colour.getBrightness() < 0.75f ? colour.withBrightness (0.75f) : colour;
}

// The tree is read, not the handle: the handle's cached values follow the
// tree through a listener of their own, which may be told after this strip.
void ChannelStrip::updateNameColour()
{
    nameLabel.setColour (juce::Label::textColourId,
                         nameColourFor (channelTree[IDs::channelColour].toString()));
    nameLabel.repaint();
}

// Returns the stored colour as it is, without the brightness floor of the name label. hasColour
// tells paint whether the colour belongs to the channel or is only the default for the selection
// frame.
juce::Colour ChannelStrip::getChannelColour (bool& hasColour) const
{
    const auto text = channelTree[IDs::channelColour].toString().trim();
    hasColour = text.isNotEmpty() && text.containsOnly ("0123456789abcdefABCDEF");
    return hasColour ? juce::Colour ((juce::uint32)text.getHexValue64())
                     : juce::Colour (defaultSelectionColour);
}

//==============================================================================
void ChannelStrip::valueTreePropertyChanged (juce::ValueTree& tree,
                                             const juce::Identifier& property)
{
    // A tree listener also hears changes in the children of its tree. Without this test, a
    // property of the same name in a child would be shown as the channel's own.
    if (tree != channelTree || ! handle->isValid())
        return;

    if (property == IDs::gainDb)
    {
        fader.setValueDb ((float)tree[property]);
        updateGainValueLabel();
    }
    else if (property == IDs::pan)
    {
        panKnob.setPan ((float)tree[property]);
    }
    else if (property == IDs::mute)
    {
        if (muteButton != nullptr)
            muteButton->setMuted ((bool)tree[property]);
        else
            muteSoloButtons.setMuted ((bool)tree[property]);
    }
    else if (property == IDs::solo)
    {
        // An aux strip has no solo control, so the change is ignored there.
        if (muteButton == nullptr)
            muteSoloButtons.setSoloed ((bool)tree[property]);
    }
    else if (property == IDs::name)
    {
        nameLabel.setText (tree[property].toString(), juce::dontSendNotification);
    }
    else if (property == IDs::inputSourceId)
    {
        showInputSource (tree[property].toString());
    }
    else if (property == IDs::channelColour)
    {
        updateNameColour();
        // updateNameColour repaints only the label; the coloured bar at the bottom and the
        // selection frame are drawn by the strip itself.
        repaint();
    }
}

void ChannelStrip::selectionChanged (size_t changedMixerIndex)
{
    // The notice names only the mixer, not the channels that were added or dropped, so each strip
    // of that mixer repaints.
    if (mixerIndex >= 0 && changedMixerIndex == (size_t)mixerIndex)
        repaint();
}

//==============================================================================
void ChannelStrip::bindMeterSources()
{
    if (mixerIndex < 0)
        return;

    auto* left =
        engine.getChannelOutputMeterLeft ((size_t)mixerIndex, channelIndex);
    auto* right =
        engine.getChannelOutputMeterRight ((size_t)mixerIndex, channelIndex);

    // Without a left meter the sources stay as they were, which is why rebindMeters resets the
    // meter before it comes here.
    if (left == nullptr)
        return;

    // A channel with no right meter is shown from the left one alone.
    if (right != nullptr)
        meter.setSources (left, right);
    else
        meter.setSource (left);
}

void ChannelStrip::rebindMeters()
{
    meter.reset();
    bindMeterSources();
    refreshInputSources();
}

//==============================================================================
void ChannelStrip::refreshInputSources()
{
    juce::String ownBusId;

    // A negative mixerIndex is treated as mixer 0 here and in the calls further down, because -1
    // cast to size_t would become a huge index.
    if (auto* tree = getBridge().getSessionTree())
        ownBusId =
            tree->getMixerTree ((size_t)juce::jmax (0, mixerIndex))[IDs::uniqueId]
                .toString();

    // The offered list depends on whether the channel is stereo, and an invalid handle counts as
    // not stereo.
    inputSelector.setAvailableSources (ChannelInputRouting::buildOfferedSources (
        ChannelInputRouting::getAvailableSources (getBridge()), ownBusId,
        handle->isValid() && handle->isStereo()));
}

void ChannelStrip::showInputSource (const juce::String& sourceId)
{
    // This works on the list the selector already holds, so for a strip with an input
    // refreshInputSources has to run first. The constructor keeps that order: createControls fills
    // the list before loadFromModel shows the source.
    const auto shown = ChannelInputRouting::findShownSource (
        sourceId, inputSelector.getAvailableSources(),
        ChannelInputRouting::getAvailableSources (getBridge()),
        handle->isValid() && handle->isStereo());

    // Only the id is compared, so a repeated report of the same source causes no repaint.
    if (shown.sourceId != inputSelector.getCurrentSource().sourceId)
    {
        inputSelector.setCurrentSource (shown);
        inputSelector.repaint();
    }
}

void ChannelStrip::applyInputSource (const InputSource& source)
{
    ChannelInputRouting::applyInputSource (
        getBridge(), (size_t)juce::jmax (0, mixerIndex), channelIndex, source);

    // A refused choice leaves the channel as it was; the selector says so too.
    showInputSource (handle->getInputSourceId());
}

void ChannelStrip::clearRouting()
{
    ChannelInputRouting::clearRouting (
        getBridge(), (size_t)juce::jmax (0, mixerIndex), channelIndex);
    // The selector is set directly and not through showInputSource, so it shows this text whatever
    // sources are on offer.
    inputSelector.setCurrentSource ({ 0, {}, "No Input" });
}

void ChannelStrip::showContextMenu()
{
    auto& bridge = getBridge();
    const auto mixer = (size_t)juce::jmax (0, mixerIndex);
    // The contents are read once and used both to build the menu and to handle its result, so an
    // item number means the entry the user saw even if the model changes while the menu is open.
    auto contents = ChannelStripMenu::readContents (bridge, mixer, channelIndex,
                                                    PreferencesManager::getInstance().getColourPalette());
    // The menu is shown asynchronously and this method returns at once; the callback's copy of the
    // shared_ptr keeps the handler alive until a result arrives.
    auto menu = std::make_shared<ChannelStripMenu> (bridge, this, mixer, channelIndex, contents);
    const auto at = juce::Desktop::getMousePosition();

    // The result finds the channel again by id: a rebuild may delete this strip first.
    ChannelStripMenu::build (contents).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }),
                                                      [menu] (int result)
                                                      { menu->handleMenuResult (result); });
}

//==============================================================================
int ChannelStrip::getHeightNeeded (int faderHeight)
{
    // The stack of resized: margins, name and gaps, input row, split bar, pan,
    // fader, value label and buttons.
    const auto& constants = LayoutConstants::getInstance();
    const auto& base = constants.stripBase;
    const auto& strip = constants.channelStrip;
    // The 4 is the margin of 2 at the top and the bottom, and the two 6s are the gaps below the
    // name and below the input row. A row added to resized must be added here too. The scroll
    // section and the spacer are not counted, as they only take what is left over.
    return 4 + base.nameHeight + 6 + strip.inputSelectorHeight + base.spacing + 6 + base.splitBarHeight
         + strip.panValueLabelHeight + strip.panKnobSize + base.spacing + faderHeight + strip.valueLabelHeight
         + base.spacing + base.extraButtonSpacing + base.buttonHeight;
}

// Hands out the height from top to bottom. The rows from the split bar down are added up before
// the scroll section gets its share, so inserts and sends use only what those rows leave over and
// scroll for the rest.
void ChannelStrip::resized()
{
    const auto& constants = LayoutConstants::getInstance();
    const auto& base = constants.stripBase;
    const auto& strip = constants.channelStrip;
    const auto w = getWidth();
    const auto h = getHeight();
    const auto innerWidth = juce::jmax (0, w - 4);
    Column column{ 2, juce::jmax (0, h - 4) };

    // top is read in a statement of its own because take moves column.y, and C++ does not fix the
    // order in which the arguments of a call are evaluated.
    auto top = column.y;
    nameLabel.setBounds (2, top, innerWidth, column.take (base.nameHeight));
    column.take (6);

    if (inputSelector.isVisible())
    {
        top = column.y;
        const auto rowHeight = column.take (strip.inputSelectorHeight);
        // Up to 11 pixels at the right end are kept for the stereo mark. With an inner width of 76
        // the selector gets 65, and the mark starts at x 67.
        const auto markWidth = juce::jmin (11, innerWidth);
        stereoIndicatorBounds = { 2 + innerWidth - markWidth, top, markWidth,
                                  rowHeight };
        inputSelector.setBounds (2, top, innerWidth - markWidth, rowHeight);
        column.take (base.spacing);
    }
    else
    {
        // Empty bounds make paint leave out the stereo mark. The row still takes its height,
        // although nothing is shown in it.
        stereoIndicatorBounds = {};
        column.take (strip.inputSelectorHeight);
    }

    column.take (6);

    const auto belowFader = base.buttonHeight + base.extraButtonSpacing + 2 * base.spacing + strip.valueLabelHeight + strip.panValueLabelHeight + strip.panKnobSize;
    // The fader's height is settled as if the scroll section were closed, so a long insert chain
    // cannot squeeze it.
    const auto shownFaderHeight = fittedFaderHeight (column.remaining - base.splitBarHeight - belowFader);
    const auto bottomNeed = belowFader + shownFaderHeight;

    if (scrollSection != nullptr)
    {
        const auto contentHeight = scrollSection->getContentHeight();
        // With 500 remaining, a split bar of 6 and a bottom need of 350, 144 are available:
        // content of 200 gets 144 and scrolls, while content of 100 gets all it wants.
        const auto available = column.remaining - base.splitBarHeight - bottomNeed;

        // Too short: the section closes rather than stay over the pan knob.
        top = column.y;

        if (contentHeight > 0 && available > 0)
            scrollSection->setBounds (2, top, innerWidth, column.take (juce::jmin (available, contentHeight)));
        else
            scrollSection->setBounds (2, top, innerWidth, 0);
    }

    // Measured again after the section took its part: in the example with content of 100, 44 are
    // left. The spacer takes them, which keeps the split bar and everything below it at the bottom
    // of the strip.
    const auto left = column.remaining - base.splitBarHeight - bottomNeed;

    if (left >= 1)
    {
        top = column.y;
        spacer.setBounds (2, top, innerWidth, column.take (left));
    }
    else
    {
        // paint tints the spacer's bounds, so bounds left from an earlier layout would colour an
        // area that now belongs to other controls.
        spacer.setBounds ({});
    }

    top = column.y;
    splitBarBounds = { 2, top, innerWidth, column.take (base.splitBarHeight) };
    splitBar.setBounds (splitBarBounds);

    const auto panHeight = strip.panValueLabelHeight + strip.panKnobSize;
    top = column.y;
    const auto panArea = column.take (panHeight);
    // The knob keeps its full size even if the column gave less: with 40 of 60 pixels it moves up
    // by 10 and stays centred on its area.
    panKnob.setBounds ((innerWidth - strip.panKnobSize) / 2 + 2,
                       top + (panArea - panHeight) / 2, strip.panKnobSize,
                       panHeight);
    column.take (base.spacing);

    // With an inner width of 76 and a meter width of 12, the fader gets 62 and the meter starts at
    // x 66, after a gap of 2.
    const auto faderWidth =
        juce::jmin (innerWidth, innerWidth - base.meterWidth - 2);
    top = column.y;
    const auto f = column.take (shownFaderHeight);
    fader.setBounds (2, top, faderWidth, f);

    const auto gap = juce::jmin (innerWidth - faderWidth, 2);
    const auto inset = juce::jmin (f, strip.faderThumbPadding);
    // The meter is shorter than the fader by the thumb padding at each end. Both insets are
    // limited by what is left: a fader of 10 with a padding of 8 loses 8 and then 2, so the height
    // ends at 0 and not below.
    meter.setBounds (faderWidth + gap + 2, top + inset,
                     innerWidth - faderWidth - gap,
                     f - inset - juce::jmin (f - inset, strip.faderThumbPadding));

    top = column.y;
    gainValueLabel.setBounds (2, top, innerWidth,
                              column.take (strip.valueLabelHeight));
    column.take (base.spacing + base.extraButtonSpacing);

    top = column.y;
    const auto rowHeight = column.take (base.buttonHeight);

    if (muteButton != nullptr)
    {
        // The width comes from the standard strip width and not from the current one: a stripWidth
        // of 80 gives a button of 38, centred in the strip.
        const auto buttonWidth = juce::jmax (1, (strip.stripWidth - 4) / 2);
        muteButton->setBounds (innerWidth / 2 - buttonWidth / 2 + 2,
                               top + rowHeight / 2 - base.buttonHeight / 2,
                               buttonWidth, base.buttonHeight);
    }
    else
    {
        muteSoloButtons.setBounds (2, top, innerWidth, rowHeight);
    }
}

void ChannelStrip::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto background =
        getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    g.fillAll (background.darker (0.1f));

    bool hasColour = false;
    const auto colour = getChannelColour (hasColour);

    if (selection().isSelected ((size_t)juce::jmax (0, mixerIndex), channelIndex,
                                isAuxStrip()))
    {
        g.setColour (colour);
        g.drawRect (getLocalBounds(), 2);
        g.setColour (colour.withAlpha ((juce::uint8)0x1A));
        // The tint starts inside the 2 pixel frame, so the frame keeps its full colour.
        g.fillRect (2, 2, w - 4, h - 4);
    }
    else
    {
        g.setColour (background.contrasting (0.3f));
        g.drawRect (getLocalBounds(), 1);
    }

    if (hasColour)
    {
        g.setColour (colour);
        // Drawn after the frame, so the channel's colour covers the frame's bottom edge whether
        // the strip is selected or not.
        g.fillRect (0, h - 3, w, 3);
    }

    g.setColour (juce::Colour (spacerTint).withAlpha ((juce::uint8)0x1A));
    g.fillRect (spacer.getBounds());

    paintSplitBar (g, splitBarBounds);

    const auto& mark = stereoIndicatorBounds;

    if (mark.getWidth() > 0 && mark.getHeight() > 0 && handle->isValid())
    {
        // At least 4 pixels of the row stay free. A row of 24 gives the full mark height of 12,
        // starting 6 below the top of the row; a row under 5 gives 0 and nothing is seen.
        const auto markHeight =
            mark.getHeight() < 5 ? 0 : juce::jmin (mark.getHeight() - 4, 12);
        const auto markTop =
            mark.getY() + (mark.getHeight() - 4) / 2 - markHeight / 2 + 2;
        const auto centre = mark.getX() + (mark.getWidth() - 4) / 2;

        g.setColour (juce::Colour (stereoMarkColour));

        if (handle->isStereo())
        {
            // For a mark 11 wide, centre is 3 from its left edge. The two bars start at 2 and 6
            // and the single one at 4, so both forms have their middle at 5.
            g.fillRect (centre - 1, markTop, 2, markHeight);
            g.fillRect (centre + 3, markTop, 2, markHeight);
        }
        else
        {
            g.fillRect (centre + 1, markTop, 2, markHeight);
        }
    }
}

//==============================================================================
void ChannelStrip::mouseDown (const juce::MouseEvent& event)
{
    // The event can come from another component with coordinates of its own; the split bar test
    // and the drag distance need those of the strip.
    const auto e = event.getEventRelativeTo (this);

    if (beginSplitBarDrag (e))
        return;

    const auto mixer = (size_t)juce::jmax (0, mixerIndex);
    const auto aux = isAuxStrip();

    // Cleared before the menu branch, so the release after a menu press is not taken for a plain
    // click that narrows the group.
    leftPressed = false;

    if (e.mods.isPopupMenu())
    {
        // A menu press outside the selection selects this strip alone, while one on a selected
        // strip keeps the group as it is.
        if (! selection().isSelected (mixer, channelIndex, aux))
            selection().selectOnly (mixer, channelIndex, aux);

        showContextMenu();
        return;
    }

    if (! e.mods.isLeftButtonDown())
        return;

    mouseDownPosition = e.getPosition();
    leftPressed = true;
    dragStarted = false;

    // The selection reads the raw flags with its own constants, as it
    // compiles without the GUI module.
    static_assert (Okari::SelectionManager::shiftFlag == juce::ModifierKeys::shiftModifier
                   && Okari::SelectionManager::commandFlag == juce::ModifierKeys::ctrlModifier);

    // A press on a selected strip keeps the group, so it can be dragged.
    if (! selection().isSelected (mixer, channelIndex, aux))
        selection().handleClick (mixer, channelIndex, e.mods.getRawFlags(), aux);
}

void ChannelStrip::mouseUp (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);

    // The end of a split bar drag is no click on the strip, so the selection stays as it is.
    if (endSplitBarDrag())
        return;

    const auto mixer = (size_t)juce::jmax (0, mixerIndex);
    const auto aux = isAuxStrip();

    // A plain click on one strip of a group narrows the group to it.
    if (leftPressed && ! dragStarted && ! e.mods.isShiftDown() && ! e.mods.isCtrlDown() && selection().isSelected (mixer, channelIndex, aux))
        selection().selectOnly (mixer, channelIndex, aux);

    leftPressed = false;
    dragStarted = false;
}

void ChannelStrip::mouseDrag (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);

    if (draggingSplitBar)
    {
        StripBase::mouseDrag (e);
        return;
    }

    if (! e.mods.isLeftButtonDown() || dragStarted)
        return;

    // A move of less than 6 pixels from the press still counts as a click, so a slight tremble
    // does not start a drag.
    if ((int)e.getPosition().getDistanceFrom (mouseDownPosition) < 6)
        return;

    // Set before the container is looked for. Even if there is none, the search is not repeated
    // for this press, and mouseUp no longer treats it as a click.
    dragStarted = true;
    auto* container =
        juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr)
        return;

    container->startDragging (getDragDescription(), this,
                              juce::ScaledImage (createDragImage()), true, nullptr,
                              &e.source);
}

// Counts the aux channels in front of this one. With the kinds regular, aux, regular, aux, the
// strip at channelIndex 3 gets 1. A channel without a kind counts as regular, and an invalid tree
// has no parent or children and gives 0.
int ChannelStrip::getAuxIndex() const
{
    int auxIndex = 0;
    auto mixerTree = channelTree.getParent();

    for (int i = 0; i < mixerTree.getNumChildren() && (size_t)i < channelIndex;
         ++i)
    {
        auto child = mixerTree.getChild (i);

        if (child.hasType (IDs::Channel) && child.getProperty (IDs::channelKind, "regular").toString() == "aux")
            ++auxIndex;
    }

    return auxIndex;
}

// The text identifies the dragged strip for the drop target. The two numbers count differently: an
// aux strip gives its place among the aux channels, another strip its channelIndex among all
// channels.
juce::String ChannelStrip::getDragDescription() const
{
    return isAuxStrip() ? "aux_channel_" + juce::String (getAuxIndex())
                        : "channel_" + juce::String ((juce::int64)channelIndex);
}

// Returns 0 when this strip is not in the selection itself, so a strip dragged from outside a
// group does not carry the group's count.
size_t ChannelStrip::getSelectionCount() const
{
    const auto mixer = (size_t)juce::jmax (0, mixerIndex);
    const auto aux = isAuxStrip();
    const auto selected = selection().getSelection (mixer, aux);
    return selected.count (channelIndex) != 0 ? selected.size() : 0;
}

juce::Image ChannelStrip::createDragImage() const
{
    const auto w = juce::jmax (1, getWidth());
    // A tall strip is cut to 100 pixels, and both sides are at least 1 so that the image is valid
    // before the strip has a size.
    const auto h = juce::jmax (1, juce::jmin (getHeight(), 100));
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    auto& laf = getLookAndFeel();

    const auto fill =
        isAuxStrip() ? juce::Colour (auxDragColour)
                     : laf.findColour (juce::TextButton::buttonOnColourId);
    g.setColour (fill.withAlpha ((juce::uint8)0xCC));
    g.fillRoundedRectangle (image.getBounds().toFloat(), 4.0f);

    g.setColour (laf.findColour (juce::Label::textColourId));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (getStripName(), juce::Rectangle<int> (4, 4, w - 8, 24),
                juce::Justification::centredLeft, true);

    // A single strip shows just its name; a group of three adds the line "3 channels" below it.
    if (const auto count = getSelectionCount(); count > 1)
    {
        g.setFont (juce::Font (12.0f));
        g.drawText (juce::String ((juce::int64)count) + " channels",
                    juce::Rectangle<int> (4, 28, w - 8, 20),
                    juce::Justification::centredLeft, true);
    }

    return image;
}
