#include "model/PluginSlot.h"

#include <climits>

namespace Okari
{
    namespace
    {
        const juce::Identifier pluginSlotType ("PluginSlot");

        // Leading decimal number after optional white space and a sign; 0 when
        // there are no digits. Out-of-range values saturate instead of wrapping.
        int parseLeadingInt (const juce::String& text)
        {
            auto p = text.getCharPointer().findEndOfWhitespace();
            bool negative = false;

            if (*p == '-' || *p == '+')
            {
                negative = (*p == '-');
                ++p;
            }

            long long value = 0;

            for (;;)
            {
                auto const c = *p;

                if (c < '0' || c > '9')
                    break;

                value = value * 10 + (c - '0');

                if (value > static_cast<long long> (INT_MAX) + 1)
                {
                    value = static_cast<long long> (INT_MAX) + 1;
                    break;
                }

                ++p;
            }

            if (negative)
                return static_cast<int> (-value);

            return static_cast<int> (juce::jmin (value, static_cast<long long> (INT_MAX)));
        }
    } // namespace

    std::string makeJuceUuidDigits()
    {
        return juce::Uuid().toString().toLowerCase().toStdString();
    }

    PluginSlot::PluginSlot (std::string id, juce::PluginDescription desc, std::int32_t index)
        : slotId (std::move (id))
        , description (std::move (desc))
        , slotIndex (index)
    {
    }

    PluginSlot::PluginSlot (std::string id, std::int32_t index)
        : PluginSlot (std::move (id), juce::PluginDescription(), index)
    {
    }

    bool PluginSlot::hasPlugin() const
    {
        return description.name.isNotEmpty();
    }

    void PluginSlot::setBypassed (bool shouldBeBypassed)
    {
        bypassed.store (shouldBeBypassed, std::memory_order_relaxed);
    }

    bool PluginSlot::isBypassed() const
    {
        return bypassed.load (std::memory_order_relaxed);
    }

    void PluginSlot::captureState (juce::AudioProcessor* instance)
    {
        if (instance == nullptr)
            return;

        // A plug-in may append to the block it is handed; a fresh block keeps
        // repeated captures from growing the stored state.
        juce::MemoryBlock fresh;
        instance->getStateInformation (fresh);
        pluginState = std::move (fresh);
    }

    void PluginSlot::restoreState (juce::AudioProcessor* instance) const
    {
        if (instance == nullptr || pluginState.isEmpty())
            return;

        instance->setStateInformation (pluginState.getData(), static_cast<int> (pluginState.getSize()));
    }

    std::shared_ptr<PluginSlot> PluginSlot::clone() const
    {
        auto copy = std::make_shared<PluginSlot> ("slot_" + makeJuceUuidDigits(), description, slotIndex);
        copy->pluginState = pluginState;
        copy->parentChannelId = parentChannelId;
        copy->setBypassed (isBypassed());
        return copy;
    }

    juce::ValueTree PluginSlot::toValueTree() const
    {
        juce::ValueTree tree (pluginSlotType);
        tree.setProperty ("slotId", juce::String (slotId), nullptr);
        tree.setProperty ("slotIndex", static_cast<int> (slotIndex), nullptr);
        tree.setProperty ("parentChannelId", juce::String (parentChannelId), nullptr);
        tree.setProperty ("bypassed", isBypassed(), nullptr);

        if (hasPlugin())
        {
            tree.setProperty ("pluginName", description.name, nullptr);
            tree.setProperty ("pluginFormat", description.pluginFormatName, nullptr);
            tree.setProperty ("pluginFileOrId", description.fileOrIdentifier, nullptr);
            tree.setProperty ("pluginUid", juce::String (description.uniqueId), nullptr);

            if (! pluginState.isEmpty())
                tree.setProperty ("pluginState", pluginState.toBase64Encoding(), nullptr);
        }

        return tree;
    }

    std::shared_ptr<PluginSlot> PluginSlot::fromValueTree (const juce::ValueTree& tree)
    {
        if (! tree.isValid() || ! tree.hasType (pluginSlotType))
            return {};

        auto slot = std::make_shared<PluginSlot> (tree.getProperty ("slotId", "").toString().toStdString(),
                                                  static_cast<int> (tree.getProperty ("slotIndex", 0)));
        slot->parentChannelId = tree.getProperty ("parentChannelId", "").toString().toStdString();
        slot->setBypassed (static_cast<bool> (tree.getProperty ("bypassed", false)));

        auto const name = tree.getProperty ("pluginName", "").toString();

        if (name.isNotEmpty())
        {
            slot->description.name = name;
            slot->description.pluginFormatName = tree.getProperty ("pluginFormat", "").toString();
            slot->description.fileOrIdentifier = tree.getProperty ("pluginFileOrId", "").toString();
            slot->description.uniqueId = parseLeadingInt (tree.getProperty ("pluginUid", "").toString());

            auto const state = tree.getProperty ("pluginState", "").toString();

            if (state.isNotEmpty())
                slot->pluginState.fromBase64Encoding (state);
        }

        return slot;
    }
} // namespace Okari
