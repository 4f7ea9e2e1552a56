#pragma once

#include <juce_core/juce_core.h>

/** The one set of node-type and property identifiers of the session schema.
    The live session tree, the session file and the validator all use these;
    the two trees share many names but not one shape, so some identifiers
    belong to only one of them. Each constant's name is its own text. */
namespace Okari::IDs
{
    // Node types shared by the live tree and the session file.
    inline const juce::Identifier Session{ "Session" };
    inline const juce::Identifier Mixer{ "Mixer" };
    inline const juce::Identifier Channel{ "Channel" };
    inline const juce::Identifier AuxSends{ "AuxSends" };
    inline const juce::Identifier AuxSend{ "AuxSend" };
    inline const juce::Identifier Hardware{ "Hardware" };
    inline const juce::Identifier IPC{ "IPC" };
    inline const juce::Identifier Routing{ "Routing" };
    inline const juce::Identifier InsertChain{ "InsertChain" };
    inline const juce::Identifier PluginSlot{ "PluginSlot" };

    // Node types of the live tree only.
    inline const juce::Identifier MainBus{ "MainBus" };
    inline const juce::Identifier HardwareInput{ "HardwareInput" };
    inline const juce::Identifier HardwareOutput{ "HardwareOutput" };
    inline const juce::Identifier IPCInput{ "IPCInput" };
    inline const juce::Identifier IPCOutput{ "IPCOutput" };
    inline const juce::Identifier Route{ "Route" };

    // Node types of the session file only.
    inline const juce::Identifier GlobalSettings{ "GlobalSettings" };
    inline const juce::Identifier MeterConfig{ "MeterConfig" };
    inline const juce::Identifier Mixers{ "Mixers" };
    inline const juce::Identifier Channels{ "Channels" };
    inline const juce::Identifier Connections{ "Connections" };
    inline const juce::Identifier Connection{ "Connection" };
    inline const juce::Identifier IPCChannel{ "IPCChannel" };
    inline const juce::Identifier Inputs{ "Inputs" };
    inline const juce::Identifier Outputs{ "Outputs" };
    inline const juce::Identifier InputChannelNames{ "InputChannelNames" };
    inline const juce::Identifier OutputChannelNames{ "OutputChannelNames" };

    // Session.
    inline const juce::Identifier name{ "name" };
    inline const juce::Identifier activeMixerIndex{ "activeMixerIndex" };
    inline const juce::Identifier version{ "version" };
    inline const juce::Identifier sessionName{ "sessionName" };
    inline const juce::Identifier timestamp{ "timestamp" };

    // GlobalSettings and MeterConfig (file only).
    inline const juce::Identifier panLaw{ "panLaw" };
    inline const juce::Identifier type{ "type" };
    inline const juce::Identifier peakHoldTimeMs{ "peakHoldTimeMs" };
    inline const juce::Identifier peakDecayRate{ "peakDecayRate" };
    inline const juce::Identifier rmsWindowMs{ "rmsWindowMs" };
    inline const juce::Identifier meterMinDb{ "meterMinDb" };
    inline const juce::Identifier meterMaxDb{ "meterMaxDb" };

    // Mixer and MainBus.
    inline const juce::Identifier uniqueId{ "uniqueId" };
    inline const juce::Identifier id{ "id" };
    inline const juce::Identifier mixerColour{ "mixerColour" };
    inline const juce::Identifier auxSplitUserMoved{ "auxSplitUserMoved" };
    inline const juce::Identifier mainBusGainDb{ "mainBusGainDb" };
    inline const juce::Identifier mainBusMute{ "mainBusMute" };

    // Channel.
    inline const juce::Identifier index{ "index" };
    inline const juce::Identifier gainDb{ "gainDb" };
    inline const juce::Identifier pan{ "pan" };
    inline const juce::Identifier mute{ "mute" };
    inline const juce::Identifier solo{ "solo" };
    inline const juce::Identifier inputSourceId{ "inputSourceId" };
    inline const juce::Identifier inputChannelIndex{ "inputChannelIndex" };
    inline const juce::Identifier channelType{ "channelType" };
    inline const juce::Identifier channelKind{ "channelKind" };
    inline const juce::Identifier channelColour{ "channelColour" };

    // AuxSend.
    inline const juce::Identifier sendId{ "sendId" };
    inline const juce::Identifier targetAuxId{ "targetAuxId" };
    inline const juce::Identifier sendLevel{ "sendLevel" };
    inline const juce::Identifier sendEnabled{ "sendEnabled" };
    inline const juce::Identifier tapPoint{ "tapPoint" };

    // Hardware and its channels.
    inline const juce::Identifier deviceName{ "deviceName" };
    inline const juce::Identifier sampleRate{ "sampleRate" };
    inline const juce::Identifier bufferSize{ "bufferSize" };
    inline const juce::Identifier hwChannelColour{ "hwChannelColour" };

    // IPC and its channels.
    inline const juce::Identifier channelIndex{ "channelIndex" };
    inline const juce::Identifier ipcChannelColour{ "ipcChannelColour" };
    inline const juce::Identifier numInputChannels{ "numInputChannels" };
    inline const juce::Identifier numOutputChannels{ "numOutputChannels" };

    // Route (live tree) and Connection (file).
    inline const juce::Identifier sourceId{ "sourceId" };
    inline const juce::Identifier sourceType{ "sourceType" };
    inline const juce::Identifier sourceChannelIndex{ "sourceChannelIndex" };
    inline const juce::Identifier destinationId{ "destinationId" };
    inline const juce::Identifier destinationType{ "destinationType" };
    inline const juce::Identifier destinationChannelIndex{ "destinationChannelIndex" };
    inline const juce::Identifier enabled{ "enabled" };

    // InsertChain.
    inline const juce::Identifier chainType{ "chainType" };
    inline const juce::Identifier parentChannelId{ "parentChannelId" };
    inline const juce::Identifier chainBypassed{ "chainBypassed" };

    // PluginSlot.
    inline const juce::Identifier slotId{ "slotId" };
    inline const juce::Identifier slotIndex{ "slotIndex" };
    inline const juce::Identifier bypassed{ "bypassed" };
    inline const juce::Identifier pluginName{ "pluginName" };
    inline const juce::Identifier pluginFormat{ "pluginFormat" };
    inline const juce::Identifier pluginFileOrId{ "pluginFileOrId" };
    inline const juce::Identifier pluginUid{ "pluginUid" };
    inline const juce::Identifier pluginState{ "pluginState" };
} // namespace Okari::IDs
