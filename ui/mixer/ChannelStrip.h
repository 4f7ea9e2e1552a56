#pragma once

#include "commands/ChannelHandle.h"
#include "commands/SelectionManager.h"
#include "ui/controls/FilmstripPanKnob.h"
#include "ui/controls/InputSelector.h"
#include "ui/controls/MuteButton.h"
#include "ui/controls/MuteSoloButtons.h"
#include "ui/controls/ValueLabelTabKeyListener.h"
#include "ui/mixer/ChannelScrollableSection.h"
#include "ui/mixer/GestureTransactions.h"
#include "ui/mixer/StripBase.h"

#include <functional>
#include <memory>

class ChannelInsertWiring;

/** One column of a mixer tab: shows and edits one channel (regular or aux)
    of one mixer. Every gesture becomes commands through the channel handle,
    one undo step per gesture; the strip follows the channel's live tree node
    and the mixer's selection, and drags itself (or its selected group) to
    other places in the mixer. */
class ChannelStrip : public StripBase,
                     public juce::ValueTree::Listener,
                     public Okari::SelectionManager::Listener
{
public:
    using TabKeyListener = ValueLabelTabKeyListener;

    static constexpr juce::uint32 defaultSelectionColour = 0xFF6495ED;
    static constexpr juce::uint32 auxDragColour = 0xFFFFA500;
    static constexpr juce::uint32 spacerTint = 0xFF555555;
    static constexpr juce::uint32 stereoMarkColour = 0xFFB0B0B0;
    static constexpr juce::uint32 defaultNameColour = 0xFFE8E8E8;

    /** The strip height that shows every control with a fader of faderHeight
        and no room for the insert section. */
    static int getHeightNeeded (int faderHeight);

    ChannelStrip (AudioEngine& engine, Okari::UIBridge& bridge, int mixerIndex,
                  size_t channelIndex, SharedScrollManager* scrollManager);
    ~ChannelStrip() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void showNameEditor() override;
    void showValueEditor() override;
    void refreshFromModel() override;
    juce::String getStripName() const override;

    void valueTreePropertyChanged (juce::ValueTree& tree,
                                   const juce::Identifier& property) override;
    void selectionChanged (size_t changedMixerIndex) override;

    /** Aux channels are selected, dragged and laid out as their own kind. */
    bool isAuxStrip() const;
    size_t getChannelIndex() const noexcept { return channelIndex; }

    // Meters: the engine's level records of this channel, or none.
    void bindMeterSources();
    void rebindMeters();

    // Input selection.
    void refreshInputSources();
    void showInputSource (const juce::String& sourceId);
    void applyInputSource (const InputSource& source);
    void clearRouting();

    // Inserts and sends.
    /** After a structural change: takes the channel's records afresh from the
        engine session (a rebuild replaces them), refreshes the chains and the
        send knobs, and lays the strip out again. */
    void refreshInsertsAndSends();
    /** Preferred heights of the chains, 0 for a chain the strip does not show. */
    int getPreChainHeight() const;
    int getPostChainHeight() const;
    /** Common chain heights of a tab, so every strip's faders start level. */
    void setMinimumSectionHeights (int preHeight, int postHeight);
    AuxSendsPanel* getAuxSendsPanel() const;
    /** The knob sending to that aux channel takes its new name (no repaint). */
    void setAuxSendName (const juce::String& auxChannelId, const juce::String& name);

    /** The strip's context menu, shown without blocking at the mouse. */
    void showContextMenu();

    void updateGainValueLabel();
    void updateNameColour();

    /** The name colour for a "channelColour" text: the default without one,
        else the colour raised to at least 0.75 HSV brightness. */
    static juce::Colour nameColourFor (const juce::String& channelColour);

    /** The drag description: "channel_<index>", or "aux_channel_<aux index>". */
    juce::String getDragDescription() const;
    juce::Image createDragImage() const;

    juce::Rectangle<int> getStereoIndicatorBounds() const noexcept
    {
        return stereoIndicatorBounds;
    }

    std::unique_ptr<Okari::ChannelHandle> handle;
    InputSelector inputSelector;
    FilmstripPanKnob panKnob;
    MuteSoloButtons muteSoloButtons;
    std::unique_ptr<MuteButton> muteButton;
    juce::Label gainValueLabel;
    std::unique_ptr<TabKeyListener> gainLabelKeyListener;
    std::unique_ptr<ChannelScrollableSection> scrollSection;
    std::shared_ptr<ChannelInsertWiring> insertWiring;

    std::function<void()> onNameTab;
    std::function<void()> onNameShiftTab;
    std::function<void()> onPanTab;
    std::function<void()> onPanShiftTab;
    std::function<void()> onMuteCtrlClick;
    std::function<void()> onSoloCtrlClick;

private:
    Okari::UIBridge& getBridge() const;
    void createControls();
    void buildScrollSection();
    void installSendCallbacks (AuxSendsPanel& panel);
    void loadFromModel();
    juce::Colour getChannelColour (bool& hasColour) const;
    int getAuxIndex() const;
    size_t getSelectionCount() const;
    Okari::SelectionManager& selection() const;

    size_t channelIndex;
    SharedScrollManager* scrollManager;
    juce::ValueTree channelTree;
    GestureTransactions gestures;
    juce::Rectangle<int> stereoIndicatorBounds;
    juce::Point<int> mouseDownPosition;
    bool leftPressed = false;
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};
