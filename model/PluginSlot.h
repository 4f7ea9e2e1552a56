#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Okari
{
    /** One insert of a chain: which plug-in it hosts, whether it is bypassed,
        and the plug-in's last reported state. Message thread only, except the
        bypass flag, which the audio thread reads once per block. */
    struct PluginSlot
    {
        PluginSlot (std::string slotId, juce::PluginDescription description, std::int32_t slotIndex);
        PluginSlot (std::string slotId, std::int32_t slotIndex);

        bool hasPlugin() const;

        void setBypassed (bool shouldBeBypassed);
        bool isBypassed() const;

        void captureState (juce::AudioProcessor* instance);
        void restoreState (juce::AudioProcessor* instance) const;

        std::shared_ptr<PluginSlot> clone() const;

        juce::ValueTree toValueTree() const;

        /** Reads a slot node; a "pluginState" text that isStoredStateText
            refuses leaves the state empty rather than allocating what it claims. */
        static std::shared_ptr<PluginSlot> fromValueTree (const juce::ValueTree& tree);

        /** The largest plug-in state a slot takes from stored text. */
        static constexpr std::size_t maxStoredStateBytes = 64 * 1024 * 1024;

        /** Whether the text is a state exactly as toValueTree writes it: a
            decimal byte count of at most maxStoredStateBytes, a dot, and
            precisely as many base-64 digits as that count needs. */
        static bool isStoredStateText (const juce::String& text);

        std::string slotId;
        juce::PluginDescription description;
        // Written on the message thread while the audio thread reads it.
        std::atomic<bool> bypassed{ false };
        juce::MemoryBlock pluginState;
        std::string parentChannelId;
        std::int32_t slotIndex = 0;
    };

    /** 32 lower-case hexadecimal digits of a new random juce::Uuid. */
    std::string makeJuceUuidDigits();
} // namespace Okari
