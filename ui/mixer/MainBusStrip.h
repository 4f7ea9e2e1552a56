#pragma once

#include "commands/MainBusHandle.h"
#include "ui/controls/MuteButton.h"
#include "ui/controls/ValueLabelTabKeyListener.h"
#include "ui/inserts/MainBusInsertChainComponent.h"
#include "ui/mixer/GestureTransactions.h"
#include "ui/mixer/StripBase.h"

#include <functional>
#include <memory>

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

    /** The bus menu of a right-click; its entries come with the menu work. */
    void showBusMenu (const juce::MouseEvent& e);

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
    void commitTypedGain();
    void gainEditorShown();
    bool isBusValid() const;

    juce::Rectangle<int> muteArea;
    GestureTransactions gestures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainBusStrip)
};
