#pragma once

#include "ui/mixer/MixerTabContent.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class AudioEngine;

namespace Okari
{
    class UIBridge;
}

/**
    The mixer page: one tab per mixer of the session, showing the active
    mixer's tab under a 3-px band in that mixer's colour. It follows the
    live session tree: a new active mixer switches the tab at once, while
    mixers or channels added, removed or reordered rebuild tabs or strips on
    a later turn of the message loop (a hidden view waits until it is shown).
    Nothing outside may keep a pointer to a tab or strip across such a change.
*/
class MixerView : public juce::Component, public juce::ValueTree::Listener
{
public:
    static constexpr int bandHeight = 3;

    MixerView (AudioEngine& engine, Okari::UIBridge& bridge);
    ~MixerView() override;

    void rebuildTabs();
    void setSelectedTab (size_t index);
    void rebindMeters();
    void refreshInsertsAndSends();
    void startChannelRename (size_t mixerIndex, size_t channelIndex);

    size_t getNumTabs() const noexcept { return tabs.size(); }
    size_t getSelectedTab() const noexcept { return selectedTab; }

    /** The tab of that mixer, made now if it was not yet; nullptr past the last. */
    MixerTabContent* getTab (size_t index) const;

    /** How many tabs have been made since construction (a tab is made when first shown or asked for). */
    int getNumTabsBuilt() const noexcept { return tabsBuilt; }

    /** The shown tab, or nullptr when there is none. */
    MixerTabContent* getSelectedTabContent() const noexcept { return getTab (selectedTab); }

    bool isRebuildPending() const noexcept { return needsRebuild; }

    /** How many posted full rebuilds have run while the view was showing. */
    int getNumFullRebuilds() const noexcept { return fullRebuilds; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

private:
    /** The position of the mixer node among the root's mixers, or -1. */
    int indexOfMixer (const juce::ValueTree& mixer) const;
    void renameAuxSends (const juce::ValueTree& auxChannel);

    void postStripRebuild (const juce::ValueTree& mixer);
    void postFullRebuild (bool clamp);
    void fullRebuild (bool clamp);
    void showActiveTab();
    void rebuildStripsOf (int mixerIndex);
    void rebuildStripsOfMovedMixer (const juce::ValueTree& mixer);

    AudioEngine& engine;
    Okari::UIBridge& uiBridge;
    juce::ValueTree sessionRoot;
    // Null until the tab is first needed.
    mutable std::vector<std::unique_ptr<MixerTabContent>> tabs;
    mutable int tabsBuilt = 0;
    size_t selectedTab = 0;
    bool needsRebuild = false;
    bool fullRebuildPosted = false;
    bool clampPending = false;
    int fullRebuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerView)
};
