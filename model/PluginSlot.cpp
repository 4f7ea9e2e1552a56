/*
 * Holds what one insert hosts and moves it between a live plug-in, memory and a ValueTree.
 * captureState fills pluginState from an instance, toValueTree writes it as base-64 text,
 * fromValueTree decodes that text once isStoredStateText accepts it, and restoreState hands the
 * bytes to an instance. The tree carries the plug-in's fields and state only when the description
 * has a name, and reading follows the same rule. The bypass flag goes through its atomic accessors
 * on each of these paths, while the other members have no synchronisation of their own.
 */
#include "model/PluginSlot.h"

#include "model/SessionIdentifiers.h"

#include <algorithm>
#include <climits>

namespace Okari
{
    namespace
    {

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

                // INT_MAX + 1 is the magnitude of INT_MIN, so "-2147483648" is kept exactly, while
                // "2147483648" comes down to 2147483647 at the return. Clamping as soon as the
                // limit is passed also keeps value far from overflowing, however many digits
                // follow.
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

        // The digits the framework's base-64 form uses, in value order.
        bool isStateDigit (juce::juce_wchar c)
        {
            return c == '.' || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        }
    } // namespace

    bool PluginSlot::isStoredStateText (const juce::String& text)
    {
        // Every character of the form is ASCII, so the bytes are checked as they stand.
        auto const* p = text.toRawUTF8();
        auto const* const end = p + text.getNumBytesAsUTF8();
        std::size_t declared = 0;
        int countDigits = 0;

        for (; p != end && *p >= '0' && *p <= '9'; ++p)
        {
            // Anything longer is far beyond the bound; stop before overflowing.
            if (++countDigits > 10)
                return false;

            declared = declared * 10 + (std::size_t) (*p - '0');
        }

        // The test for the end must come before *p is read, as a text of digits alone leaves p
        // there.
        if (countDigits == 0 || p == end || *p != '.' || declared > maxStoredStateBytes)
            return false;

        ++p;

        // Six bits to a digit, rounded up, with no padding: 3 bytes need (24 + 5) / 6 = 4 digits,
        // 1 byte needs (8 + 5) / 6 = 2, and 0 bytes need none.
        if ((std::size_t) (end - p) != (declared * 8 + 5) / 6)
            return false;

        // Going through unsigned char turns a non-ASCII byte into 128 to 255, which lies outside
        // every accepted range whether or not char is signed.
        return std::all_of (p, end, [] (char c)
                            { return isStateDigit ((juce::juce_wchar) (unsigned char) c); });
    }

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
        // The name alone decides: a description with an identifier but no name counts as an empty
        // slot.
        return description.name.isNotEmpty();
    }

    void PluginSlot::setBypassed (bool shouldBeBypassed)
    {
        // Relaxed order is enough because the flag stands alone; no other member is published
        // through it.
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
        // Replaces the old state whole, so an instance that writes nothing leaves the slot's state
        // empty.
        pluginState = std::move (fresh);
    }

    void PluginSlot::restoreState (juce::AudioProcessor* instance) const
    {
        // With no state stored, the instance keeps its current settings instead of being handed
        // zero bytes.
        if (instance == nullptr || pluginState.isEmpty())
            return;

        instance->setStateInformation (pluginState.getData(), static_cast<int> (pluginState.getSize()));
    }

    std::shared_ptr<PluginSlot> PluginSlot::clone() const
    {
        // The copy gets its own random id, so findSlot can tell it from the source when both sit
        // in one chain. It still carries the source's parent id until a new owner sets another.
        auto copy = std::make_shared<PluginSlot> ("slot_" + makeJuceUuidDigits(), description, slotIndex);
        // JUCE's copy assignment hands null pointers to memcpy for an empty block.
        if (! pluginState.isEmpty())
            copy->pluginState = pluginState;

        copy->parentChannelId = parentChannelId;
        copy->setBypassed (isBypassed());
        return copy;
    }

    juce::ValueTree PluginSlot::toValueTree() const
    {
        juce::ValueTree tree (IDs::PluginSlot);
        tree.setProperty (IDs::slotId, juce::String (slotId), nullptr);
        tree.setProperty (IDs::slotIndex, static_cast<int> (slotIndex), nullptr);
        tree.setProperty (IDs::parentChannelId, juce::String (parentChannelId), nullptr);
        tree.setProperty (IDs::bypassed, isBypassed(), nullptr);

        if (hasPlugin())
        {
            tree.setProperty (IDs::pluginName, description.name, nullptr);
            tree.setProperty (IDs::pluginFormat, description.pluginFormatName, nullptr);
            tree.setProperty (IDs::pluginFileOrId, description.fileOrIdentifier, nullptr);
            // Stored as decimal text, negative ids included, which parseLeadingInt turns back into
            // the same int.
            tree.setProperty (IDs::pluginUid, juce::String (description.uniqueId), nullptr);

            // The text is the byte count, a dot and the digits, the form isStoredStateText checks;
            // a 3-byte state starts with "3." and has four digits after it.
            if (! pluginState.isEmpty())
                tree.setProperty (IDs::pluginState, pluginState.toBase64Encoding(), nullptr);
        }

        return tree;
    }

    std::shared_ptr<PluginSlot> PluginSlot::fromValueTree (const juce::ValueTree& tree)
    {
        if (! tree.isValid() || ! tree.hasType (IDs::PluginSlot))
            return {};

        // A missing property falls back to its default, so a node without them still yields a
        // slot, with an empty id and index 0.
        auto slot = std::make_shared<PluginSlot> (tree.getProperty (IDs::slotId, "").toString().toStdString(),
                                                  static_cast<int> (tree.getProperty (IDs::slotIndex, 0)));
        slot->parentChannelId = tree.getProperty (IDs::parentChannelId, "").toString().toStdString();
        slot->setBypassed (static_cast<bool> (tree.getProperty (IDs::bypassed, false)));

        auto const name = tree.getProperty (IDs::pluginName, "").toString();

        // Without a name the other plug-in properties are ignored, even if the node has them, so
        // no state is kept for a slot that hosts nothing.
        if (name.isNotEmpty())
        {
            slot->description.name = name;
            slot->description.pluginFormatName = tree.getProperty (IDs::pluginFormat, "").toString();
            slot->description.fileOrIdentifier = tree.getProperty (IDs::pluginFileOrId, "").toString();
            slot->description.uniqueId = parseLeadingInt (tree.getProperty (IDs::pluginUid, "").toString());

            auto const state = tree.getProperty (IDs::pluginState, "").toString();

            // A refused text costs only the state: the slot is still returned and still names its
            // plug-in.
            if (state.isNotEmpty() && isStoredStateText (state))
                slot->pluginState.fromBase64Encoding (state);
        }

        return slot;
    }
} // namespace Okari
