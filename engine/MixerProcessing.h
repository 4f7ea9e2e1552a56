#pragma once

#include "model/MeterState.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Okari
{
    struct ChannelConfig;
    struct MixerConfig;
} // namespace Okari

struct AuxSendState;
struct ChannelRuntime;
struct MixerRuntime;
struct SnapshotMixer;

// The mixing of one mixer in one audio block, as separate steps: the channel
// strips (input meter, pre-fader inserts, fader and pan or balance, post-fader
// inserts, mute and solo, output meters, aux sends), the aux channels fed from
// their aux buses, and the main bus with its inserts, gain, mute and meters.
//
// Live values are read once per block from the session's atomics and reach
// the signal through 20 ms ramps. Everything here runs on the audio thread and
// only looks up prepared maps and writes into prepared buffers: no allocation,
// no lock. Stereo buffers are interleaved (left, right, ...).
//
// The mixer's loop is in MixerProcessing.cpp, each step it runs in a file of
// its own (MixerProcessingChannelStrips, -AuxSends, -MainBus); the inline
// pieces they share are in MixingSteps.h.

/** Channel id to a buffer: channel inputs, aux buses. */
using BufferPointerMap = std::unordered_map<std::string, float*>;

/** Mixes one mixer into busBuffer (at least 2 × numSamples floats, each of
    which it writes). A mixer whose runtime was sized for fewer channels or a
    shorter block produces silence in this block. Every channel works out its
    road anew in every block, as the plain road resolved blocks are checked
    against. */
void processMixer (const SnapshotMixer& mixer, const BufferPointerMap& channelInputs, float* busBuffer,
                   int numSamples, float sampleRate, const MeteringSettings& metering);

/** A channel input its routes give straight from their sources: per side
    0 + factor × source, what the routes would store into buffer (a null side
    is +0; a mono input reads only left). The channel forms it while it reads
    it, and stores it into buffer only when something else reads it there. */
struct RoutedInput
{
    const float* left = nullptr;
    const float* right = nullptr;
    float leftFactor = 0.0f;
    float rightFactor = 0.0f;
    float* buffer = nullptr;

    bool isSet() const noexcept { return left != nullptr || right != nullptr; }
};

/** One mixer's buffers found once for a snapshot when the buffers were sized,
    by position in the snapshot's channel list: each channel's input (null
    for none) and each aux channel's aux bus (null for the other channels).
    routedInputs, when it has an entry per channel, holds the inputs the
    callback set for this block to be read from their sources. */
struct ResolvedMixerBuffers
{
    std::vector<const float*> channelInputs;
    std::vector<float*> auxBuses;
    std::vector<RoutedInput> routedInputs;
    /** The channel outputs the bus sums, in channel order (those of the
        channels with a config and a runtime); empty: formed per block. */
    std::vector<float*> busInputs;
};

/** The same mixing with the buffers already found, so the block looks up
    nothing by id. Silence when buffers has fewer entries than the mixer has
    channels. */
void processMixer (const SnapshotMixer& mixer, const ResolvedMixerBuffers& buffers, float* busBuffer, int numSamples,
                   float sampleRate, const MeteringSettings& metering);

/** The channels a strip is mixed on before its fader, and so the channels
    its pre-fader buffer holds and its inserts are prepared for: an aux
    channel reads its stereo aux bus whatever its type. */
int preFaderChannels (const Okari::ChannelConfig& config) noexcept;

/** The channels a strip's post-fader buffer and a main bus's insert buffer
    hold, and so what their inserts are prepared for: both are stereo. */
constexpr int postFaderChannels = 2;
constexpr int mainBusChannels = 2;

void processMonoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                         int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                         float panLawDb, const BufferPointerMap* auxBuses, const RoutedInput* routed = nullptr);

void processStereoChannel (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* input, float* output,
                           int numSamples, float sampleRate, bool anySolo, const MeteringSettings& metering,
                           const BufferPointerMap* auxBuses, const RoutedInput* routed = nullptr);

void processAuxSends (Okari::ChannelConfig& config, ChannelRuntime& runtime, const float* preFaderTap,
                      const float* output, int sourceChannels, int numSamples, float sampleRate,
                      const BufferPointerMap& auxBuses);

void addAuxSendStereo (AuxSendState& state, const float* stereoSource, float* auxBus, int numSamples);
void addAuxSendMono (AuxSendState& state, const float* monoSource, float* auxBus, int numSamples);

/** Lists the channel outputs a mixer's bus sums, in channel order: those of
    the channels with a config and a runtime, at most limit of them. Within
    the list's reserved capacity it allocates nothing. */
void listBusInputs (const SnapshotMixer& mixer, std::vector<float*>& into, std::size_t limit);

void processMainBus (Okari::MixerConfig& config, MixerRuntime& runtime, float* const* inputs, int numInputs,
                     float* busBuffer, int numSamples, float sampleRate, const MeteringSettings& metering);

