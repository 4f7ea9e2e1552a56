#pragma once

#include "ui/mixer/ChannelStrip.h"
#include "ui/mixer/MainBusStrip.h"
#include "ui/mixer/SharedScrollManager.h"
#include "ui/mixer/TabNavigation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class AudioEngine;
class SessionTree;

namespace Okari
{
    class UIBridge;
}

/**
    One mixer's tab: its regular strips in a scrolling area on the left, its
    aux strips in a second scrolling area behind a draggable bar, and the
    main bus strip at the right edge. The tab makes and deletes the strips,
    keeps their fader heights and insert-section heights equal, and turns
    strips dropped on either area into undoable reorders of the mixer's
    channels.
*/
class MixerTabContent : public juce::Component
{
public:
    /** An area strips are dropped on; it accepts only descriptions with its
        own prefix and marks the slot a drop would go to. */
    class StripDropContainer : public juce::Component,
                               public juce::DragAndDropContainer,
                               public juce::DragAndDropTarget
    {
    public:
        StripDropContainer (const juce::String& descriptionPrefix, juce::Colour markerColour, bool leftMargin);

        std::function<void()> onBackgroundClick;
        int dropIndicatorX = -1;
        int dropIndex = -1;
        int stripCount = 0;
        std::function<void (int dropIndex, size_t draggedIndex)> onDrop;

        /** Sets the slot and marker for a pointer at x in this container. */
        void updateDropPosition (int x);

        bool isInterestedInDragSource (const SourceDetails& details) override;
        void itemDragEnter (const SourceDetails&) override {}
        void itemDragMove (const SourceDetails& details) override;
        void itemDragExit (const SourceDetails& details) override;
        void itemDropped (const SourceDetails& details) override;
        bool shouldDrawDragImageWhenOver() override { return true; }

        void paintOverChildren (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

        const juce::String prefix;
        const juce::Colour marker;

    private:
        void clearDropPosition();

        /** The regular area keeps a margin of at least 5 px before its first strip. */
        const bool hasLeftMargin;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripDropContainer)
    };

    /** The regular strips' area: takes "channel_<index>", marks in ff1e90ff. */
    class ChannelContainer : public StripDropContainer
    {
    public:
        ChannelContainer();
    };

    /** The aux strips' area: takes "aux_channel_<aux index>", marks in ffffa500. */
    class AuxChannelContainer : public StripDropContainer
    {
    public:
        AuxChannelContainer();
    };

    /** The bar between the channel and aux areas, with three grip marks. */
    class VisibleResizerBar : public juce::StretchableLayoutResizerBar
    {
    public:
        explicit VisibleResizerBar (juce::StretchableLayoutManager& layout);

        void paint (juce::Graphics& g) override;
    };

    static constexpr int barWidth = 6;
    static constexpr int separatorWidth = 2;

    /** The tab height at which strips with the default fader height show every
        control and an insert section that holds an empty pre and post chain,
        with the horizontal scroll bar below them. */
    static int getHeightForWholeStrips();

    MixerTabContent (AudioEngine& engine, Okari::UIBridge& bridge, size_t mixerIndex);
    ~MixerTabContent() override;

    void rebuildStrips();
    void wireStripCallbacks();
    void syncInsertSectionHeights();
    void setFaderHeightForAll (int h);
    void handleChannelDrop (int dropIndex, size_t draggedChannelIndex);
    void handleAuxDrop (int dropIndex, size_t draggedAuxIndex);

    /** Ctrl+click on a mute or solo button: one undo step that clears every
        channel's mute (or solo) in this mixer. */
    void clearAllMutes();
    void clearAllSolos();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    size_t getMixerIndex() const noexcept { return mixerIndex; }
    int getFaderHeight() const noexcept { return faderHeight; }
    bool isAuxSplitUserMoved() const noexcept { return auxSplitUserMoved; }

    const std::vector<std::unique_ptr<ChannelStrip>>& getChannelStrips() const noexcept { return channelStrips; }
    const std::vector<std::unique_ptr<ChannelStrip>>& getAuxStrips() const noexcept { return auxStrips; }
    MainBusStrip* getMainBusStrip() const noexcept { return mainBusStrip.get(); }

    /** The regular or aux strip showing this channel, or nullptr. */
    ChannelStrip* findStripForChannel (size_t channelIndex) const;

    juce::Viewport& getChannelViewport() noexcept { return channelViewport; }
    juce::Viewport& getAuxViewport() noexcept { return auxViewport; }
    ChannelContainer& getChannelContainer() noexcept { return channelContainer; }
    AuxChannelContainer& getAuxContainer() noexcept { return auxContainer; }
    VisibleResizerBar& getResizerBar() noexcept { return *resizerBar; }
    TabNavigation& getTabNavigation() noexcept { return tabNavigation; }

private:
    juce::ValueTree getMixerTree() const;
    std::vector<size_t> channelIndicesOfKind (bool aux) const;
    void writeAuxSplitUserMoved (bool moved);
    /** Moves the dragged strip, or the selection it belongs to, before
        target in one undo step and selects what moved. */
    void moveDroppedStrips (SessionTree& tree, const std::set<size_t>& selected, size_t dragged, size_t target, bool aux);
    void clearAll (bool mutes);

    AudioEngine& engine;
    Okari::UIBridge& uiBridge;
    const size_t mixerIndex;

    // Before the strips: their scrolling sections unregister from it when deleted.
    SharedScrollManager scrollManager;
    std::vector<std::unique_ptr<ChannelStrip>> channelStrips;
    std::vector<std::unique_ptr<ChannelStrip>> auxStrips;
    std::unique_ptr<MainBusStrip> mainBusStrip;
    TabNavigation tabNavigation;
    juce::Viewport channelViewport;
    ChannelContainer channelContainer;
    juce::Viewport auxViewport;
    AuxChannelContainer auxContainer;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<VisibleResizerBar> resizerBar;
    bool auxSplitUserMoved = false;
    bool layoutInitialised = false;
    int lastAuxCount = 0;
    int lastWidth = 0;
    int faderHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerTabContent)
};
