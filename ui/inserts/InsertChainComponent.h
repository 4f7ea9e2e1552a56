#pragma once

#include "ui/inserts/PluginSlotComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Okari
{
    struct InsertChain;
}

/** One insert chain of a channel or a main bus: a framed box with a coloured
    header band, one row per plug-in slot and a last "+" row. It reports
    every user action on a slot through its callbacks and issues no command;
    the one thing it does itself is flip the chain's bypass flag when the
    header band is pressed. */
class InsertChainComponent : public juce::Component,
                             public juce::SettableTooltipClient
{
public:
    static constexpr int preFader = 0;
    static constexpr int postFader = 1;
    static constexpr int headerHeight = 7;

    static constexpr juce::uint32 preFaderAccent = 0xff4488cc;
    static constexpr juce::uint32 postFaderAccent = 0xffcc8844;
    static constexpr juce::uint32 bypassedColour = 0xff606060;

    InsertChainComponent (std::shared_ptr<Okari::InsertChain> chainToShow, int chainKind);

    /** Replaces the chain shown; the owner calls refresh afterwards. */
    void setChain (std::shared_ptr<Okari::InsertChain> newChain);

    /** Rebuilds the rows from the chain and hands them its bypass state. */
    void refresh();

    int getPreferredHeight() const;
    juce::Colour getAccentColour() const;
    int getKind() const noexcept { return kind; }

    void setOnAddPlugin (std::function<void()> callback);
    void setOnChainBypassChanged (std::function<void (bool)> callback);
    void setOnSlotBypassChanged (std::function<void (int, bool)> callback);
    void setOnSlotClicked (std::function<void (int)> callback);
    void setOnSlotMenu (std::function<void (int, const juce::MouseEvent&)> callback);
    void setOnSlotMoved (std::function<void (int, int)> callback);

    int getNumRows() const noexcept { return slotComponents.size(); }
    PluginSlotComponent* getRow (int index) const noexcept { return slotComponents[index]; }
    int getDragSourceIndex() const noexcept { return dragSourceIndex; }
    int getDropIndex() const noexcept { return dropIndex; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    void rebuildSlots();
    int getNumChainSlots() const;
    bool isChainBypassed() const;
    void trackDrag (int slotIndex, PluginSlotComponent& row, const juce::MouseEvent& e);
    void dropDragged();

    std::shared_ptr<Okari::InsertChain> chain;
    int kind = preFader;
    juce::OwnedArray<PluginSlotComponent> slotComponents;

    std::function<void()> onAddPlugin;
    std::function<void (bool)> onChainBypassChanged;
    std::function<void (int, bool)> onSlotBypassChanged;
    std::function<void (int)> onSlotClicked;
    std::function<void (int, const juce::MouseEvent&)> onSlotMenu;
    std::function<void (int, int)> onSlotMoved;

    int dragSourceIndex = -1;
    int dropIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InsertChainComponent)
};
