#pragma once

#include "commands/MainBusHandle.h"
#include "ui/controls/MuteButton.h"
#include "ui/controls/ValueLabelTabKeyListener.h"
#include "ui/inserts/MainBusInsertChainComponent.h"
#include "ui/mixer/GestureTransactions.h"
#include "ui/mixer/StripBase.h"

#include <functional>
#include <memory>

class PluginEditorWindow;
class PluginSelectorWindow;

namespace Okari
{
    struct PluginSlot;
}

/** The rightmost column of a mixer tab: the mixer's main bus. It shows and
    renames the mixer, carries the bus's insert section, gain fader, meter
    and mute, and lines its rows up with the channel strips'. Gain and mute
    go through the bus handle, one undo step per gesture. */
class MainBusStrip : public StripBase, public juce::ValueTree::Listener
{
public:
    using TabKeyListener = ValueLabelTabKeyListener;

    static constexpr juce::uint32 nameBackground = 0xff4a4a4a;
    static constexpr juce::uint32 placeholderTint = 0x1a555555;

    MainBusStrip (AudioEngine& engine, Okari::UIBridge& bridge, int mixerIndex);
    ~MainBusStrip() override;

    void showNameEditor() override;
    void showValueEditor() override;
    void refreshFromModel() override;
    juce::String getStripName() const override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    void valueTreePropertyChanged (juce::ValueTree& tree,
                                   const juce::Identifier& property) override;

    void refreshInsertChains();
    void setInsertMinHeights (int pre, int post);
    void bindMeterSources();
    void updateGainValueLabel();

    enum BusMenuItem
    {
        renameBusItem = 1,
        resetBusItem = 2,
        copyBusItem = 3,
        pasteBusItem = 4
    };

    /** The bus menu of a right-click, shown without blocking at the mouse. */
    void showBusMenu (const juce::MouseEvent& e);
    static juce::PopupMenu buildBusMenu (bool hasCopiedSettings);
    void handleBusMenuResult (int itemId);

    // Insert section: every edit one named step, the slot menu's result found again by slot id.
    static juce::String busEditorKey (bool isPre, int slotIndex);
    PluginSelectorWindow* showBusPluginSelector (bool isPre);
    bool addBusPlugin (bool isPre, const juce::PluginDescription& description);
    PluginEditorWindow* openBusEditor (bool isPre, int slotIndex);
    bool setBusSlotBypass (bool isPre, int slotIndex, bool bypassed);
    void showBusSlotMenu (bool isPre, int slotIndex, const juce::MouseEvent& e);
    void handleBusSlotMenuResult (bool isPre, const juce::String& slotId, int itemId);

    juce::Rectangle<int> getMuteArea() const noexcept { return muteArea; }

    std::unique_ptr<Okari::MainBusHandle> busHandle;
    juce::ValueTree busTree;
    juce::ValueTree mixerTree;
    juce::Component panPlaceholder;
    MuteButton muteButton;
    juce::Label gainValueLabel;
    std::function<void()> onNameTab;
    std::function<void()> onNameShiftTab;
    std::unique_ptr<MainBusInsertChainComponent> insertChain;
    std::unique_ptr<TabKeyListener> gainLabelKeyListener;

private:
    Okari::UIBridge& getBridge() const;
    void createControls();
    void createInsertChain();
    bool isBusValid() const;
    size_t busMixer() const;
    std::shared_ptr<Okari::PluginSlot> busSlot (bool isPre, int slotIndex) const;

    juce::Rectangle<int> muteArea;
    GestureTransactions gestures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainBusStrip)
};
