/*
 * Builds and lays out one mixer's page: regular strips and aux strips in two scrolling areas with
 * a draggable bar between them, and the main bus strip at the right edge. The strips mirror the
 * session tree: rebuildStrips throws them away and makes new ones from the channel nodes, then
 * wires tab navigation and runs resized, which ends by levelling the insert sections. A drop takes
 * the other direction: a container turns the mouse position into a slot, the drop handlers turn
 * the slot into a channel index, and moveDroppedStrips changes the tree and the selection. Tab
 * navigation holds raw pointers to the strips, so its entries must be cleared before strips are
 * destroyed.
 */
#include "ui/mixer/MixerTabContent.h"

#include "commands/CommandDispatcher.h"
#include "commands/UIBridge.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "ui/common/ColourArithmetic.h"
#include "ui/inserts/InsertChainComponent.h"
#include "ui/mixer/ChannelInputRouting.h"
#include "ui/common/LayoutConstants.h"

#include <algorithm>

namespace
{
    namespace IDs = Okari::IDs;

    // Neither prefix begins with the other, so the startsWith test in each container accepts its
    // own kind of strip and turns the other away: "aux_channel_2" does not start with "channel_".
    const juce::String channelPrefix{ "channel_" };
    const juce::String auxPrefix{ "aux_channel_" };

    // A channel without the kind property counts as regular.
    bool isAuxKind (const juce::ValueTree& channel)
    {
        return channel.getProperty (IDs::channelKind, "regular").toString() == "aux";
    }

    juce::Colour backgroundColour (const juce::Component& c)
    {
        return c.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }

    /** Where a drop slot lands among the mixer's channels: the channel index
        of the slot-th strip of that kind, or one past the last of them for
        the end slot (the end of the mixer when there are none). */
    size_t insertionPositionFor (const std::vector<size_t>& kindIndices, int slot, size_t numChannels)
    {
        // With kind indices 0, 2 and 5, slot 1 gives channel index 2, and the end slot 3 gives 6,
        // just past the last strip of the kind. This relies on the indices being in ascending
        // order.
        if (slot >= 0 && (size_t)slot < kindIndices.size())
            return kindIndices[(size_t)slot];

        return kindIndices.empty() ? numChannels : kindIndices.back() + 1;
    }
} // namespace

//==============================================================================
MixerTabContent::StripDropContainer::StripDropContainer (const juce::String& descriptionPrefix, juce::Colour markerColour,
                                                         bool leftMargin)
    : prefix (descriptionPrefix)
    , marker (markerColour)
    , hasLeftMargin (leftMargin)
{
}

bool MixerTabContent::StripDropContainer::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (prefix);
}

// Finds the gap nearest to x. With strips 80 wide, a spacing of 4 and the margin of 5, step is 84
// and c is 3: x = 100 lies 11 pixels into strip 1, less than half a step, so the slot is 1 and the
// marker sits at 87, the middle of the gap before that strip. At x = 140 the remainder is 51, so
// the slot becomes 2.
void MixerTabContent::StripDropContainer::updateDropPosition (int x)
{
    auto const s = LayoutConstants::getInstance().mixerTabContent.stripSpacing;
    auto const step = LayoutConstants::getInstance().channelStrip.stripWidth + s;
    // Must equal the margin that resized puts before the first regular strip, or the slots drift
    // away from the strips on screen.
    auto const m = hasLeftMargin ? std::max (s, 5) : 0;
    auto const c = m - s / 2;

    if (x - m < 0)
    {
        // Left of the first strip the division could give a negative slot, which itemDropped would
        // take as no drop at all.
        dropIndex = 0;
    }
    else
    {
        dropIndex = (x - m) / step;

        if ((x - m) % step >= step / 2)
            ++dropIndex;
    }

    // The slot after the last strip is the highest one; an empty container has only slot 0.
    dropIndex = std::min (dropIndex, stripCount);
    dropIndicatorX = c + step * dropIndex;
    repaint();
}

void MixerTabContent::StripDropContainer::itemDragMove (const SourceDetails& details)
{
    updateDropPosition (details.localPosition.x);
}

void MixerTabContent::StripDropContainer::clearDropPosition()
{
    // -1 stands for no drop in progress: itemDropped ignores such a slot and paintOverChildren
    // draws no marker.
    dropIndex = -1;
    dropIndicatorX = -1;
    repaint();
}

void MixerTabContent::StripDropContainer::itemDragExit (const SourceDetails&)
{
    clearDropPosition();
}

void MixerTabContent::StripDropContainer::itemDropped (const SourceDetails& details)
{
    // The slot is copied first because clearing resets it to -1. Clearing comes before the checks
    // so that the marker goes away even when the drop is refused.
    auto const slot = dropIndex;
    clearDropPosition();

    auto const description = details.description.toString();

    if (slot < 0 || ! onDrop || ! description.startsWith (prefix))
        return;

    auto const number = description.substring (prefix.length());

    // Only a plain decimal count names a strip; anything else is not ours.
    if (number.isEmpty() || ! number.containsOnly ("0123456789"))
        return;

    // "channel_12" arrives as 12. For regular strips the number is a channel index; for aux strips
    // handleAuxDrop reads it as a position among the aux strips.
    onDrop (slot, (size_t)number.getLargeIntValue());
}

void MixerTabContent::StripDropContainer::paintOverChildren (juce::Graphics& g)
{
    // Over the strips, which would otherwise hide all but a pixel of it.
    if (dropIndicatorX >= 0)
    {
        g.setColour (marker);
        // The marker is 4 pixels wide and centred on the gap, so a position of 87 covers 85 to 88.
        g.fillRect (dropIndicatorX - 2, 0, 4, getHeight());
    }
}

void MixerTabContent::StripDropContainer::mouseDown (const juce::MouseEvent& e)
{
    // Other buttons leave the selection alone.
    if (e.eventComponent == this && e.mods.isLeftButtonDown() && onBackgroundClick)
        onBackgroundClick();
}

// The left margin flag matches resized, which starts regular strips after a margin but aux strips
// without one.
MixerTabContent::ChannelContainer::ChannelContainer()
    : StripDropContainer (channelPrefix, juce::Colour (0xff1e90ff), true)
{
}

MixerTabContent::AuxChannelContainer::AuxChannelContainer()
    : StripDropContainer (auxPrefix, juce::Colour (0xffffa500), false)
{
}

//==============================================================================
MixerTabContent::VisibleResizerBar::VisibleResizerBar (juce::StretchableLayoutManager& layoutToUse)
    : juce::StretchableLayoutResizerBar (&layoutToUse, 1, true)
{
    // paint picks a different shade while the mouse is over the bar or dragging it, so the bar has
    // to repaint when that state changes.
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void MixerTabContent::VisibleResizerBar::paint (juce::Graphics& g)
{
    auto const w = getWidth();
    auto const h = getHeight();

    // The fixed greys sit a shade above the dark theme's background; on a light
    // background they would be a dark stripe, so there the bar takes shades of it.
    auto const background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    auto const light = Okari::isLightBackground (background);
    auto const hot = isMouseOverOrDragging();

    if (light)
        g.fillAll (background.darker (hot ? 0.25f : 0.1f));
    else
        g.fillAll (juce::Colour (hot ? 0xff606060 : 0xff404040));

    // The three grip marks spread with the height up to a limit: a bar 600 high has d = 20 and
    // marks at 280, 300 and 320, while one 60 high has d = 10 and marks at 20, 30 and 40.
    auto const d = std::min (h / 3, 40) / 2;
    g.setColour (light ? background.darker (0.6f) : juce::Colour (0xff808080));

    for (auto y : { h / 2 - d, h / 2, h / 2 + d })
        g.fillRect (w / 2 - 1, y, 3, 1);
}

//==============================================================================
MixerTabContent::MixerTabContent (AudioEngine& audioEngine, Okari::UIBridge& bridge, size_t mixer)
    : engine (audioEngine)
    , uiBridge (bridge)
    , mixerIndex (mixer)
    , faderHeight (LayoutConstants::getInstance().stripBase.defaultFaderHeight)
{
    for (auto* viewport : { &channelViewport, &auxViewport })
    {
        // Horizontal scrolling only; resized makes the containers no taller than the space above
        // the scroll bar.
        viewport->setScrollBarsShown (false, true);
        addAndMakeVisible (*viewport);
    }

    // The containers are members of this class, so the viewports must not delete them.
    channelViewport.setViewedComponent (&channelContainer, false);
    auxViewport.setViewedComponent (&auxContainer, false);

    auto clearSelection = [this]
    { uiBridge.getSelectionManager().clearSelection (mixerIndex); };
    channelContainer.onBackgroundClick = clearSelection;
    auxContainer.onBackgroundClick = clearSelection;
    channelContainer.onDrop = [this] (int slot, size_t dragged)
    { handleChannelDrop (slot, dragged); };
    auxContainer.onDrop = [this] (int slot, size_t dragged)
    { handleAuxDrop (slot, dragged); };

    resizerBar = std::make_unique<VisibleResizerBar> (layout);
    // Added hidden, because resized shows the bar only while there are aux strips.
    addChildComponent (*resizerBar);
    // Listening to the bar brings its drags to mouseDrag here, which is how a split moved by the
    // user is noticed.
    resizerBar->addMouseListener (this, false);

    // Read before rebuildStrips, because the layout it triggers decides by this flag whether a
    // split may be recomputed, and resets the flag when the mixer has no aux strips.
    auxSplitUserMoved = (bool)getMixerTree().getProperty (IDs::auxSplitUserMoved, false);

    mainBusStrip = std::make_unique<MainBusStrip> (engine, uiBridge, (int)mixerIndex);
    addAndMakeVisible (*mainBusStrip);
    mainBusStrip->onFaderHeightDrag = [this] (int h)
    { setFaderHeightForAll (h); };

    // Comes last: it runs resized, which uses the bar and reserves room for the bus strip only if
    // that exists.
    rebuildStrips();
}

MixerTabContent::~MixerTabContent()
{
    // The entries point at strips and knobs, so they go before the strips do. The viewports then
    // let go of their containers while both are still alive.
    tabNavigation.clearTabNavigation();
    channelStrips.clear();
    auxStrips.clear();

    if (resizerBar != nullptr)
        resizerBar->removeMouseListener (this);

    resizerBar.reset();
    channelViewport.setViewedComponent (nullptr, false);
    auxViewport.setViewedComponent (nullptr, false);
    mainBusStrip.reset();
}

// Gives an invalid tree when there is no session. Callers can still read a property with a default
// or loop over its children, which then yields nothing.
juce::ValueTree MixerTabContent::getMixerTree() const
{
    if (auto* tree = uiBridge.getSessionTree())
        return tree->getMixerTree (mixerIndex);

    return {};
}

// The indices come out ascending, as insertionPositionFor needs, and are positions among all the
// mixer's channels rather than among one kind.
std::vector<size_t> MixerTabContent::channelIndicesOfKind (bool aux) const
{
    std::vector<size_t> result;
    auto* tree = uiBridge.getSessionTree();

    if (tree == nullptr)
        return result;

    auto const count = tree->getNumChannels (mixerIndex);

    for (size_t i = 0; i < count; ++i)
        if (isAuxKind (tree->getChannelTree (mixerIndex, i)) == aux)
            result.push_back (i);

    return result;
}

ChannelStrip* MixerTabContent::findStripForChannel (size_t channelIndex) const
{
    for (auto* list : { &channelStrips, &auxStrips })
        for (auto& strip : *list)
            if (strip->getChannelIndex() == channelIndex)
                return strip.get();

    return nullptr;
}

//==============================================================================
void MixerTabContent::rebuildStrips()
{
    // Must precede the destruction of the strips below, whose addresses the navigation entries and
    // their callbacks hold.
    tabNavigation.clearTabNavigation();

    for (auto& strip : channelStrips)
        channelContainer.removeChildComponent (strip.get());

    channelStrips.clear();

    for (auto& strip : auxStrips)
        auxContainer.removeChildComponent (strip.get());

    auxStrips.clear();

    auto* tree = uiBridge.getSessionTree();
    auto const mixerNode = getMixerTree();
    auto const minFader = LayoutConstants::getInstance().stripBase.minFaderHeight;

    // Every strip offers the same sources: read them once for the page.
    ChannelInputRouting::SharedSourceList sources (uiBridge);

    // The channel nodes in one pass instead of a search per strip.
    std::vector<juce::ValueTree> channelNodes;

    // Children of other types are skipped, so the index given to each strip counts channel nodes
    // only, with regular and aux channels sharing one numbering.
    if (tree != nullptr)
        for (auto const& child : mixerNode)
            if (child.hasType (IDs::Channel))
                channelNodes.push_back (child);

    auto const count = channelNodes.size();

    for (size_t i = 0; i < count; ++i)
    {
        auto const aux = isAuxKind (channelNodes[i]);
        auto strip = std::make_unique<ChannelStrip> (engine, uiBridge, (int)mixerIndex, i, &scrollManager);

        // Dragging one strip's fader height resizes the faders of the whole page, keeping them
        // level.
        strip->onFaderHeightDrag = [this] (int h)
        { setFaderHeightForAll (h); };
        strip->onMuteCtrlClick = [this]
        { clearAllMutes(); };
        strip->onSoloCtrlClick = [this]
        { clearAllSolos(); };
        // A rebuilt strip takes over the page's current fader height, raised to the minimum if it
        // is below it.
        strip->setFaderHeight (std::max (minFader, faderHeight));
        strip->setVisible (true);

        if (aux)
        {
            auxContainer.addAndMakeVisible (*strip);
            auxStrips.push_back (std::move (strip));
        }
        else
        {
            channelContainer.addAndMakeVisible (*strip);
            channelStrips.push_back (std::move (strip));
        }
    }

    // These counts cap the drop slot in updateDropPosition, so they have to follow every change to
    // the strip lists.
    channelContainer.stripCount = (int)channelStrips.size();
    auxContainer.stripCount = (int)auxStrips.size();

    wireStripCallbacks();
    resized();
    repaint();
}

void MixerTabContent::wireStripCallbacks()
{
    // Starting from an empty list lets this run again, as it does after rebuildStrips has already
    // cleared it, without registering a strip twice.
    tabNavigation.clearTabNavigation();

    auto wireStrip = [this] (ChannelStrip& strip, unsigned index, bool scrolls)
    {
        std::function<void()> ensureVisible;

        if (scrolls)
        {
            // The callback outlives this call inside the navigation list, so it tracks the strip
            // and does nothing once the strip is gone.
            juce::Component::SafePointer<ChannelStrip> safeStrip (&strip);
            ensureVisible = [this, safeStrip]
            {
                if (safeStrip != nullptr)
                    TabNavigation::scrollStripIntoView (channelViewport, *safeStrip);
            };
        }

        // The editor callbacks use the plain pointer, which holds only because the entries are
        // cleared before the strips are deleted.
        auto* s = &strip;
        tabNavigation.addTabNavigationEntry (
            TabNavigation::nameList, index, s, [s]
            { s->showNameEditor(); },
            ensureVisible);
        tabNavigation.addTabNavigationEntry (
            TabNavigation::gainList, index, s, [s]
            { s->showValueEditor(); },
            ensureVisible);
        tabNavigation.addTabNavigationEntry (
            TabNavigation::panList, index, s, [s]
            { s->panKnob.valueLabel.showEditor(); },
            ensureVisible);

        strip.onNameTab = [this, index]
        { tabNavigation.focusNextTabEntry (TabNavigation::nameList, index); };
        strip.onNameShiftTab = [this, index]
        { tabNavigation.focusPreviousTabEntry (TabNavigation::nameList, index); };
        strip.onValueTab = [this, index]
        { tabNavigation.focusNextTabEntry (TabNavigation::gainList, index); };
        strip.onValueShiftTab = [this, index]
        { tabNavigation.focusPreviousTabEntry (TabNavigation::gainList, index); };
        strip.onPanTab = [this, index]
        { tabNavigation.focusNextTabEntry (TabNavigation::panList, index); };
        strip.onPanShiftTab = [this, index]
        { tabNavigation.focusPreviousTabEntry (TabNavigation::panList, index); };

        // The send knobs join the tab order for regular strips only; aux strips stop at name, gain
        // and pan.
        if (! scrolls || strip.scrollSection == nullptr)
            return;

        auto* panel = strip.scrollSection->getAuxSendsPanel();

        if (panel == nullptr)
            return;

        auto const& knobs = panel->getKnobs();

        for (unsigned j = 0; j < (unsigned)knobs.size(); ++j)
        {
            auto* knob = knobs[j].knob.get();

            if (knob == nullptr)
                continue;

            // Send entries are keyed by strip and then by knob position. A missing knob keeps its
            // number, so knobs at 0 and 2 register as 0 and 2, and their tab callbacks use the
            // same numbers to find their place.
            tabNavigation.insertTabNavigationEntrySorted (
                index, j, knob, [knob]
                { knob->showTextEntry(); },
                ensureVisible);
            knob->onTab = [this, index, j]
            { tabNavigation.focusNextSendEntry (index, j); };
            knob->onShiftTab = [this, index, j]
            { tabNavigation.focusPreviousSendEntry (index, j); };
        }
    };

    // One numbering runs across both lists, so tabbing passes from the last regular strip to the
    // first aux strip: three regular and two aux strips get 0 to 2 and 3 to 4.
    unsigned index = 0;

    for (auto& strip : channelStrips)
        wireStrip (*strip, index++, true);

    // Aux strips sit in their own area, which never needs scrolling to reach one.
    for (auto& strip : auxStrips)
        wireStrip (*strip, index++, false);
}

// Works in two passes: first it finds the tallest pre and post chain on the page, then it gives
// those heights to every strip as minimums. If the pre chains need 40, 90 and 60, all the sections
// reserve 90 and the controls below them line up.
void MixerTabContent::syncInsertSectionHeights()
{
    int pre = 0;
    int post = 0;

    for (auto* list : { &channelStrips, &auxStrips })
        for (auto& strip : *list)
            if (strip->scrollSection != nullptr)
            {
                post = std::max (post, strip->getPostChainHeight());
                pre = std::max (pre, strip->getPreChainHeight());
            }

    if (mainBusStrip != nullptr && mainBusStrip->insertChain != nullptr)
    {
        auto* chains = mainBusStrip->insertChain.get();
        // A chain that does not exist counts as height 0 and so leaves the maximum as it is.
        post = std::max (post, chains->getPostChain() != nullptr ? chains->getPostChain()->getPreferredHeight() : 0);
        pre = std::max (pre, chains->getPreChain() != nullptr ? chains->getPreChain()->getPreferredHeight() : 0);
    }

    for (auto* list : { &channelStrips, &auxStrips })
        for (auto& strip : *list)
            if (auto* section = strip->scrollSection.get())
            {
                // Each branch lays the strip out once. Even with unchanged minimums the strip's
                // own contents may need new positions.
                if (section->getMinPreHeight() != pre || section->getMinPostHeight() != post)
                    strip->setMinimumSectionHeights (pre, post); // lays the strip out
                else
                    strip->resized();
            }

    if (mainBusStrip != nullptr)
    {
        // Lays the bus strip out; an unchanged height is kept as it is.
        mainBusStrip->setInsertMinHeights (pre, post);
        mainBusStrip->resized();
    }
}

// Keeps the height as well as applying it, so that strips made by a later rebuildStrips start with
// it.
void MixerTabContent::setFaderHeightForAll (int h)
{
    faderHeight = h;

    for (auto* list : { &channelStrips, &auxStrips })
        for (auto& strip : *list)
            strip->setFaderHeight (h);

    if (mainBusStrip != nullptr)
        mainBusStrip->setFaderHeight (h);
}

void MixerTabContent::clearAll (bool mutes)
{
    auto* tree = uiBridge.getSessionTree();

    if (tree == nullptr)
        return;

    // One gesture, one undo step: never joined to the edit before it.
    if (auto* dispatcher = uiBridge.getCommandDispatcher())
        dispatcher->beginNewTransaction();

    auto const count = tree->getNumChannels (mixerIndex);

    // Goes through the tree rather than the strips, so regular and aux channels are both cleared.
    // A channel without a valid handle is skipped and the rest still follow.
    for (size_t i = 0; i < count; ++i)
    {
        auto handle = uiBridge.createChannelHandle (mixerIndex, i);

        if (handle == nullptr || ! handle->isValid())
            continue;

        if (mutes)
            handle->setMute (false);
        else
            handle->setSolo (false);
    }
}

void MixerTabContent::clearAllMutes()
{
    clearAll (true);
}

void MixerTabContent::clearAllSolos()
{
    clearAll (false);
}

//==============================================================================
void MixerTabContent::moveDroppedStrips (SessionTree& tree, const std::set<size_t>& selected, size_t dragged, size_t target, bool aux)
{
    // The target is a channel index counted before anything moves, so strips taken from in front
    // of it shift the final position down.
    auto& selection = uiBridge.getSelectionManager();

    if (auto* dispatcher = uiBridge.getCommandDispatcher())
        dispatcher->beginNewTransaction();

    bool changed = false;

    // A strip dragged out of a multiple selection takes the whole selection with it.
    if (selected.size() > 1 && selected.count (dragged) != 0)
    {
        // With channels 1 and 4 selected and target 3, one selected channel lies before the
        // target, so the block lands at 3 - 1 = 2 and the new selection is 2 and 3.
        auto const before = (size_t)std::count_if (selected.begin(), selected.end(), [target] (size_t i)
                                                   { return i < target; });
        changed = tree.moveChannels (mixerIndex, selected, target);

        // The old indices name other channels after the move. Only this kind is cleared; the block
        // is then selected again at its new place.
        selection.clearSelectionOfKind (mixerIndex, aux);

        for (size_t j = 0; j < selected.size(); ++j)
            selection.addToSelection (mixerIndex, target - before + j, aux);
    }
    else
    {
        // Taking the strip out first closes its gap: from 1 to target 4 it ends at 3, while from 4
        // to target 1 it ends at 1. Dropping it into the gap on either side of itself gives its
        // own index.
        auto const to = dragged < target ? target - 1 : target;
        changed = tree.moveChannel (mixerIndex, dragged, to);
        selection.selectOnly (mixerIndex, to, aux);
    }

    // A drop that moves nothing still updates the selection but does not mark the session as
    // modified.
    if (changed)
        uiBridge.markSessionModified();
}

void MixerTabContent::handleChannelDrop (int dropIndex, size_t draggedChannelIndex)
{
    auto* tree = uiBridge.getSessionTree();

    if (tree == nullptr || dropIndex < 0)
        return;

    auto const regular = channelIndicesOfKind (false);

    // The slot counts regular strips; aux channels may stand between them in the tree.
    auto const target = insertionPositionFor (regular, dropIndex, tree->getNumChannels (mixerIndex));
    moveDroppedStrips (*tree, uiBridge.getSelectionManager().getSelection (mixerIndex, false), draggedChannelIndex, target, false);
}

// Unlike a regular drop, the dragged number is a position among the aux strips: with aux channels
// at 2 and 5, a dragged 1 means channel 5. It must be translated before it can be compared with
// the selection or the target.
void MixerTabContent::handleAuxDrop (int dropIndex, size_t draggedAuxIndex)
{
    auto* tree = uiBridge.getSessionTree();

    if (tree == nullptr || dropIndex < 0)
        return;

    auto const auxIndices = channelIndicesOfKind (true);

    // A position with no aux strip behind it would read past the end of the list.
    if (draggedAuxIndex >= auxIndices.size())
        return;

    auto const target = insertionPositionFor (auxIndices, dropIndex, tree->getNumChannels (mixerIndex));

    // The strips select aux channels by their channel index, as they do regular ones.
    std::set<size_t> selected;

    // Indices that do not belong to an aux channel at this moment are dropped, so the move cannot
    // carry a regular channel along.
    for (auto i : uiBridge.getSelectionManager().getSelection (mixerIndex, true))
        if (std::find (auxIndices.begin(), auxIndices.end(), i) != auxIndices.end())
            selected.insert (i);

    moveDroppedStrips (*tree, selected, auxIndices[draggedAuxIndex], target, true);
}

//==============================================================================
void MixerTabContent::writeAuxSplitUserMoved (bool isMoved)
{
    // The member is set even without a mixer node, so the layout follows the change in any case.
    auxSplitUserMoved = isMoved;
    auto mixer = getMixerTree();

    // View state: kept in the live tree, never an undo step.
    if (mixer.isValid())
        mixer.setProperty (IDs::auxSplitUserMoved, isMoved, nullptr);
}

int MixerTabContent::getHeightForWholeStrips()
{
    // Uses the default fader height, not the current one, so dragging faders does not change the
    // result. The spacing above and below and a horizontal scroll bar are included, so whole
    // strips still fit when the bar appears.
    auto const& constants = LayoutConstants::getInstance();
    // Room for the insert section to show an empty pre and post chain, each
    // with its gap; longer chains and the sends scroll inside the section.
    auto const emptyChain = InsertChainComponent::headerHeight + constants.insertChain.slotHeight + 2 + 4;
    return ChannelStrip::getHeightNeeded (constants.stripBase.defaultFaderHeight) + 2 * emptyChain
         + 2 * constants.mixerTabContent.stripSpacing + juce::LookAndFeel::getDefaultLookAndFeel().getDefaultScrollbarWidth();
}

void MixerTabContent::resized()
{
    auto const& constants = LayoutConstants::getInstance();
    auto const s = constants.mixerTabContent.stripSpacing;
    auto const wc = constants.channelStrip.stripWidth;
    auto const wb = constants.mainBusStrip.stripWidth;
    auto const w = getWidth();
    auto const h = getHeight();
    auto const step = wc + s;

    auto available = w;
    auto busX = w;
    auto busWidth = 0;

    if (mainBusStrip != nullptr)
    {
        // In a tab too narrow for it the bus strip shrinks rather than going negative: with a
        // spacing of 4 and a strip width of 90, a width of 1000 puts it at 906 with its full 90,
        // while a width of 50 puts it at 0 with 46 and leaves nothing for the strip areas.
        auto const a = std::min (w, s + wb);
        busX = w - a;
        busWidth = std::max (a - std::min (a, s), 0);
        // The strip areas end where the separator before the bus strip begins,
        // so no strip slides under it or under the bus strip.
        available = std::max (busX - s - separatorWidth, 0);
    }

    auto const numAux = (int)auxStrips.size();
    auto const total = numAux * step;

    if (numAux == 0)
    {
        // Without aux strips there is no split to remember, so the next aux strip added starts
        // from the default one. The test avoids writing the property on every layout.
        if (auxSplitUserMoved)
            writeAuxSplitUserMoved (false);

        layoutInitialised = false;
        lastAuxCount = 0;
        lastWidth = 0;
        resizerBar->setVisible (false);
        auxViewport.setBounds (0, 0, 0, 0);
        auxContainer.setSize (0, 0);
        channelViewport.setBounds (0, 0, available, h);
    }
    else
    {
        auto const minChannel = wc + 2 * s;
        auto const half = available / 2;

        // A fresh split is made the first time, or when the number of aux strips changes and the
        // user has not moved the bar. A change of width, or of the count after a user's move,
        // adapts the current split instead. If nothing changed, as while the bar is dragged,
        // neither branch runs and the layout keeps the dragged position.
        if (! layoutInitialised || (numAux != lastAuxCount && ! auxSplitUserMoved))
        {
            // The aux area takes what its strips need, up to half the space: at 800 available and
            // 84 per strip, three strips get 252, but six would need 504 and get 400.
            auto const aux = std::min (half, total);
            layout.setItemLayout (0, minChannel, -1.0, available - aux - barWidth);
            layout.setItemLayout (1, barWidth, barWidth, barWidth);
            // The user can drag the aux area between one strip and the full width of its strips;
            // the -1.0 above lets the channel area grow to the whole width.
            layout.setItemLayout (2, step, total, aux);

            // A tab is built before it gets its bounds: a split made at no width
            // would shrink the aux area to one strip for good.
            layoutInitialised = available > 0;
        }
        else if (available != lastWidth || numAux != lastAuxCount)
        {
            auto current = auxViewport.getWidth();

            // An area with no width yet has nothing to preserve, so it gets the default share.
            if (current <= 0)
                current = std::min (half, total);

            // After aux strips are removed the area may be wider than those left, so it is cut to
            // their total.
            auto aux = std::min (total, current);
            auto channel = available - aux - barWidth;

            // The channel area keeps room for one strip and the aux area gives way: with 400
            // available, an aux width of 336, a bar of 6 and a minimum of 88, the channels would
            // get 58, so they get 88 and the aux area 306.
            if (channel < minChannel)
            {
                channel = minChannel;
                aux = available - minChannel - barWidth;
            }

            layout.setItemLayout (0, minChannel, -1.0, channel);
            layout.setItemLayout (1, barWidth, barWidth, barWidth);
            layout.setItemLayout (2, step, total, aux);
        }

        lastWidth = available;
        lastAuxCount = numAux;

        resizerBar->setVisible (true);
        // The order has to match the item numbers set above; the bar was built as item 1.
        juce::Component* parts[] = { &channelViewport, resizerBar.get(), &auxViewport };
        layout.layOutComponents (parts, 3, 0, 0, available, h, false, true);
    }

    auto const margin = std::max (5, s);
    auto const numRegular = (int)channelStrips.size();
    // Read after the split is laid out, since it needs the viewport's new width. The container
    // fills at least the viewport, so drops and background clicks also work to the right of the
    // last strip.
    auto const channelWidth = numRegular == 0 ? channelViewport.getWidth()
                                              : std::max (margin + numRegular * step, channelViewport.getWidth());

    // A horizontal scroll bar takes its own height below the strips: every
    // strip of the tab, the bus strip too, gives up that height so the rows
    // of controls stay level and nothing hides under the bar.
    auto const channelScrolls = channelWidth > channelViewport.getWidth();
    // Overflow in either area reserves the scroll bar's height in both, as the strips share one
    // height.
    auto const auxScrolls = numAux > 0 && total > auxViewport.getWidth();
    auto const stripAreaHeight = std::max (h - (channelScrolls || auxScrolls ? channelViewport.getScrollBarThickness() : 0), 0);

    if (mainBusStrip != nullptr)
        mainBusStrip->setBounds (busX, s, busWidth, std::max (stripAreaHeight - 2 * s, 0));

    if (numAux > 0)
    {
        auto const containerWidth = std::max (total, auxViewport.getWidth());
        auxContainer.setSize (containerWidth, stripAreaHeight);

        // Any spare width goes to the left, which keeps the aux strips against the right edge of
        // their area.
        for (int k = 0; k < numAux; ++k)
            auxStrips[(size_t)k]->setBounds ((containerWidth - total) + k * step, s, wc, std::max (stripAreaHeight - 2 * s, 0));
    }

    for (int k = 0; k < numRegular; ++k)
        channelStrips[(size_t)k]->setBounds (margin + k * step, s, wc, std::max (stripAreaHeight - 2 * s, 0));

    channelContainer.setSize (channelWidth, stripAreaHeight);

    // Runs after the bounds are set, so the shared section heights are applied to strips that
    // already have their final size.
    syncInsertSectionHeights();
}

void MixerTabContent::paint (juce::Graphics& g)
{
    auto const background = backgroundColour (*this);
    g.fillAll (background);

    if (mainBusStrip != nullptr)
    {
        auto const s = LayoutConstants::getInstance().mixerTabContent.stripSpacing;
        g.setColour (background.contrasting (0.2f));
        // This is the same position as the right end of the strip areas in resized; the two
        // calculations have to change together.
        g.fillRect (mainBusStrip->getX() - s - separatorWidth, 0, separatorWidth, getHeight());
    }
}

void MixerTabContent::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the resizer bar also arrive here through the mouse listener; the component test
    // keeps them from clearing the selection.
    if (e.eventComponent == this && e.mods.isLeftButtonDown())
        uiBridge.getSelectionManager().clearSelection (mixerIndex);
}

void MixerTabContent::mouseDrag (const juce::MouseEvent& e)
{
    // The first drag of the bar marks the split as the user's, and later drags skip the write.
    // From then on resized keeps the chosen width when aux strips are added or removed, as far as
    // it fits.
    if (e.eventComponent == resizerBar.get() && ! auxSplitUserMoved)
        writeAuxSplitUserMoved (true);
}
