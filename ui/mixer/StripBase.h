#pragma once

#include "ui/controls/Fader.h"
#include "ui/controls/MeterBridge.h"
#include "ui/controls/MeterDisplay.h"
#include "ui/controls/ValueLabelTabKeyListener.h"
#include "ui/mixer/FittedNameLabel.h"
#include "ui/common/LayoutConstants.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioEngine;
class GestureTransactions;

namespace Okari
{
    class UIBridge;
}

/** The common base of the mixer's columns: the fitted name label at the top,
    the gain fader with its meter, the split bar above the fader that resizes
    the fader area, and Tab handling in the name editor. Subclasses lay the
    parts out in their own resized (the base lays out nothing) and paint the
    split bar with paintSplitBar. */
class StripBase : public juce::Component,
                  public Okari::MeterBridge::Listener,
                  public LayoutConstants::Listener
{
public:
    /** Attached to the name editor: Tab commits the typed name (the label's
        text-change callback renames), closes the editor, then posts the
        strip's Tab or Shift+Tab callback, which may open this same editor
        again and so replace this listener. */
    class TabKeyListener : public juce::KeyListener
    {
    public:
        TabKeyListener (StripBase& strip, juce::TextEditor& editor,
                        std::function<void()> onTab, std::function<void()> onShiftTab);

        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    private:
        juce::Component::SafePointer<StripBase> strip;
        juce::Component::SafePointer<juce::TextEditor> editor;
        std::function<void()> onTab;
        std::function<void()> onShiftTab;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabKeyListener)
    };

    StripBase (AudioEngine& engine, Okari::UIBridge& uiBridge, int mixerIndex);
    ~StripBase() override;

    virtual void showNameEditor() = 0;
    /** Opens the fader's own value editor; the strips open their gain label instead. */
    virtual void showValueEditor();
    virtual void refreshFromModel() = 0;
    virtual juce::String getStripName() const = 0;

    /** Never below the smallest fader height; lays the strip out again. */
    void setFaderHeight (int height);
    int getFaderHeight() const noexcept { return faderHeight; }
    juce::Rectangle<int> getSplitBarBounds() const noexcept { return splitBarBounds; }
    bool isDraggingSplitBar() const noexcept { return draggingSplitBar; }
    int getMixerIndex() const noexcept { return mixerIndex; }

    /** The split-bar parts of the mouse handling, for subclasses that
        override the mouse handlers. */
    void updateSplitBarCursor (const juce::MouseEvent& e);
    bool beginSplitBarDrag (const juce::MouseEvent& e);
    bool endSplitBarDrag();

    static void paintSplitBar (juce::Graphics& g, juce::Rectangle<int> bounds);

    void layoutChanged() override;
    void lookAndFeelChanged() override;

    /** Takes levels only while the strip is on screen: itself and every
        parent visible, in a window that is not minimised. The window is
        asked through the meter bridge, once a tick for all strips. */
    void meterLevelsChanged() override;

    /** The strip listens to the meter clock exactly while it and its
        parents are visible in a window (minimised or not). */
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

protected:
    /** Called once by each subclass while it builds its children. */
    void setupNameLabel (std::function<void()> onTab, std::function<void()> onShiftTab);

    /** Adds the fader, the meter and the strip's own gain label under the
        fader, and wires them alike in every strip: a fader gesture is one undo
        step through gestures, each typed gain another. writeGain sends a gain
        to the strip's own handle; the label's Tab listener lives in
        gainKeyListener. */
    void setupGainControls (juce::Label& gainLabel,
                            std::unique_ptr<ValueLabelTabKeyListener>& gainKeyListener,
                            GestureTransactions& gestures,
                            std::function<void (float)> writeGain);

    /** The fader height to lay out when room is left for the fader: the set
        height, or less so the controls below it stay on the strip, never
        below the smallest fader height. */
    int fittedFaderHeight (int room) const;

    /** The fader's gain as text in the gain label, without notification. */
    void showFaderGain (juce::Label& gainLabel);

    AudioEngine& engine;
    Okari::UIBridge& uiBridge;
    const int mixerIndex;

public:
    FittedNameLabel nameLabel;
    /** Placed by the subclass over the free space above the split bar; ignores the mouse. */
    juce::Component spacer;
    /** Placed by the subclass exactly over the split bar; ignores the mouse,
        so presses on the bar reach the strip. */
    juce::Component splitBar;
    Fader fader;
    MeterDisplay meter;

protected:
    int faderHeight;
    juce::Rectangle<int> splitBarBounds;
    bool draggingSplitBar = false;
    int dragStartY = 0;
    int dragStartFaderHeight = 0;

public:
    /** Proposes a fader height while the split bar is dragged; the owner decides. */
    std::function<void (int)> onFaderHeightDrag;
    std::function<void()> onValueTab;
    std::function<void()> onValueShiftTab;

private:
    void nameEditorShown (const std::function<void()>& onTab, const std::function<void()>& onShiftTab);
    void commitTypedGain (juce::Label& gainLabel, const std::function<void (float)>& writeGain);
    void gainEditorShown (juce::Label& gainLabel, std::unique_ptr<ValueLabelTabKeyListener>& gainKeyListener);
    void followShowing();

    /** The peer of the strip's window when the strip and every parent up to
        it are visible; null otherwise. Reads only flags in memory: unlike
        isShowing, it never asks the display server. */
    juce::ComponentPeer* shownWindow() const;

    void updateGainLabelColour();

    std::unique_ptr<TabKeyListener> tabKeyListener;
    /** The subclass's own gain label, a member of this strip; null before setupGainControls. */
    juce::Label* shownGainLabel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripBase)
};
