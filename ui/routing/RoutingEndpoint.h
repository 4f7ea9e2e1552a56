#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** What an endpoint of the routing matrix is. A plain int so that values
    outside the known range can still be carried and filtered. */
namespace RoutingEndpointKind
{
    enum : int
    {
        HardwareIn = 0,
        HardwareOut = 1,
        DawSend = 2,
        DawReturn = 3,
        MixerChannel = 4,
        MixerBus = 5
    };
} // namespace RoutingEndpointKind

/** One row or column of the routing matrix, held by value so that lists and
    cells own their copies. */
struct RoutingEndpoint
{
    int kind = RoutingEndpointKind::HardwareIn;
    juce::String id;
    juce::String label;
    juce::String group;
    int index = 0;
    int channel = 0;
    std::uint32_t colour = 0;

    /** The owning mixer's unique id for bus and channel sides, else empty.
        Mixers are told apart by it; names may repeat. */
    juce::String mixerId;

    /** "<id>|<channel>", the form routes are matched by. */
    juce::String getKey() const;

    static juce::String makeKey (const juce::String& endpointId, int channelIndex);

    /** The route source type for a kind: DAW return 1, mixer bus 2, else 0. */
    static int toSourceType (int kind) noexcept;

    /** The route destination type for a kind: DAW send 1, channel 0, else 2. */
    static int toDestinationType (int kind) noexcept;

    static bool isSourceKind (int kind) noexcept;
    static bool isDestinationKind (int kind) noexcept;

    /** A colour text of the live tree as ARGB; empty text gives 0. */
    static std::uint32_t parseColour (const juce::String& text);
};
