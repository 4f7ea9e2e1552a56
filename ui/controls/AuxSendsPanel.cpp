/*
 * Builds one knob for each aux channel of the mixer that the shown channel has a send to, and
 * stacks the knobs in a column. rebuildKnobs copies the send's state into a new knob and wire ties
 * the knob's callbacks to the aux id, so a user action travels from knob to panel to owner without
 * touching the records. After setRecords the old knobs remain until rebuildKnobs runs, and new
 * knobs have no size until resized runs.
 */
#include "ui/controls/AuxSendsPanel.h"

#include "model/MixerConfig.h"

AuxSendsPanel::AuxSendsPanel (std::shared_ptr<Okari::ChannelConfig> channelToShow, std::shared_ptr<Okari::MixerConfig> mixerOfChannel)
    : channel (std::move (channelToShow))
    , mixer (std::move (mixerOfChannel))
{
    rebuildKnobs();
}

void AuxSendsPanel::setRecords (std::shared_ptr<Okari::ChannelConfig> channelToShow, std::shared_ptr<Okari::MixerConfig> mixerOfChannel)
{
    channel = std::move (channelToShow);
    mixer = std::move (mixerOfChannel);
}

// Destroys the previous knobs first, along with a drag or text entry in progress. An aux strip, or
// a missing record, ends up with no knobs.
void AuxSendsPanel::rebuildKnobs()
{
    for (auto& entry : knobs)
        removeChildComponent (entry.knob.get());

    knobs.clear();

    if (channel == nullptr || channel->channelKind == Okari::ChannelConfig::Aux || mixer == nullptr)
        return;

    for (const auto& aux : mixer->channels)
    {
        if (aux == nullptr || aux->channelKind != Okari::ChannelConfig::Aux)
            continue;

        std::shared_ptr<Okari::AuxSend> send;

        // The first send aimed at this aux wins, so duplicates do not add a second knob.
        for (const auto& candidate : channel->auxSends)
        {
            if (candidate != nullptr && candidate->targetAuxId == aux->id)
            {
                send = candidate;
                break;
            }
        }

        if (send == nullptr)
            continue;

        const auto auxId = juce::String (send->targetAuxId);
        auto knob = std::make_unique<Okari::AuxSendKnob>();
        knob->setLevelDb (juce::jlimit (Okari::AuxSendKnob::minDb, Okari::AuxSendKnob::maxDb, send->sendLevel.load()));
        knob->setTapPoint (send->tapPoint.load());
        knob->setEnabled (send->sendEnabled.load());
        knob->setAuxName (juce::String (aux->name));
        wire (*knob, auxId);
        addAndMakeVisible (*knob);
        knobs.push_back ({ std::move (knob), auxId });
    }
}

// The lambdas hold their own copy of the id and look up the panel's callback when they fire, so
// the owner can assign callbacks after the constructor has built the knobs.
void AuxSendsPanel::wire (Okari::AuxSendKnob& knob, const juce::String& auxId)
{
    knob.onLevelChange = [this, auxId] (float level)
    {
        if (onSendLevelChanged != nullptr)
            onSendLevelChanged (auxId, level);
    };
    knob.onTapPointToggled = [this, auxId]
    {
        if (onSendTapPointToggled != nullptr)
            onSendTapPointToggled (auxId);
    };
    knob.onEnabledToggled = [this, auxId]
    {
        if (onSendEnabledToggled != nullptr)
            onSendEnabledToggled (auxId);
    };
    knob.onGestureStart = [this, auxId]
    {
        if (onSendGestureStart != nullptr)
            onSendGestureStart (auxId);
    };
    knob.onGestureEnd = [this, auxId]
    {
        if (onSendGestureEnd != nullptr)
            onSendGestureEnd (auxId);
    };
}

int AuxSendsPanel::getPreferredHeight() const
{
    const auto n = (int)knobs.size();
    // Two pixels above, 6 between knobs and 2 below: three knobs of 20 need 3 * 26 - 2 = 76, and
    // resized ends the last one at 74.
    return n == 0 ? 0 : n * (Okari::AuxSendKnob::getKnobSize() + 6) - 2;
}

void AuxSendsPanel::resized()
{
    const auto s = Okari::AuxSendKnob::getKnobSize();

    for (size_t k = 0; k < knobs.size(); ++k)
        knobs[k].knob->setBounds ((getWidth() - s) / 2, 2 + (int)k * (s + 6), s, s);
}
