#pragma once

#include "model/SessionConfig.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <string>

/** Conversion between a session and the tree a session file stores. The
    file tree shares identifiers with the live session tree but not its shape;
    these functions never touch the live tree. Readers report why they refused
    a tree on the debugger output only. */
namespace Okari::SessionSerializer
{
    /** The file tree, stamped with the current time. */
    juce::ValueTree toValueTree (const SessionConfig& session);

    /** The file tree with a given "timestamp" (milliseconds since 1970 UTC). */
    juce::ValueTree toValueTree (const SessionConfig& session, juce::int64 timestampMs);

    /** Fills a newly constructed session from a file tree. After false the
        session is partly filled and must be discarded. */
    bool fromValueTree (const juce::ValueTree& tree, SessionConfig& session);

    juce::ValueTree serializeGlobalSettings (const SessionConfig& session);
    bool deserializeGlobalSettings (const juce::ValueTree& node, SessionConfig& session);

    juce::ValueTree serializeHardware (const HardwareConfig& hardware);
    bool deserializeHardware (const juce::ValueTree& node, HardwareConfig& hardware);

    juce::ValueTree serializeIPC (const IPCConfig& ipc);
    bool deserializeIPC (const juce::ValueTree& node, IPCConfig& ipc);

    juce::ValueTree serializeMixers (const std::vector<std::shared_ptr<MixerConfig>>& mixers);
    bool deserializeMixers (const juce::ValueTree& node, std::vector<std::shared_ptr<MixerConfig>>& mixers);

    juce::ValueTree serializeMixer (const MixerConfig& mixer);
    bool deserializeMixer (const juce::ValueTree& node, std::shared_ptr<MixerConfig>& mixer);

    juce::ValueTree serializeChannel (const ChannelConfig& channel);
    bool deserializeChannel (const juce::ValueTree& node, std::shared_ptr<ChannelConfig>& channel);

    /** Applies the stored levels, switches and tap points to the sends the
        channel already has; never creates a send. */
    void deserializeAuxSends (const juce::ValueTree& channelNode, ChannelConfig& channel);

    juce::ValueTree serializeRouting (const RoutingConfig& routing);
    bool deserializeRouting (const juce::ValueTree& node, RoutingConfig& routing);

    juce::ValueTree serializeConnection (const RoutingConnection& connection);
    bool deserializeConnection (const juce::ValueTree& node, RoutingConnection& connection);

    std::string channelTypeToString (std::int32_t channelType);
    std::int32_t channelTypeFromString (const std::string& text);
    std::string channelKindToString (std::int32_t channelKind);
    std::int32_t channelKindFromString (const std::string& text);

    /** Channels per direction that a hardware name list may hold. */
    constexpr int MAX_CHANNELS = 256;

    /** The format version this program writes and the newest it reads. */
    constexpr int currentVersion = 1;
} // namespace Okari::SessionSerializer
