/*
 * Pure conversions on endpoint values: id and channel become a text key, a kind becomes a route
 * type number, and a colour text becomes ARGB.
 */
#include "ui/routing/RoutingEndpoint.h"

juce::String RoutingEndpoint::getKey() const
{
    return makeKey (id, channel);
}

juce::String RoutingEndpoint::makeKey (const juce::String& endpointId, int channelIndex)
{
    return endpointId + "|" + juce::String (channelIndex);
}

int RoutingEndpoint::toSourceType (int kind) noexcept
{
    if (kind == RoutingEndpointKind::DawReturn)
        return 1;

    if (kind == RoutingEndpointKind::MixerBus)
        return 2;

    return 0;
}

// Source kinds and unknown numbers also end up as 2, so a caller has to ask isDestinationKind
// before it relies on the result.
int RoutingEndpoint::toDestinationType (int kind) noexcept
{
    if (kind == RoutingEndpointKind::DawSend)
        return 1;

    if (kind == RoutingEndpointKind::MixerChannel)
        return 0;

    return 2;
}

bool RoutingEndpoint::isSourceKind (int kind) noexcept
{
    return kind == RoutingEndpointKind::HardwareIn || kind == RoutingEndpointKind::DawReturn || kind == RoutingEndpointKind::MixerBus;
}

bool RoutingEndpoint::isDestinationKind (int kind) noexcept
{
    return kind == RoutingEndpointKind::HardwareOut || kind == RoutingEndpointKind::DawSend || kind == RoutingEndpointKind::MixerChannel;
}

std::uint32_t RoutingEndpoint::parseColour (const juce::String& text)
{
    // The hex reader skips characters that are not hex digits, so "#FF4CAF50" gives 0xFF4CAF50;
    // six digits alone leave alpha at 0.
    return text.isEmpty() ? 0u : static_cast<std::uint32_t> (text.getHexValue32());
}
