/*
 * Runs small mixer sessions through a rig, sets steady inputs, and checks the samples, ramps and
 * meters that come out of channels, aux buses and main buses. The common path is to build a
 * session, edit its shared settings, run enough frames for the ramps to finish, then read one late
 * frame. Regular channels feed the main bus and, through their sends, the aux buses; aux channels
 * take their input from those buses and join the main bus too. Runtime records keep ramp positions
 * and meter values from one run to the next, so the order of edits and runs within a test matters.
 */
#include "EngineTestRig.h"
#include "FakePluginSlots.h"

#include "engine/MixingLaws.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EngineTest;

namespace
{
    // This is +1.5 dB as a gain, 10^(1.5/20), and is what a fully panned mono channel gives on its
    // one heard side.
    constexpr float compensation = 1.1885022f;
    // The compensation times cos 45°: 1.1885022 * 0.7071068 = 0.8403980. Each side at centre is
    // therefore 3 dB below a hard-panned side, though only 1.5 dB below the input.
    constexpr float centre = 0.8403980f;

    /** A mixer "m" holding the given channels, every input at 1.0. */
    Okari::SessionConfig oneMixer (std::vector<std::shared_ptr<Okari::ChannelConfig>> channels)
    {
        Okari::SessionConfig session;
        // The mixer lands at index 0, which is why the tests reach it as mixers[0], bus (0) and
        // auxBus (0, ...).
        session.mixers.push_back (makeMixer ("m", std::move (channels)));
        return session;
    }

    // The count is in floats, not frames: 512 interleaved stereo frames need 1024. A NaN fails the
    // test, since it does not equal zero.
    bool allZero (const float* data, int count)
    {
        return std::all_of (data, data + count, [] (float v)
                            { return v == 0.0f; });
    }
} // namespace

TEST (MixerProcessing, MonoPanFollowsTheMinusThreeDecibelLaw)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };

    // The last case lies outside the pan range and must give the same result as 1.0, so the pan is
    // clamped rather than carried further round the law.
    for (auto const c : { Case{ 0.0f, centre, centre }, Case{ -1.0f, compensation, 0.0f }, Case{ 1.0f, 0.0f, compensation },
                          Case{ 1.7f, 0.0f, compensation } })
    {
        MixerRig rig (oneMixer ({ makeChannel ("mono", 0) }));
        // Settings edited after the rig is built are picked up by the next run without a rebuild.
        rig.session().mixers[0]->channels[0]->pan = c.pan;
        rig.setInput ("mono", 1.0f);
        // Two ramp lengths take the new channel past its fade-in, so frame 511 of the last block
        // holds the settled level.
        rig.runFrames (2 * rampFrames);

        auto const* out = rig.channelOutput ("mono");
        EXPECT_NEAR (leftAt (out, 511), c.left, 1.0e-6f) << "pan " << c.pan;
        EXPECT_NEAR (rightAt (out, 511), c.right, 1.0e-6f) << "pan " << c.pan;

        // The bus sums the channel at unity gain.
        EXPECT_NEAR (leftAt (rig.bus (0).data(), 511), c.left, 1.0e-6f);
        EXPECT_NEAR (rightAt (rig.bus (0).data(), 511), c.right, 1.0e-6f);
    }
}

TEST (MixerProcessing, StereoPanIsABalanceControl)
{
    // Here left and right are factors on each side's own input, not output levels. Pan -0.5 leaves
    // the left at 0.5 and halves the right from -0.25 to -0.125, with no mixing of one side into
    // the other.
    struct Case
    {
        float pan;
        float left;
        float right;
    };

    // The centre is exactly unity, unlike the mono law, and turning to one side only lowers the
    // opposite one. Pan -4.0 must behave as -1.0.
    for (auto const c : { Case{ 0.0f, 1.0f, 1.0f }, Case{ -0.5f, 1.0f, 0.5f }, Case{ 1.0f, 0.0f, 1.0f }, Case{ -4.0f, 1.0f, 0.0f } })
    {
        MixerRig rig (oneMixer ({ makeChannel ("st", 1) }));
        rig.session().mixers[0]->channels[0]->pan = c.pan;
        rig.setInput ("st", 0.5f, -0.25f);
        rig.runFrames (2 * rampFrames);

        auto const* out = rig.channelOutput ("st");
        EXPECT_NEAR (leftAt (out, 511), 0.5f * c.left, 1.0e-6f) << "pan " << c.pan;
        EXPECT_NEAR (rightAt (out, 511), -0.25f * c.right, 1.0e-6f) << "pan " << c.pan;
    }
}

TEST (MixerProcessing, NewChannelFadesInFromSilenceOverTwentyMilliseconds)
{
    // A block of 1024 frames holds the whole 960-frame ramp, so one run shows its start, its end
    // and the settled part. A centred stereo channel fed with 1.0 outputs the ramp value itself.
    MixerRig rig (oneMixer ({ makeChannel ("st", 1) }), 1024);
    rig.setInput ("st", 1.0f, 1.0f);
    rig.run (1024);

    auto const* out = rig.channelOutput ("st");
    EXPECT_GT (leftAt (out, 0), 0.0f);
    EXPECT_LT (leftAt (out, 0), 0.01f) << "the first frame is one ramp step above silence";
    // The ramp's last step falls on frame 959: frame 958 must still be below 1.0, and 959 must be
    // exactly 1.0, not merely close to it.
    EXPECT_LT (leftAt (out, rampFrames - 2), 1.0f);
    EXPECT_EQ (leftAt (out, rampFrames - 1), 1.0f);
    EXPECT_EQ (rightAt (out, 1023), 1.0f);

    for (int i = 1; i < rampFrames; ++i)
        ASSERT_GE (leftAt (out, i), leftAt (out, i - 1)) << i;
}

TEST (MixerProcessing, SilentGainFadesToExactSilence)
{
    // -100 dB is already the floor where gain becomes exact zero, not the tiny 0.00001 the decibel
    // formula would give; levels below it act the same.
    for (auto const db : { -100.0f, -120.0f })
    {
        MixerRig rig (oneMixer ({ makeChannel ("mono", 0) }), 1024);
        rig.setInput ("mono", 1.0f);
        // The first run brings the channel up to full level, so the second one shows a fade down
        // and not a channel that was silent from the start.
        rig.run (1024);
        rig.session().mixers[0]->channels[0]->gainDb = db;
        rig.run (1024);

        auto const* out = rig.channelOutput ("mono");
        EXPECT_GT (leftAt (out, rampFrames - 2), 0.0f) << db;
        EXPECT_EQ (leftAt (out, rampFrames - 1), 0.0f) << db;
        EXPECT_EQ (rightAt (out, rampFrames - 1), 0.0f) << db;
        // Skips the 960 ramp frames and checks the remaining 64, which are 128 floats.
        EXPECT_TRUE (allZero (out + 2 * rampFrames, 2 * (1024 - rampFrames))) << db;
    }
}

TEST (MixerProcessing, SoloSilencesTheRestOfItsMixerOnly)
{
    Okari::SessionConfig session;
    // In makeChannel the second argument picks mono (0) or stereo (1), and a third argument of 1
    // makes an aux channel. The regular channels come with a send to each aux channel of their
    // mixer, which findAuxSend relies on below.
    session.mixers.push_back (makeMixer ("a", { makeChannel ("a1", 0), makeChannel ("a2", 0), makeChannel ("aux", 1, 1) }));
    session.mixers.push_back (makeMixer ("b", { makeChannel ("b1", 0) }));
    MixerRig rig (session);

    auto& a = *rig.session().mixers[0];
    auto& a2 = *a.channels[1];
    a.channels[0]->solo = true;

    // Only a2's send is raised. The send of a1 keeps its initial level, and the 1.0 expected on
    // the aux bus holds only because that level adds nothing.
    auto& send = *a2.findAuxSend ("aux");
    send.sendLevel = 0.0f;
    // A tap point of 0 takes the signal before the fader, 1 after it.
    send.tapPoint = 0;

    for (auto const* id : { "a1", "a2", "b1" })
        rig.setInput (id, 1.0f);

    rig.runFrames (2 * rampFrames);

    EXPECT_NEAR (leftAt (rig.channelOutput ("a1"), 511), centre, 1.0e-6f);
    EXPECT_TRUE (allZero (rig.channelOutput ("a2"), 1024)) << "a non-soloed channel of the soloing mixer is silent";
    EXPECT_NEAR (leftAt (rig.channelOutput ("b1"), 511), centre, 1.0e-6f) << "other mixers are not affected";

    // The silenced channel's pre-fader send still feeds the aux bus, but the
    // aux channel itself is not soloed, so it is not heard.
    EXPECT_NEAR (leftAt (rig.auxBus (0, "aux"), 511), 1.0f, 1.0e-6f);
    EXPECT_TRUE (allZero (rig.channelOutput ("aux"), 1024));

    // A post-fader send of a silenced channel adds nothing.
    send.tapPoint = 1;
    // A single 512-frame run is enough here: the post-fader tap reads a2's output, which is
    // already zero, so no ramp has to finish first.
    rig.runFrames (512);
    EXPECT_TRUE (allZero (rig.auxBus (0, "aux"), 1024));

    // Soloing the aux channel makes it heard.
    send.tapPoint = 0;
    a.channels[2]->solo = true;
    rig.runFrames (2 * rampFrames);
    EXPECT_NEAR (leftAt (rig.channelOutput ("aux"), 511), 1.0f, 1.0e-6f);
    // The soloed a1 gives 0.8403980 and the centred stereo aux channel 1.0, so the bus holds
    // 1.8403980. The silenced a2 is heard only through its send.
    EXPECT_NEAR (leftAt (rig.bus (0).data(), 511), centre + 1.0f, 1.0e-5f);
}

TEST (MixerProcessing, MutedChannelKeepsItsInputMeterAndPreFaderSend)
{
    MixerRig rig (oneMixer ({ makeChannel ("mono", 0), makeChannel ("aux", 1, 1) }));
    auto& channel = *rig.session().mixers[0]->channels[0];
    // Muted before the first run, the channel has no earlier level to fade down from.
    channel.mute = true;
    channel.findAuxSend ("aux")->sendLevel = 0.0f;
    rig.setInput ("mono", 0.5f);
    rig.runFrames (2 * rampFrames);

    auto& runtime = rig.channelRuntime ("mono");
    EXPECT_TRUE (allZero (rig.channelOutput ("mono"), 1024));
    // -100 dB is what a meter shows for silence, while the input meter reads 20 * log10 (0.5) =
    // -6.0206 dB because it is taken ahead of the mute.
    EXPECT_EQ (runtime.outputMeterLeft.peakDb.load(), -100.0f);
    EXPECT_EQ (runtime.outputMeterRight.peakDb.load(), -100.0f);
    EXPECT_NEAR (runtime.inputMeter.peakDb.load(), -6.0206f, 1.0e-3f);
    EXPECT_NEAR (leftAt (rig.auxBus (0, "aux"), 511), 0.5f, 1.0e-6f);
}

TEST (MixerProcessing, MonoPreFaderSendIsUnpannedAndPostFaderSendIsPanned)
{
    MixerRig rig (oneMixer ({ makeChannel ("mono", 0), makeChannel ("aux", 1, 1) }));
    auto& channel = *rig.session().mixers[0]->channels[0];
    auto& send = *channel.findAuxSend ("aux");
    channel.pan = -1.0f;
    // This gain is a factor of 0.5. With the pan hard left, the output is 0.5 * 1.1885022 =
    // 0.5942511 on the left and zero on the right, so the two tap points cannot be mistaken for
    // each other.
    channel.gainDb = -6.0206f;
    send.sendLevel = 0.0f;
    rig.setInput ("mono", 1.0f);
    rig.runFrames (2 * rampFrames);

    // The tap point is still as the rig made it, pre-fader. The mono signal goes to both sides at
    // full level, without the centre factor of 0.8403980.
    EXPECT_NEAR (leftAt (rig.auxBus (0, "aux"), 511), 1.0f, 1.0e-6f) << "pre-fader: before gain and pan";
    EXPECT_NEAR (rightAt (rig.auxBus (0, "aux"), 511), 1.0f, 1.0e-6f);

    send.tapPoint = 1;
    rig.runFrames (2 * rampFrames);
    EXPECT_NEAR (leftAt (rig.auxBus (0, "aux"), 511), 0.5f * compensation, 1.0e-5f) << "post-fader: the panned output";
    EXPECT_NEAR (rightAt (rig.auxBus (0, "aux"), 511), 0.0f, 1.0e-6f);
}

TEST (MixerProcessing, DisabledSendKeepsItsRampWhereItStood)
{
    // A block of 480 frames is half of the 960-frame ramp, so the first run stops the send's
    // fade-in at about 0.5.
    MixerRig rig (oneMixer ({ makeChannel ("st", 1), makeChannel ("aux", 1, 1) }), 480);
    auto& send = *rig.session().mixers[0]->channels[0]->findAuxSend ("aux");
    send.sendLevel = 0.0f;
    rig.setInput ("st", 1.0f, 1.0f);
    rig.run (480);

    // This reference is kept across the later runs, which is possible because nothing here
    // rebuilds the rig.
    auto& state = rig.channelRuntime ("st").auxSendStates[0];
    auto const halfway = state.gainRamp.current;
    EXPECT_NEAR (halfway, 0.5f, 1.0e-3f);

    send.sendEnabled = false;
    rig.run (480);
    EXPECT_TRUE (allZero (rig.auxBus (0, "aux"), 960));
    // Compared exactly: a disabled send must not advance its ramp by even one step, nor reset it.
    EXPECT_EQ (state.gainRamp.current, halfway);

    send.sendEnabled = true;
    rig.run (480);
    auto const* aux = rig.auxBus (0, "aux");
    EXPECT_GT (leftAt (aux, 0), halfway) << "resumes from where it stood, not from silence";
    // The remaining 480 steps of 1/960 take the gain from 0.5 to 1.0 on the block's last frame. A
    // ramp restarted from silence would only reach 0.5 here.
    EXPECT_NEAR (leftAt (aux, 479), 1.0f, 1.0e-6f);
}

TEST (MixerProcessing, AuxChannelsNeverSend)
{
    MixerRig rig (oneMixer ({ makeChannel ("st", 1), makeChannel ("aux1", 1, 1), makeChannel ("aux2", 1, 1) }));
    auto& mixer = *rig.session().mixers[0];
    mixer.channels[0]->findAuxSend ("aux1")->sendLevel = 0.0f;

    // An aux channel listing a send (not made by the model, but possible in a
    // file) still sends nothing.
    auto& aux1 = *mixer.channels[1];
    aux1.auxSends.push_back (std::make_shared<Okari::AuxSend> ("send_x", "aux2"));
    aux1.auxSends.back()->sendLevel = 0.0f;
    // A new send changes the list itself, not just a value in it, so the rig is rebuilt before
    // running.
    rig.rebuild();

    rig.setInput ("st", 1.0f, 1.0f);
    rig.runFrames (2 * rampFrames);
    // Shows that aux1 really carries a signal, without which the silence of aux2 would prove
    // nothing.
    EXPECT_NEAR (leftAt (rig.channelOutput ("aux1"), 511), 1.0f, 1.0e-6f);
    EXPECT_TRUE (allZero (rig.auxBus (0, "aux2"), 1024));
}

TEST (MixerProcessing, MonoAuxChannelIsMixedAsStereoFromItsBus)
{
    MixerRig rig (oneMixer ({ makeChannel ("st", 1), makeChannel ("aux", 0, 1) }));
    rig.session().mixers[0]->channels[0]->findAuxSend ("aux")->sendLevel = 0.0f;
    rig.setInput ("st", 0.5f, 0.25f);
    rig.runFrames (2 * rampFrames);

    auto& aux = rig.channelRuntime ("aux");
    // The unequal sides come through separately and unscaled. The mono path would give both sides
    // one signal times 0.8403980.
    EXPECT_NEAR (leftAt (rig.channelOutput ("aux"), 511), 0.5f, 1.0e-6f);
    EXPECT_NEAR (rightAt (rig.channelOutput ("aux"), 511), 0.25f, 1.0e-6f);

    // Levels go into the left and right input meters, which a type-0 channel
    // does not update; the mono input meter it updates stays silent.
    EXPECT_EQ (aux.inputMeter.peakDb.load(), -100.0f);
    EXPECT_EQ (aux.inputMeterLeft.peakDb.load(), -100.0f);
    EXPECT_GT (aux.inputMeterLeft.blockPeak.load(), 0.0f);
    EXPECT_NEAR (aux.outputMeterLeft.peakDb.load(), -6.0206f, 1.0e-3f);
}

TEST (MixerProcessing, MutedMainBusIsSilentWithSilentMeters)
{
    MixerRig rig (oneMixer ({ makeChannel ("st", 1) }));
    rig.setInput ("st", 1.0f, 1.0f);
    rig.runFrames (2 * rampFrames);
    EXPECT_NEAR (leftAt (rig.bus (0).data(), 511), 1.0f, 1.0e-6f);

    // The meters live in the mixer's runtime record, so the same reference shows the level before
    // the mute and the silence after it.
    auto& record = *rig.snapshot().mixers[0].runtime;
    EXPECT_NEAR (record.busMeterLeft.peakDb.load(), 0.0f, 1.0e-4f);

    // The mute reaches silence along its ramp; the block after it is silent.
    rig.session().mixers[0]->mainBusMute = true;
    rig.runFrames (2 * rampFrames);
    EXPECT_TRUE (allZero (rig.bus (0).data(), 1024));
    EXPECT_EQ (record.busMeterLeft.peakDb.load(), -100.0f);
    EXPECT_EQ (record.busMeterRight.peakDb.load(), -100.0f);
}

// Mute, solo (and the silence it gives the other channels) and the bus mute
// move the signal along the fader's 20 ms ramp instead of switching it at a
// block boundary: one ramp step a frame, exact silence at its end, and once
// heard again the very samples a channel never switched gives. The meters
// close on the ramped signal.
TEST (MixerProcessing, MuteAndSoloMoveAlongTheTwentyMillisecondRamp)
{
    enum class Switch
    {
        mute,      // of "a"
        otherSolo, // of "b"
        busMute
    };

    // "b" gets no signal in this test, so soloing it silences "a" without adding anything to the
    // bus.
    auto set = [] (Okari::SessionConfig& session, Switch which, bool on)
    {
        auto& mixer = *session.mixers[0];

        if (which == Switch::mute)
            mixer.channels[0]->mute = on;
        else if (which == Switch::otherSolo)
            mixer.channels[1]->solo = on;
        else
            mixer.mainBusMute = on;
    };

    struct Case
    {
        const char* name;
        bool stereo;
        Switch which;
        bool silences; // the change switches on and silences "a" (else it switches off and brings "a" back)
    };

    std::vector<Case> const cases{
        { "mute on", true, Switch::mute, true },
        { "mute off", true, Switch::mute, false },
        { "mono mute on", false, Switch::mute, true },
        { "another channel's solo on", true, Switch::otherSolo, true },
        { "another channel's solo off", true, Switch::otherSolo, false },
        { "mono, another channel's solo on", false, Switch::otherSolo, true },
        { "bus mute on", true, Switch::busMute, true },
        { "bus mute off", true, Switch::busMute, false },
    };

    // Six blocks of 256 make 1536 frames. The ramp ends on frame 959, inside the fourth block,
    // which leaves the last two blocks wholly settled and puts the end away from a block boundary.
    constexpr int block = 256;
    constexpr int blocks = 6;

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto const session = oneMixer ({ makeChannel ("a", c.stereo ? 1 : 0), makeChannel ("b", 0) });

        // What "a" gives on the bus while heard and never switched.
        MixerRig reference (session, block);
        reference.setInput ("a", 0.75f, 0.75f);
        reference.runFrames (4 * rampFrames);
        // The settled level is 0.75 for the stereo channel and 0.75 * 0.8403980 = 0.6302985 for
        // the mono one. It is taken from a run, not computed, because later checks compare bits.
        auto const full = leftAt (reference.bus (0).data(), block - 1);
        ASSERT_GT (full, 0.5f);

        MixerRig rig (session, block);
        rig.setInput ("a", 0.75f, 0.75f);
        // Starts in the opposite state and lets it settle, so that the switch below is the only
        // change the recorded blocks contain.
        set (rig.session(), c.which, ! c.silences);
        rig.runFrames (4 * rampFrames);
        ASSERT_TRUE (sameBits (leftAt (rig.bus (0).data(), block - 1), c.silences ? full : 0.0f));

        set (rig.session(), c.which, c.silences);
        auto const busOnly = c.which == Switch::busMute;
        auto& meter = busOnly ? rig.snapshot().mixers[0].runtime->busMeterLeft : rig.channelRuntime ("a").outputMeterLeft;
        std::vector<float> bus, channel;

        for (int b = 0; b < blocks; ++b)
        {
            {
                // The guard covers only the run. The vectors below may allocate as they grow, so
                // they are filled after its scope has closed.
                OkariTest::RealtimeGuard guard;
                rig.run (block);
                ASSERT_TRUE (guard.isClean()) << guard.describe();
            }

            auto const* out = busOnly ? rig.bus (0).data() : rig.channelOutput ("a");
            auto peak = 0.0f;

            for (int i = 0; i < block; ++i)
            {
                bus.push_back (leftAt (rig.bus (0).data(), i));
                channel.push_back (leftAt (rig.channelOutput ("a"), i));
                EXPECT_TRUE (sameBits (leftAt (out, i), rightAt (out, i)) || c.stereo == false) << i;
                peak = std::max (peak, std::abs (leftAt (out, i)));
            }

            // The published peak must be that of this block's ramped samples alone. During a
            // fade-out it falls block by block, with no louder value held over from the block
            // before.
            EXPECT_NEAR (meter.peakDb.load(), MeterState::toDb (peak), 1.0e-4f) << "block " << b;
        }

        // One ramp step a frame, never more, and each frame a step.
        auto const step = full / static_cast<float> (rampFrames);
        // Starting from the settled level means frame 0 must already have moved by one step.
        auto previous = c.silences ? full : 0.0f;

        for (int i = 0; i < rampFrames; ++i)
        {
            auto const move = c.silences ? previous - bus[(std::size_t)i] : bus[(std::size_t)i] - previous;
            ASSERT_GT (move, 0.5f * step) << "frame " << i;
            ASSERT_LT (move, 1.01f * step) << "frame " << i;
            previous = bus[(std::size_t)i];
        }

        // The ramp ends on exact silence, or on the very samples of a channel never switched.
        auto const end = c.silences ? 0.0f : full;

        // Begins at frame 959, the ramp's last, so the end value must be reached there and kept
        // through the remaining blocks.
        for (std::size_t i = rampFrames - 1; i < bus.size(); ++i)
            ASSERT_TRUE (sameBits (bus[i], end)) << "frame " << i << " is " << bus[i];

        // A bus mute leaves the channel as it was.
        if (busOnly)
            EXPECT_TRUE (sameBits (channel.back(), full));
    }
}

TEST (MixerProcessing, MainBusGainRampsAndSumsEveryChannel)
{
    MixerRig rig (oneMixer ({ makeChannel ("s1", 1), makeChannel ("s2", 1) }));
    rig.session().mixers[0]->mainBusGainDb = -6.0206f;
    rig.setInput ("s1", 1.0f, 0.5f);
    rig.setInput ("s2", 0.25f, 0.25f);
    rig.runFrames (2 * rampFrames);

    // The sums are 1.0 + 0.25 on the left and 0.5 + 0.25 on the right, halved by the bus gain to
    // 0.625 and 0.375.
    EXPECT_NEAR (leftAt (rig.bus (0).data(), 511), 0.5f * 1.25f, 1.0e-5f);
    EXPECT_NEAR (rightAt (rig.bus (0).data(), 511), 0.5f * 0.75f, 1.0e-5f);

    // A later change reaches the bus: its law is not kept from the first block.
    rig.session().mixers[0]->mainBusGainDb = 0.0f;
    rig.runFrames (2 * rampFrames);
    EXPECT_NEAR (leftAt (rig.bus (0).data(), 511), 1.25f, 1.0e-5f);
    EXPECT_NEAR (rightAt (rig.bus (0).data(), 511), 0.75f, 1.0e-5f);
}

TEST (MixerProcessing, UndersizedRecordsProduceSilence)
{
    MixerRig rig (oneMixer ({ makeChannel ("st", 1) }));
    rig.setInput ("st", 1.0f, 1.0f);
    auto& record = *rig.snapshot().mixers[0].runtime;
    auto const& runtime = rig.channelRuntime ("st");

    // A block longer than the buffers were sized for: its bus, stale from
    // an earlier block, is silenced and nothing past it is touched.
    std::vector<float> bus (4096, 7.0f);
    processMixer (rig.snapshot().mixers[0], rig.manager.getRuntimeState()->channelInputBuffersById, bus.data(), 1024, sampleRate, rig.snapshot().metering);
    EXPECT_TRUE (allZero (bus.data(), 2048));
    EXPECT_EQ (bus[2048], 7.0f);
    // The rig has not run before this call, so the target is still at its initial zero. A
    // processed channel would have set it to the gain it was heading for.
    EXPECT_EQ (runtime.gainRamp.target, 0.0f) << "nothing ran";

    // Fewer channel buffers than channels.
    record.channelCapacity = 0;
    // Filled again, since the zeros left by the first call would otherwise pass the check.
    std::fill (bus.begin(), bus.end(), 7.0f);
    processMixer (rig.snapshot().mixers[0], rig.manager.getRuntimeState()->channelInputBuffersById, bus.data(), 512, sampleRate, rig.snapshot().metering);
    EXPECT_TRUE (allZero (bus.data(), 1024));
    EXPECT_EQ (record.busGainRamp.target, 0.0f);
}

TEST (MixerProcessing, ChannelWithoutAnInputIsSkippedButSummedSilent)
{
    MixerRig rig (oneMixer ({ makeChannel ("s1", 1), makeChannel ("s2", 1) }));
    rig.setInput ("s1", 1.0f, 1.0f);
    rig.setInput ("s2", 1.0f, 1.0f);
    rig.runFrames (2 * rampFrames);

    auto& state = *rig.manager.getRuntimeState();
    // Takes only the entry for "s2" out of the input map; the mixer still lists the channel and
    // must cope with finding no buffer for it.
    auto const saved = state.channelInputBuffersById.extract ("s2");
    auto const peakBefore = rig.channelRuntime ("s2").outputMeterLeft.peakDb.load();
    rig.run (512);

    // The earlier runs left 1.0 in this buffer, so it has to be cleared even though the channel is
    // skipped. Left stale, it would bring the bus sum to 2.0.
    EXPECT_TRUE (allZero (rig.channelOutput ("s2"), 1024));
    EXPECT_EQ (rig.channelRuntime ("s2").outputMeterLeft.peakDb.load(), peakBefore) << "not metered";
    EXPECT_NEAR (leftAt (rig.bus (0).data(), 511), 1.0f, 1.0e-6f);
}

TEST (MixerProcessing, InsertsRunAtTheirPlacesInStripAndBus)
{
    MixerRig rig (oneMixer ({ makeChannel ("st", 1), makeChannel ("aux", 1, 1) }));
    auto& mixer = *rig.session().mixers[0];
    auto& channel = *mixer.channels[0];
    channel.findAuxSend ("aux")->sendLevel = 0.0f;

    // Each fake plug-in halves its signal, so a level shows how many of them it went through: 0.5
    // after one, 0.25 after two.
    FakePluginSlots plugins;
    plugins.insert (*rig.manager.getChannelPreFaderChain (0, 0), channel.preFaderInserts, 0.5f);
    plugins.insert (*rig.manager.getChannelPostFaderChain (0, 0), channel.postFaderInserts, 0.5f);
    plugins.insert (*rig.manager.getMainBusPreChain (0), mixer.mainBusPreChain, 0.5f);
    auto* busPost = plugins.insert (*rig.manager.getMainBusPostChain (0), mixer.mainBusPostChain, 0.5f);

    rig.setInput ("st", 1.0f, 1.0f);
    rig.runFrames (2 * rampFrames);

    // The pre-fader send taps after the pre-fader inserts; the output and its
    // meters come after the post-fader inserts; the bus runs both its chains.
    EXPECT_NEAR (leftAt (rig.auxBus (0, "aux"), 511), 0.5f, 1.0e-6f);
    EXPECT_NEAR (leftAt (rig.channelOutput ("st"), 511), 0.25f, 1.0e-6f);
    EXPECT_NEAR (rig.channelRuntime ("st").outputMeterLeft.peakDb.load(), -12.0412f, 1.0e-3f);
    // The channel's 0.25 and the aux channel's 0.5 sum to 0.75, and the two bus chains quarter
    // that to 0.1875.
    EXPECT_NEAR (rightAt (rig.bus (0).data(), 511), (0.25f + 0.5f) * 0.25f, 1.0e-6f);

    // A muted bus is silent after its post inserts, which still run.
    auto const calls = busPost->processCalls.load();
    mixer.mainBusMute = true;
    rig.runFrames (2 * rampFrames);
    EXPECT_TRUE (allZero (rig.bus (0).data(), 1024));
    EXPECT_GT (busPost->processCalls.load(), calls);
}
