#pragma once

#include "engine/MeterAccumulation.h"
#include "engine/MixerProcessing.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace Okari
{
    struct RoutingConnection;
}
struct RuntimeSnapshot;
struct SnapshotChannel;

/**
    What the audio callback works out once per snapshot so a block looks
    nothing up: the routes' ends resolved to buffers, the routes sorted by
    what a block does with them, the bus taps and the channels that read
    their sources themselves. Made with the buffers it points into, on the
    message thread; a structural edit makes a new one beside the one in use
    and the callback swaps them in one step at a block's start.
*/
struct RouteResolution
{
    /** Where a channel sits in the snapshot: mixer and channel position. */
    struct ChannelLocation
    {
        std::size_t mixer = 0;
        std::size_t channel = 0;
    };

    /** A route's ends as the buffers sized for one snapshot resolve them, so
        a block needs no lookup by id, and its level converted once per
        change. Used only while that snapshot is the one being mixed. */
    struct ResolvedRoute
    {
        float* channelInput = nullptr;
        const SnapshotChannel* channel = nullptr;
        std::size_t ownerMixer = std::numeric_limits<std::size_t>::max();
        const SnapshotChannel* ownerChannel = nullptr;
        const float* dawReturn = nullptr;
        /** The snapshot mixer whose bus a bus route reads, when its id is unique. */
        std::size_t sourceMixer = std::numeric_limits<std::size_t>::max();
        float gainDb = std::numeric_limits<float>::quiet_NaN();
        float factor = 0.0f;
        /** Position of channelInput in the runtime state's input storage. */
        std::size_t inputSlot = std::numeric_limits<std::size_t>::max();
    };

    /** A stereo input's first route held back, so that a route into its
        other side can store both sides in one pass. */
    struct HeldSide
    {
        float* input = nullptr;
        const float* source = nullptr;
        float factor = 0.0f;
        int side = -1;
    };

    /** A mixer's bus side that alone writes a hardware output or DAW Send
        (no other route names it): written right after its mixer, in one
        pass that also finds the written floats' peak, instead of a route
        pass and a metering pass after every mixer. The flag of what it wrote
        is writtenByTap, its peak in hardwareOutputPeaks or dawSendPeaks. */
    struct BusTap
    {
        std::size_t route = 0;
        std::size_t destination = 0;
        bool dawSend = false;
    };

    /** A mixer's taps, at most two a side (further routes take the route
        passes), and the stores of the switched-on ones as the block that
        noted them made them: kept while no live setting changed and every
        destination is where it was. */
    struct MixerTaps
    {
        static constexpr int perSide = 2;
        BusTap taps[2][perSide];
        int numTaps[2] = {};
        MeterAccumulation::SideStore stores[2 * perSide]; // the left side's first
        const BusTap* storeTaps[2 * perSide] = {};
        int numLeft = 0, numStores = 0;
        bool noted = false;
        std::uint64_t atChange = 0;
        bool hardware = false, dawSends = false;
    };

    /** A regular channel fed only by its one route (mono) or one per side
        (stereo) from hardware inputs or DAW Returns, no bus among them: its
        channel reads the sources itself, so the routes leave the route pass. */
    struct RoutedChannel
    {
        /** One side's route as a block reads it: its switch and level, and
            its DAW Return or hardware input. */
        struct Side
        {
            const Okari::RoutingConnection* live = nullptr;
            const float* dawReturn = nullptr;
            int hardwareInput = -1;
            float gainDb = std::numeric_limits<float>::quiet_NaN();
            float factor = 0.0f;
            const MeterState* meter = nullptr; // the channel's input meter of this side
        };

        RoutedInput* input = nullptr;
        const bool* roadsTaken = nullptr; // its mixer's notedRoadsTaken
        std::size_t slot = 0;
        Side sides[2];
    };

    /** What the last setRoutedInputs read: while no live setting has changed
        since and every hardware input a routed channel reads is where it
        was, the entries it set still hold. */
    struct RoutedInputsNote
    {
        bool valid = false;
        std::uint64_t atChange = 0;
    };

    /** For each source a routed channel reads, one side reading it: the
        hardware inputs by index below readHardwareSlots, then the DAW
        Returns by index. When that side's mixer took every noted road in
        the block and the side read the source at a factor of 1, the
        channel's input meter closed on the source's own peak: its level is
        the source's, and the source is not read again to meter it. */
    struct SourceReader
    {
        const RoutedInput* entry = nullptr;
        bool right = false;
        const MeterState* meter = nullptr;
        const bool* roadsTaken = nullptr;
        const float* dawReturn = nullptr; // the source of a DAW Return's slot
        /** The source the entry reads at a factor of exactly 1, so that meter
            closes on its peak; null for none. Set with the entries by
            setRoutedInputs. */
        const float* unitySource = nullptr;
    };

    /** Built with the buffers, so a route finds its channel with one lookup
        instead of a walk over every mixer. */
    std::unordered_map<std::string, ChannelLocation> channelLocations;

    std::vector<ResolvedRoute> resolvedRoutes;

    /** Per channel input storage: written by a route in this block. */
    std::vector<unsigned char> inputWritten;
    std::vector<std::size_t> unroutedSlots; // the inputs no routed channel owns: only these may need clearing

    /** DAW Sends a route added into during this block (see the hardware
        outputs' flags), and how many leading frames of each are known +0:
        cleared by a block no route wrote it in, and written by nothing since. */
    std::vector<unsigned char> dawSendWritten;
    std::vector<int> dawSendSilentFrames;
    std::vector<float> dawSendPeaks; // linear; sized with the written flags

    /** Whether a resolved route finds its bus by id (a mixer id that is not
        unique): only then do resolved blocks keep the buses by id. */
    bool busBuffersReadById = false;
    std::vector<MixerTaps> busTaps; // by snapshot mixer
    std::vector<std::size_t> untappedHardwareOutputRoutes, untappedDawSendRoutes;

    std::vector<HeldSide> heldSides;    // by input slot
    std::vector<std::size_t> heldSlots; // reserved for every slot

    // Positions in the snapshot's route list by what a block does with them,
    // so no step walks the routes of the others.
    std::vector<std::size_t> channelInputRoutes;
    std::vector<std::vector<std::size_t>> busRoutesByMixer;
    std::vector<std::size_t> hardwareOutputRoutes;
    std::vector<std::size_t> dawSendRoutes;

    /** By snapshot mixer position. */
    std::vector<ResolvedMixerBuffers> resolvedMixers;

    std::vector<RoutedChannel> routedChannels;
    RoutedInputsNote routedInputsNote;
    std::vector<int> routedHardwareInputs;         // each hardware input a routed channel reads, once
    std::vector<const float*> notedHardwareInputs; // where they were when noted

    std::vector<SourceReader> sourceReaders;
    int readHardwareSlots = 0;

    const RuntimeSnapshot* resolvedSnapshot = nullptr;
    std::uint64_t resolvedGeneration = 0;
    std::size_t resolvedRouteCount = 0; // resolvedRoutes' size, held for the blocks' check
};
