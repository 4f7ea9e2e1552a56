#pragma once

#include "model/MeterState.h"
#include "model/SessionConfig.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ChannelRuntime;
struct MixerRuntime;

struct SnapshotChannel
{
    std::string id;
    int type = 0; // 0 mono, 1 stereo
    int role = 0; // 0 regular, 1 aux
    Okari::ChannelConfig* config = nullptr;
    ChannelRuntime* runtime = nullptr;
};

struct SnapshotMixer
{
    std::string id;
    std::vector<SnapshotChannel> channels;
    Okari::MixerConfig* config = nullptr;
    MixerRuntime* runtime = nullptr;
    /** The session's pan law for mono channels, taken at the rebuild. */
    float panLawDb = -3.0f;
};

/** One route with its endpoint numbers parsed in advance. Gain and enabled
    state stay in the live connection, so an edit of either is heard in the
    next block without a rebuild. */
struct SnapshotConnection
{
    int sourceType = 0;
    std::string sourceId;
    int sourceChannelIndex = 0;
    int destinationType = 2;
    std::string destinationId;
    int destinationChannelIndex = 0;
    Okari::RoutingConnection* live = nullptr;
    int sourceIndex = -1;
    int destinationIndex = -1;
};

/**
    The immutable list of mixers, channels and routes the audio thread walks in
    one block. Built on the message thread, published by one atomic exchange
    and never changed afterwards. It owns its lists and strings and shares
    the session's mixer and channel records it points to, so a record an edit
    drops from the session lives as long as a snapshot the audio thread may
    still mix from; every other pointer refers to the session or the runtime
    state.
*/
struct RuntimeSnapshot
{
    std::vector<SnapshotMixer> mixers;
    std::vector<SnapshotConnection> connections;

    /** The session's routes; a snapshot without them is unusable. */
    const Okari::RoutingConfig* routing = nullptr;

    MeteringSettings metering;
    std::uint64_t generation = 0;

    std::vector<std::shared_ptr<Okari::MixerConfig>> mixerRecords;
    std::vector<std::shared_ptr<Okari::ChannelConfig>> channelRecords;
};
