/*
 * Keeps one slot per mixer of the session, fills it with a tab when that tab is needed, and puts
 * the selected tab below the colour band. Changes in the session tree arrive through the listener
 * methods: property changes act at once, while child changes post a callback that rebuilds later
 * on the message thread. A rebuild empties the slots in rebuildTabs and then needs showActiveTab,
 * which picks a tab and hands it to setSelectedTab. While needsRebuild or fullRebuildPosted is
 * set, setSelectedTab merely records its index, so both flags must be cleared before showActiveTab
 * runs.
 */
#include "ui/mixer/MixerView.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "ui/mixer/ChannelInputRouting.h"

namespace
{
    namespace IDs = Okari::IDs;
} // namespace

MixerView::MixerView (AudioEngine& audioEngine, Okari::UIBridge& bridge)
    : engine (audioEngine)
    , uiBridge (bridge)
{
    setName ("Mixer View");

    if (auto* tree = uiBridge.getSessionTree())
        sessionRoot = tree->root;

    // The listener hangs on this ValueTree object, not on the node it refers to, so sessionRoot
    // has to stay a member; changes in nodes below the root are reported through it too.
    sessionRoot.addListener (this);
    rebuildTabs();
    showActiveTab();
}

MixerView::~MixerView()
{
    sessionRoot.removeListener (this);
    removeAllChildren();
    tabs.clear();
}

//==============================================================================
void MixerView::rebuildTabs()
{
    // Tabs leave the view while they still exist. Afterwards no tab is shown, and selectedTab
    // keeps its old value, possibly past the end, until showActiveTab settles it.
    for (auto& tab : tabs)
        if (tab != nullptr)
            removeChildComponent (tab.get());

    tabs.clear();

    auto* session = engine.getRuntimeStateManager().getSession();

    if (session == nullptr)
        return;

    // A tab's strips are made when the tab is first shown or asked for, so a
    // session's hidden mixers cost nothing until then.
    tabs.resize (session->mixers.size());
}

// Const because tabs and tabsBuilt are mutable: even a getter such as getSelectedTabContent may
// construct a tab here. Loops over existing tabs read the vector directly, so they don't make the
// hidden ones.
MixerTabContent* MixerView::getTab (size_t index) const
{
    if (index >= tabs.size())
        return nullptr;

    if (tabs[index] == nullptr)
    {
        tabs[index] = std::make_unique<MixerTabContent> (engine, uiBridge, index);
        ++tabsBuilt;
    }

    return tabs[index].get();
}

void MixerView::setSelectedTab (size_t index)
{
    if (index >= tabs.size())
        return;

    // A rebuild posted or waiting for the view to show replaces every tab and
    // shows this one; making it now would be thrown away.
    if (fullRebuildPosted || needsRebuild)
    {
        selectedTab = index;
        return;
    }

    // The old tab is just detached; it stays in its slot with its strips for the next switch.
    if (selectedTab < tabs.size() && tabs[selectedTab] != nullptr)
        removeChildComponent (tabs[selectedTab].get());

    selectedTab = index;
    auto& tab = *getTab (index);
    tab.setVisible (true);
    addAndMakeVisible (tab);
    tab.toFront (false);
    // Gives a newly made tab its first bounds; the view's own size has not changed, so no layout
    // would come by itself.
    resized();
    repaint();
}

void MixerView::rebindMeters()
{
    // Each strip offers its sources again: one reading serves them all.
    ChannelInputRouting::SharedSourceList sources (uiBridge);

    for (auto& tab : tabs)
    {
        if (tab == nullptr)
            continue;

        for (auto* list : { &tab->getChannelStrips(), &tab->getAuxStrips() })
            for (auto& strip : *list)
                strip->rebindMeters();

        if (auto* bus = tab->getMainBusStrip())
        {
            bus->meter.reset();
            bus->bindMeterSources();
        }
    }
}

void MixerView::refreshInsertsAndSends()
{
    for (auto& tab : tabs)
    {
        if (tab == nullptr)
            continue;

        for (auto* list : { &tab->getChannelStrips(), &tab->getAuxStrips() })
            for (auto& strip : *list)
                strip->refreshInsertsAndSends();

        if (auto* bus = tab->getMainBusStrip())
            bus->refreshInsertChains();

        // Fresh send knobs need their Tab callbacks again.
        tab->wireStripCallbacks();
        tab->syncInsertSectionHeights();
    }
}

// Switches tabs first so that the name editor opens in a tab on show. An index past the last mixer
// is ignored by setSelectedTab and caught by the size check, so getTab cannot return null below. A
// channel without a strip opens nothing.
void MixerView::startChannelRename (size_t mixerIndex, size_t channelIndex)
{
    if (mixerIndex != selectedTab)
        setSelectedTab (mixerIndex);

    if (mixerIndex >= tabs.size())
        return;

    if (auto* strip = getTab (mixerIndex)->findStripForChannel (channelIndex))
        strip->showNameEditor();
}

//==============================================================================
void MixerView::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    auto* tree = uiBridge.getSessionTree();

    if (tree == nullptr || selectedTab >= tree->getNumMixers())
        return;

    auto const text = tree->getMixerTree (selectedTab)[IDs::mixerColour].toString().trim();

    if (text.isEmpty())
        return;

    // The text is read as hex ARGB and cut to 32 bits: "ff336699" gives an opaque band, while
    // "336699" leaves alpha at 0 and so draws none.
    auto const colour = juce::Colour ((juce::uint32)text.getHexValue64());

    // A colour with no alpha counts as none.
    if (colour.getAlpha() == 0)
        return;

    g.setColour (colour);
    g.fillRect (0, 0, getWidth(), bandHeight);
}

void MixerView::resized()
{
    if (auto* tab = getSelectedTabContent())
    {
        // Keeps the tab's height from going negative: at 600 px the tab gets y 3 and height 597,
        // at 2 px it gets y 2 and height 0.
        auto const b = std::min (getHeight(), bandHeight);
        tab->setBounds (0, b, getWidth(), getHeight() - b);
    }
}

void MixerView::visibilityChanged()
{
    // Catches up on rebuilds put off while hidden. The flag is cleared first, or setSelectedTab
    // would return early and leave the page without a tab.
    if (isVisible() && needsRebuild)
    {
        needsRebuild = false;
        rebuildTabs();
        showActiveTab();
    }
}

//==============================================================================
int MixerView::indexOfMixer (const juce::ValueTree& mixer) const
{
    int index = 0;

    // Children of other types are not counted, so the result matches the tab slots: under a root
    // holding one other node and then two mixers, the second mixer gives 1. Nodes compare by
    // identity, so a mixer with equal properties is no match, and one taken out of the session
    // gives -1.
    for (auto const& child : sessionRoot)
    {
        if (! child.hasType (IDs::Mixer))
            continue;

        if (child == mixer)
            return index;

        ++index;
    }

    return -1;
}

// Sends are matched by the aux channel's uniqueId, as its name is the very thing that changed.
void MixerView::renameAuxSends (const juce::ValueTree& auxChannel)
{
    auto const mixer = indexOfMixer (auxChannel.getParent());

    // A tab not made yet reads the new name when it is.
    if (mixer < 0 || (size_t)mixer >= tabs.size() || tabs[(size_t)mixer] == nullptr)
        return;

    auto const auxId = auxChannel[IDs::uniqueId].toString();
    auto const name = auxChannel[IDs::name].toString();

    for (auto& strip : tabs[(size_t)mixer]->getChannelStrips())
        strip->setAuxSendName (auxId, name);
}

void MixerView::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (IDs::Session) && property == IDs::activeMixerIndex)
    {
        auto const index = (int)tree[property];

        if (index >= 0)
            setSelectedTab ((size_t)index);
    }
    else if (tree.hasType (IDs::Mixer) && property == IDs::name)
    {
        auto const index = indexOfMixer (tree);

        if (index >= 0 && (size_t)index < tabs.size() && tabs[(size_t)index] != nullptr)
            tabs[(size_t)index]->repaint();
    }
    else if (tree.hasType (IDs::Mixer) && property == IDs::mixerColour)
    {
        repaint();
    }
    else if (tree.hasType (IDs::Channel) && property == IDs::name
             && tree.getProperty (IDs::channelKind, "regular").toString() == "aux")
    {
        renameAuxSends (tree);
    }
}

void MixerView::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent.hasType (IDs::Session) && child.hasType (IDs::Mixer))
    {
        postFullRebuild (false);
    }
    else if (parent.hasType (IDs::Mixer) && child.hasType (IDs::Channel))
    {
        postStripRebuild (parent);
    }
}

void MixerView::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent.hasType (IDs::Session) && child.hasType (IDs::Mixer))
    {
        // A removal can leave selectedTab past the last tab, so this rebuild asks for clamping.
        postFullRebuild (true);
    }
    else if (parent.hasType (IDs::Mixer) && child.hasType (IDs::Channel))
    {
        postStripRebuild (parent);
    }
}

void MixerView::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    juce::Component::SafePointer<MixerView> safeThis (this);

    if (parent.hasType (IDs::Session))
    {
        postFullRebuild (false);
    }
    else if (parent.hasType (IDs::Mixer))
    {
        // The mixer's position may change before this runs, so it is looked up then.
        juce::ValueTree mixer (parent);
        juce::MessageManager::callAsync ([safeThis, mixer]
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->rebuildStripsOfMovedMixer (mixer); });
    }
}

//==============================================================================
void MixerView::postStripRebuild (const juce::ValueTree& mixer)
{
    juce::Component::SafePointer<MixerView> safeThis (this);
    auto const index = indexOfMixer (mixer);
    juce::MessageManager::callAsync ([safeThis, index]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->rebuildStripsOf (index); });
}

void MixerView::postFullRebuild (bool clamp)
{
    // Clamping sticks once a change has asked for it: two removals followed by an addition give
    // one rebuild with clamp true.
    clampPending = clampPending || clamp;

    // A session load removes and adds every mixer: one rebuild, of the final state, does for all.
    if (fullRebuildPosted)
        return;

    fullRebuildPosted = true;
    juce::Component::SafePointer<MixerView> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
                                     {
                                         if (safeThis == nullptr)
                                             return;

                                         auto const clampNow = safeThis->clampPending;
                                         // Both flags are reset before the rebuild: with
                                         // fullRebuildPosted still set, setSelectedTab would show
                                         // nothing, and a change made during the rebuild could not
                                         // post another.
                                         safeThis->fullRebuildPosted = false;
                                         safeThis->clampPending = false;
                                         safeThis->fullRebuild (clampNow); });
}

void MixerView::fullRebuild (bool clamp)
{
    // The rebuild is left to visibilityChanged. The clamp request can be dropped here because
    // showActiveTab falls back to the last tab by itself.
    if (! isShowing())
    {
        needsRebuild = true;
        return;
    }

    rebuildTabs();
    ++fullRebuilds;

    // With three tabs and selectedTab 2, removing one mixer leaves two tabs and moves selectedTab
    // to 1. showActiveTab still prefers the bridge's active mixer.
    if (clamp && selectedTab >= tabs.size() && ! tabs.empty())
        selectedTab = tabs.size() - 1;

    showActiveTab();
}

void MixerView::showActiveTab()
{
    // The active mixer's tab; when that index names no mixer, the kept one
    // or the last, so the page is never blank. One tab is made, not two.
    auto const active = uiBridge.getActiveMixerIndex();

    if (active < tabs.size())
        setSelectedTab (active);
    else if (selectedTab < tabs.size())
        setSelectedTab (selectedTab);
    else if (! tabs.empty())
        setSelectedTab (tabs.size() - 1);
}

void MixerView::rebuildStripsOf (int mixerIndex)
{
    if (! isShowing())
    {
        needsRebuild = true;
        return;
    }

    // An index of -1 means the mixer had already left the session when the rebuild was posted.
    if (mixerIndex >= 0 && (size_t)mixerIndex < tabs.size() && tabs[(size_t)mixerIndex] != nullptr)
        tabs[(size_t)mixerIndex]->rebuildStrips();
}

void MixerView::rebuildStripsOfMovedMixer (const juce::ValueTree& mixer)
{
    auto const index = indexOfMixer (mixer);

    if (index >= 0 && (size_t)index < tabs.size() && tabs[(size_t)index] != nullptr)
        tabs[(size_t)index]->rebuildStrips();
}
