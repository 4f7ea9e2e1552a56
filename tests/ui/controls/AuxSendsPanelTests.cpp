/*
 * Checks how a panel turns a channel's sends into a column of knobs and passes their actions on
 * with the aux channel's id. Session builds the channel and mixer records by hand, addSend fills
 * in the sends, and LoggedPanel creates the panel, sizes it and logs its callbacks. Sends must be
 * added before the panel is built, or be followed by rebuildKnobs, for the knobs to show them. The
 * records are shared pointers, so the last test can also check that the panel lets go of replaced
 * ones.
 */
#include "ControlEvents.h"

#include "model/MixerConfig.h"
#include "ui/controls/AuxSendsPanel.h"

#include <gtest/gtest.h>

namespace AuxSendsPanelTests
{
    using namespace ControlEvents;

    using Calls = std::vector<std::string>;

    std::shared_ptr<Okari::ChannelConfig> makeChannel (const std::string& id, const std::string& name, bool aux)
    {
        return std::make_shared<Okari::ChannelConfig> (id, name, Okari::ChannelConfig::Mono,
                                                       aux ? Okari::ChannelConfig::Aux : Okari::ChannelConfig::Regular);
    }

    // Values are stored in the record unclamped, which lets a test put in 15 or -120 dB and see
    // what the panel makes of them.
    std::shared_ptr<Okari::AuxSend> addSend (Okari::ChannelConfig& channel, const std::string& target, float level,
                                             bool enabled = true, int tapPoint = 0)
    {
        auto send = channel.appendAuxSend (target);
        send->sendLevel = level;
        send->sendEnabled = enabled;
        send->tapPoint = tapPoint;
        return send;
    }

    /** A mixer built by hand (no automatic sends): a regular channel and the given aux channels. */
    struct Session
    {
        // The regular channel is always entry 0 and the aux channels follow in the order given, so
        // channels[1] is the first aux. That order also decides the order of the knobs.
        explicit Session (std::initializer_list<std::pair<const char*, const char*>> auxes)
        {
            mixer->channels.push_back (channel);

            for (const auto& a : auxes)
                mixer->channels.push_back (makeChannel (a.first, a.second, true));
        }

        std::shared_ptr<Okari::MixerConfig> mixer = std::make_shared<Okari::MixerConfig> ("mixer", "Mixer");
        std::shared_ptr<Okari::ChannelConfig> channel = makeChannel ("ch", "Vox", false);
    };

    struct LoggedPanel
    {
        // Either pointer may be null, which the tests for an empty panel use. The size is set
        // last, because the preferred height depends on the knobs the panel has made.
        LoggedPanel (std::shared_ptr<Okari::ChannelConfig> channel, std::shared_ptr<Okari::MixerConfig> mixer)
            : panel (std::move (channel), std::move (mixer))
        {
            panel.onSendLevelChanged = log.logsValueFor ("level", 1);
            panel.onSendTapPointToggled = log.logsFor ("tap");
            panel.onSendEnabledToggled = log.logsFor ("enabled");
            panel.onSendGestureStart = log.logsFor ("start");
            panel.onSendGestureEnd = log.logsFor ("end");
            layOut();
        }

        // Must be called again after rebuildKnobs, since a different number of knobs changes the
        // preferred height. The width of 52 puts a 27 px knob at x = (52 - 27) / 2 = 12.
        void layOut() { panel.setSize (52, panel.getPreferredHeight()); }

        Okari::AuxSendKnob& knob (size_t k) { return *panel.getKnobs().at (k).knob; }

        AuxSendsPanel panel;
        CallLog log;
    };

    TEST (AuxSendsPanel, OneKnobPerAuxChannelSentTo)
    {
        Session s ({ { "x", "Reverb" }, { "y", "Delay" } });
        addSend (*s.channel, "y", -6.0f, true, 1);
        LoggedPanel p (s.channel, s.mixer);

        ASSERT_EQ (p.panel.getKnobs().size(), 1u);
        EXPECT_EQ (p.panel.getKnobs()[0].auxChannelId, "y");
        EXPECT_EQ (p.knob (0).getAuxName(), "Delay");
        EXPECT_EQ (p.knob (0).getLevelDb(), -6.0f);
        EXPECT_EQ (p.knob (0).getTapPoint(), 1);
        // One knob takes 2 px above, 27 for itself and 2 below. The aux channel "x" gets no knob,
        // as nothing is sent to it.
        EXPECT_EQ (p.panel.getPreferredHeight(), 31);
        EXPECT_EQ (p.knob (0).getBounds(), juce::Rectangle<int> (12, 2, 27, 27));
    }

    TEST (AuxSendsPanel, FirstSendPerAuxInMixerOrderWithLevelsClamped)
    {
        // Four sends give two knobs: the second send to "a" is ignored, and "gone" matches no
        // channel in the mixer. "b" has no send and leaves no gap, so "c" comes directly after
        // "a".
        Session s ({ { "a", "A" }, { "b", "B" }, { "c", "C" } });
        addSend (*s.channel, "c", 15.0f);
        addSend (*s.channel, "a", -120.0f, false);
        addSend (*s.channel, "a", 3.0f);
        addSend (*s.channel, "gone", 0.0f);
        LoggedPanel p (s.channel, s.mixer);

        ASSERT_EQ (p.panel.getKnobs().size(), 2u);
        EXPECT_EQ (p.panel.getKnobs()[0].auxChannelId, "a") << "mixer order, not send order";
        EXPECT_EQ (p.panel.getKnobs()[1].auxChannelId, "c");
        EXPECT_EQ (p.knob (0).getLevelDb(), -100.0f) << "the first send to a wins; -120 shows -100";
        EXPECT_FALSE (p.knob (0).isSendEnabled());
        EXPECT_EQ (p.knob (1).getLevelDb(), 10.0f);
        // Knobs repeat every 33 px: the second starts at 35 and ends at 62, and 2 px below it make
        // 64.
        EXPECT_EQ (p.panel.getPreferredHeight(), 2 * 33 - 2);
        EXPECT_EQ (p.knob (1).getY(), 2 + 33);
    }

    TEST (AuxSendsPanel, NothingToShow)
    {
        Session s ({ { "x", "X" } });
        // This aux channel has a send whose target exists in the mixer, yet its strip shows no
        // knobs, because the channel is itself an aux.
        auto aux = s.mixer->channels[1];
        addSend (*aux, "x", 0.0f);
        Session noAux ({});
        addSend (*noAux.channel, "x", 0.0f);

        LoggedPanel auxStrip (aux, s.mixer);
        LoggedPanel noMixer (s.channel, nullptr);
        LoggedPanel noChannel (nullptr, s.mixer);
        LoggedPanel noSends (s.channel, s.mixer);
        LoggedPanel noAuxChannels (noAux.channel, noAux.mixer);

        for (auto* p : { &auxStrip, &noMixer, &noChannel, &noSends, &noAuxChannels })
        {
            EXPECT_TRUE (p->panel.getKnobs().empty());
            // Without knobs the height is exactly 0; the rule of 33 px per knob less 2 would give
            // -2.
            EXPECT_EQ (p->panel.getPreferredHeight(), 0);
        }
    }

    TEST (AuxSendsPanel, KnobActionsArriveWithTheAuxId)
    {
        Session s ({ { "x", "X" }, { "y", "Y" } });
        addSend (*s.channel, "x", -10.0f);
        addSend (*s.channel, "y", -10.0f);
        LoggedPanel p (s.channel, s.mixer);
        const juce::ModifierKeys alt{ juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier };

        OkariTest::click (p.knob (1), { 5.0f, 5.0f }, alt);
        OkariTest::click (p.knob (0), { 5.0f, 5.0f }, shiftLeft);
        OkariTest::click (p.knob (1), { 5.0f, 5.0f }, ctrlLeft);
        // The drag goes 10 px up at 0.88 dB per pixel, so -10 becomes -1.2. It runs on the first
        // knob, whose level the Ctrl+click on the second has left alone.
        OkariTest::mouseDown (p.knob (0), { 5.0f, 20.0f });
        OkariTest::mouseDrag (p.knob (0), { 5.0f, 10.0f });
        OkariTest::mouseUp (p.knob (0), { 5.0f, 10.0f });

        EXPECT_EQ (p.log.calls, (Calls{ "enabled y", "tap x", "start y", "level y -100.0", "end y",
                                        "start x", "level x -1.2", "end x" }));
        // Entry 1 is the send to "y", whose knob was switched off by the Alt+click. The record
        // still says enabled: storing the change is left to whoever handles the callback.
        EXPECT_EQ (s.channel->auxSends[1]->sendEnabled.load(), true) << "the panel writes no session data";
    }

    TEST (AuxSendsPanel, FreshRecordsReplaceFreedOnes)
    {
        // Held by pointer so that the session can be destroyed in the middle of the test while the
        // panel lives on.
        auto s = std::make_unique<Session> (std::initializer_list<std::pair<const char*, const char*>>{ { "x", "X" } });
        addSend (*s->channel, "x", -10.0f);
        LoggedPanel p (s->channel, s->mixer);

        // The channel moves: the strip's records are rebuilt and the old ones dropped.
        Session moved ({ { "x", "Renamed" }, { "z", "Z" } });
        addSend (*moved.channel, "z", 4.0f);
        addSend (*moved.channel, "x", 1.0f);
        // A weak pointer watches the old channel without keeping it alive. The new records go in
        // before the session is reset, so after the reset a channel that has not expired means the
        // panel still holds it.
        std::weak_ptr<Okari::ChannelConfig> oldChannel = s->channel;
        p.panel.setRecords (moved.channel, moved.mixer);
        s.reset();
        EXPECT_TRUE (oldChannel.expired()) << "the panel keeps no hold on replaced records";

        // The knobs are rebuilt only after the old records are gone, so they must be made from the
        // new ones. Layout follows, because the count goes from one to two.
        p.panel.rebuildKnobs();
        p.layOut();

        ASSERT_EQ (p.panel.getKnobs().size(), 2u);
        EXPECT_EQ (p.knob (0).getAuxName(), "Renamed");
        // The sends were added as "z", then "x", but the mixer lists "x" first, so knob 0 shows 1
        // dB and knob 1 shows 4 dB.
        EXPECT_EQ (p.knob (0).getLevelDb(), 1.0f);
        EXPECT_EQ (p.knob (1).getLevelDb(), 4.0f);
    }
} // namespace AuxSendsPanelTests
