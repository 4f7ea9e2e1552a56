#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Okari
{
    struct PluginSlot;
}

/** One row of an insert chain: a plug-in (name, bypass dimming) or the "+"
    row that adds one. A slot without a plug-in name draws and acts as the
    add row. It reports presses, clicks and drags; it changes nothing itself. */
class PluginSlotComponent : public juce::Component
{
public:
    /** An empty slot makes the add row. */
    explicit PluginSlotComponent (std::shared_ptr<Okari::PluginSlot> slotToShow);

    void setAccentColour (juce::Colour colour);
    void setChainBypassed (bool isChainBypassed);

    bool isPluginRow() const;
    bool isHovered() const noexcept { return hovered; }
    bool isChainBypassed() const noexcept { return chainBypassed; }
    juce::Colour getAccentColour() const noexcept { return accentColour; }

    /** The fill of a plug-in row in a state. */
    static juce::Colour pluginRowColour (juce::Colour accent, bool dim, bool hovered);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void()> onAddClicked;
    std::function<void (const juce::MouseEvent&)> onDrag;
    std::function<void (const juce::MouseEvent&)> onDragEnd;
    std::function<void (bool)> onBypassToggled;
    std::function<void()> onClicked;
    std::function<void (const juce::MouseEvent&)> onMenu;

    static constexpr int dragThreshold = 6;

private:
    void paintPluginRow (juce::Graphics& g);
    void paintAddRow (juce::Graphics& g);

    std::shared_ptr<Okari::PluginSlot> slot;
    bool hovered = false;
    bool chainBypassed = false;
    juce::Colour accentColour{ 0xff2a2a2a };
    bool dragging = false;
    bool pressArmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSlotComponent)
};
