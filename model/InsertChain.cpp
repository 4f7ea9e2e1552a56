/*
 * Manages an ordered list of shared plugin slots and its conversion to and from a ValueTree.
 * Adding, removing and clearing keep slotIndex in step with the list position and advance the
 * change counter, by which a reader can notice a changed list. The bypass flag is a separate
 * atomic that leaves the counter alone. Empty entries are tolerated by the walks over the list.
 */
#include "model/InsertChain.h"

#include "model/SessionIdentifiers.h"

#include <algorithm>

namespace Okari
{
    InsertChain::InsertChain (std::string chainId, ChainType type)
        : id (std::move (chainId))
        , chainType (type)
    {
    }

    void InsertChain::addSlot (std::shared_ptr<PluginSlot> slot)
    {
        if (slot == nullptr)
            return;

        // The caller's own slot object is altered, not a copy, so a slot should belong to one
        // chain at a time.
        slot->parentChannelId = parentChannelId;
        // Before the push, the size equals the position the slot will take.
        slot->slotIndex = static_cast<std::int32_t> (slots.size());
        slots.push_back (std::move (slot));
        markChanged();
    }

    // The slots carry the channel id too, so it is passed on to them. The change counter stays as
    // it is.
    void InsertChain::setParentChannelId (const std::string& channelId)
    {
        parentChannelId = channelId;

        for (auto const& slot : slots)
            if (slot != nullptr)
                slot->parentChannelId = channelId;
    }

    bool InsertChain::removeSlot (const std::string& slotId)
    {
        auto const it = std::find_if (slots.begin(), slots.end(), [&slotId] (const auto& slot)
                                      { return slot != nullptr && slot->slotId == slotId; });

        if (it == slots.end())
            return false;

        // Taken before the erase, which invalidates the iterator.
        auto const position = it - slots.begin();
        slots.erase (it);

        // Only slots behind the gap have moved. Removing index 1 of four turns the former 2 and 3
        // into 1 and 2.
        for (auto i = static_cast<size_t> (position); i < slots.size(); ++i)
            if (slots[i] != nullptr)
                slots[i]->slotIndex = static_cast<std::int32_t> (i);

        markChanged();
        return true;
    }

    std::shared_ptr<PluginSlot> InsertChain::findSlot (const std::string& slotId) const
    {
        for (auto const& slot : slots)
            if (slot != nullptr && slot->slotId == slotId)
                return slot;

        return {};
    }

    std::shared_ptr<PluginSlot> InsertChain::getSlot (size_t index) const
    {
        // A null result can mean an index past the end or an empty entry.
        return index < slots.size() ? slots[index] : nullptr;
    }

    size_t InsertChain::getNumSlots() const
    {
        return slots.size();
    }

    bool InsertChain::isEmpty() const
    {
        return slots.empty();
    }

    void InsertChain::clear()
    {
        slots.clear();
        // Counts as a change even when the chain was already empty.
        markChanged();
    }

    void InsertChain::markChanged()
    {
        changeCounter.fetch_add (1);
    }

    std::int64_t InsertChain::getChangeCounter() const
    {
        return changeCounter.load();
    }

    void InsertChain::setBypassed (bool shouldBeBypassed)
    {
        // Relaxed order is enough for a lone flag; it gives no guarantee about when other data
        // becomes visible.
        chainBypassed.store (shouldBeBypassed, std::memory_order_relaxed);
    }

    bool InsertChain::isBypassed() const
    {
        return chainBypassed.load (std::memory_order_relaxed);
    }

    std::shared_ptr<InsertChain> InsertChain::clone() const
    {
        // The copy needs an id of its own. It keeps the parent channel id until setParentChannelId
        // is called on it.
        auto copy = std::make_shared<InsertChain> ("chain_" + makeJuceUuidDigits(), chainType);
        copy->parentChannelId = parentChannelId;
        copy->setBypassed (isBypassed());

        for (auto const& slot : slots)
        {
            if (slot == nullptr)
                continue;

            auto slotCopy = slot->clone();
            slotCopy->parentChannelId = parentChannelId;
            copy->slots.push_back (std::move (slotCopy));
        }

        // Skipped empty entries close up in the copy, so positions can differ from the source: the
        // slot at index 2 behind one empty entry lands at 1.
        for (size_t i = 0; i < copy->slots.size(); ++i)
            copy->slots[i]->slotIndex = static_cast<std::int32_t> (i);

        return copy;
    }

    juce::ValueTree InsertChain::toValueTree() const
    {
        juce::ValueTree tree (IDs::InsertChain);
        tree.setProperty (IDs::id, juce::String (id), nullptr);
        tree.setProperty (IDs::chainType, chainType == PreFader ? "pre" : "post", nullptr);
        tree.setProperty (IDs::parentChannelId, juce::String (parentChannelId), nullptr);
        tree.setProperty (IDs::chainBypassed, isBypassed(), nullptr);

        for (auto const& slot : slots)
            if (slot != nullptr)
                tree.appendChild (slot->toValueTree(), nullptr);

        return tree;
    }

    std::shared_ptr<InsertChain> InsertChain::fromValueTree (const juce::ValueTree& tree)
    {
        if (! tree.isValid() || ! tree.hasType (IDs::InsertChain))
            return {};

        // Only the exact text "post" selects PostFader; a missing or unknown value gives PreFader.
        auto const type = tree.getProperty (IDs::chainType, "pre").toString() == "post" ? PostFader : PreFader;
        auto chain = std::make_shared<InsertChain> (tree.getProperty (IDs::id, "").toString().toStdString(), type);
        // Has to be set before the slots are added, because addSlot stamps this id on them. It
        // also numbers them by their order in the tree, whatever index was stored.
        chain->parentChannelId = tree.getProperty (IDs::parentChannelId, "").toString().toStdString();
        chain->setBypassed (static_cast<bool> (tree.getProperty (IDs::chainBypassed, false)));

        for (auto const& child : tree)
            if (child.hasType (IDs::PluginSlot))
                chain->addSlot (PluginSlot::fromValueTree (child));

        return chain;
    }
} // namespace Okari
