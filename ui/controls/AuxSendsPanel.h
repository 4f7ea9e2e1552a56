#pragma once

#include "ui/controls/AuxSendKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace Okari
{
    struct ChannelConfig;
    struct MixerConfig;
} // namespace Okari

/** The column of aux send knobs of a regular channel strip: one knob per aux
    channel of the mixer that the channel sends to, in mixer order. It shows
    the sends' stored state and reports actions with the aux channel's id; it
    issues no commands and writes no session data. */
class AuxSendsPanel : public juce::Component
{
public:
    struct KnobEntry
    {
        std::unique_ptr<Okari::AuxSendKnob> knob;
        juce::String auxChannelId;
    };

    /** Holds the records shared, so a channel moved or rebuilt elsewhere
        never leaves the panel reading freed memory. */
    AuxSendsPanel (std::shared_ptr<Okari::ChannelConfig> channelToShow, std::shared_ptr<Okari::MixerConfig> mixerOfChannel);

    /** Takes fresh records; the owner calls rebuildKnobs next. */
    void setRecords (std::shared_ptr<Okari::ChannelConfig> channelToShow, std::shared_ptr<Okari::MixerConfig> mixerOfChannel);

    /** Recreates every knob from the records; does not lay out or repaint. */
    void rebuildKnobs();

    int getPreferredHeight() const;

    const std::vector<KnobEntry>& getKnobs() const noexcept { return knobs; }

    void resized() override;

    std::function<void (const juce::String& auxId, float levelDb)> onSendLevelChanged;
    std::function<void (const juce::String& auxId)> onSendTapPointToggled;
    std::function<void (const juce::String& auxId)> onSendEnabledToggled;
    std::function<void (const juce::String& auxId)> onSendGestureStart;
    std::function<void (const juce::String& auxId)> onSendGestureEnd;

private:
    void wire (Okari::AuxSendKnob& knob, const juce::String& auxId);

    std::shared_ptr<Okari::ChannelConfig> channel;
    std::shared_ptr<Okari::MixerConfig> mixer;
    std::vector<KnobEntry> knobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuxSendsPanel)
};
