/*
 * Keeps, for each mixer, the set of selected channel indices, the set of selected aux indices and
 * an anchor for each kind, from which shift-clicks extend. Clicks are turned into select, toggle
 * or range calls, which share one write path that empties the other kind, applies the change and
 * then tells the listeners. One mutex guards both selections and listener list. It is not
 * recursive, so listeners are called after it has been released, and private helpers that touch
 * the selections expect the caller to hold it.
 */
#include "commands/SelectionManager.h"

#include <algorithm>

namespace Okari
{
    std::set<size_t>& SelectionManager::kindOf (MixerSelection& selection, bool aux)
    {
        return aux ? selection.aux : selection.regular;
    }

    size_t& SelectionManager::anchorOf (MixerSelection& selection, bool aux)
    {
        return aux ? selection.auxAnchor : selection.regularAnchor;
    }

    // Both ends are included and may come in either order: 5 and 2 insert 2, 3, 4 and 5. Indices
    // already in the set stay as they are.
    void SelectionManager::insertRange (std::set<size_t>& target, size_t fromIndex, size_t toIndex)
    {
        const auto last = std::max (fromIndex, toIndex);

        // Counted so that a range ending at the largest index still stops.
        for (size_t i = std::min (fromIndex, toIndex);; ++i)
        {
            target.insert (i);

            if (i == last)
                break;
        }
    }

    // The caller must hold the mutex, and may use the returned pointer only while holding it.
    // Unlike operator[], this lookup creates no entry for an unknown mixer.
    const SelectionManager::MixerSelection* SelectionManager::find (size_t mixerIndex) const
    {
        const auto it = selections.find (mixerIndex);
        return it != selections.end() ? &it->second : nullptr;
    }

    // Must be called without the mutex held. The list is copied under the lock and walked after it
    // is released, so a listener can read the selection, or add and remove listeners, from its
    // callback without a deadlock or a broken iteration.
    void SelectionManager::notify (size_t mixerIndex)
    {
        std::vector<Listener*> copy;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            copy = listeners;
        }

        for (auto* listener : copy)
            if (listener != nullptr)
                listener->selectionChanged (mixerIndex);
    }

    void SelectionManager::addListener (Listener* listener)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        // Adding the same listener twice has no effect, so it gets one call per change and one
        // removal is enough.
        if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    void SelectionManager::removeListener (Listener* listener)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    }

    // The common path for changes that select something. With keepChosenKind false the old choice
    // is dropped first, so the change starts from an empty set. The callback runs under the mutex
    // and must not call methods that lock it again.
    template <typename Change>
    void SelectionManager::write (size_t mixerIndex, bool aux, bool keepChosenKind, Change&& change)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Creates the entry when this mixer has none yet.
            auto& selection = selections[mixerIndex];

            // Adding to one kind always empties the other: a mixer never has both.
            kindOf (selection, ! aux).clear();

            if (! keepChosenKind)
                kindOf (selection, aux).clear();

            change (kindOf (selection, aux), anchorOf (selection, aux));
        }

        // Outside the inner block, because notify locks the same mutex.
        notify (mixerIndex);
    }

    void SelectionManager::selectOnly (size_t mixerIndex, size_t channelIndex, bool aux)
    {
        write (mixerIndex, aux, false, [channelIndex] (std::set<size_t>& chosen, size_t& anchor)
               {
                   chosen.insert (channelIndex);
                   anchor = channelIndex; });
    }

    void SelectionManager::addToSelection (size_t mixerIndex, size_t channelIndex, bool aux)
    {
        write (mixerIndex, aux, true, [channelIndex] (std::set<size_t>& chosen, size_t& anchor)
               {
                   chosen.insert (channelIndex);
                   anchor = channelIndex; });
    }

    void SelectionManager::toggleSelected (size_t mixerIndex, size_t channelIndex, bool aux)
    {
        write (mixerIndex, aux, true, [channelIndex] (std::set<size_t>& chosen, size_t& anchor)
               {
                   // erase returns how many elements it removed, so 0 means the strip was not
                   // selected and has to be added. The anchor moves to the strip in both cases,
                   // even when the click deselected it.
                   if (chosen.erase (channelIndex) == 0)
                       chosen.insert (channelIndex);

                   anchor = channelIndex; });
    }

    void SelectionManager::selectRange (size_t mixerIndex, size_t fromIndex, size_t toIndex, bool aux)
    {
        // The anchor parameter is left unnamed because ranges don't move it. With keepChosenKind
        // false, the new range replaces the previous one.
        write (mixerIndex, aux, false, [fromIndex, toIndex] (std::set<size_t>& chosen, size_t&)
               { insertRange (chosen, fromIndex, toIndex); });
    }

    void SelectionManager::addRangeToSelection (size_t mixerIndex, size_t fromIndex, size_t toIndex, bool aux)
    {
        write (mixerIndex, aux, true, [fromIndex, toIndex] (std::set<size_t>& chosen, size_t&)
               { insertRange (chosen, fromIndex, toIndex); });
    }

    void SelectionManager::handleClick (size_t mixerIndex, size_t channelIndex, int modifierFlags, bool aux)
    {
        const bool shift = (modifierFlags & shiftFlag) != 0;
        const bool command = (modifierFlags & commandFlag) != 0;

        // With the anchor at 3, a shift-click on 6 selects 3 to 6, and a further one on 1 selects
        // 1 to 3. With command held as well, the second range is added instead, giving 1 to 6. In
        // a mixer that has no entry yet the anchor reads as 0, so a shift-click on 4 selects 0 to
        // 4.
        if (shift)
        {
            // The anchor stays put, so further shift-clicks extend from the same strip.
            const size_t anchor = getAnchor (mixerIndex, aux);

            if (command)
                addRangeToSelection (mixerIndex, anchor, channelIndex, aux);
            else
                selectRange (mixerIndex, anchor, channelIndex, aux);
        }
        else if (command)
        {
            toggleSelected (mixerIndex, channelIndex, aux);
        }
        else
        {
            selectOnly (mixerIndex, channelIndex, aux);
        }
    }

    // Empties one kind and leaves its anchor and the other kind alone. Listeners are told even
    // when there was nothing to clear.
    void SelectionManager::clearSelectionOfKind (size_t mixerIndex, bool aux)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto it = selections.find (mixerIndex);

            if (it != selections.end())
                kindOf (it->second, aux).clear();
        }

        notify (mixerIndex);
    }

    void SelectionManager::clearSelection (size_t mixerIndex)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto it = selections.find (mixerIndex);

            if (it != selections.end())
            {
                it->second.regular.clear();
                it->second.aux.clear();
            }
        }

        notify (mixerIndex);
    }

    // Keeps the regular selection on the same strips after channels have been removed. The indices
    // in removedIndices are those from before the removal.
    void SelectionManager::removeIndicesAndRenumber (size_t mixerIndex, const std::set<size_t>& removedIndices)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto it = selections.find (mixerIndex);

            // Nothing is stored for this mixer, so there is nothing to renumber and listeners are
            // not called.
            if (it == selections.end())
                return;

            auto& selection = it->second;
            const auto removedBelow = [&removedIndices] (size_t index)
            {
                // Counts the removed indices smaller than the given one, which is how far that
                // strip has moved down.
                return (size_t)std::distance (removedIndices.begin(), removedIndices.lower_bound (index));
            };

            // Built as a new set because elements of a std::set can't be changed in place.
            // Removing {1, 3} from a selection of {0, 3, 4} drops 3, keeps 0 and turns 4 into 2.
            std::set<size_t> renumbered;

            for (const auto index : selection.regular)
                if (removedIndices.count (index) == 0)
                    renumbered.insert (index - removedBelow (index));

            selection.regular = std::move (renumbered);
            // An anchor that was removed itself now names the strip that took its place.
            selection.regularAnchor -= removedBelow (selection.regularAnchor);
        }

        notify (mixerIndex);
    }

    size_t SelectionManager::getAnchor (size_t mixerIndex, bool aux) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* selection = find (mixerIndex);

        if (selection == nullptr)
            return 0;

        return aux ? selection->auxAnchor : selection->regularAnchor;
    }

    bool SelectionManager::isSelected (size_t mixerIndex, size_t channelIndex, bool aux) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* selection = find (mixerIndex);

        if (selection == nullptr)
            return false;

        return (aux ? selection->aux : selection->regular).count (channelIndex) != 0;
    }

    // Returns a copy, so the caller can walk it after the lock is released while the selection
    // changes.
    std::set<size_t> SelectionManager::getSelection (size_t mixerIndex, bool aux) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* selection = find (mixerIndex);

        if (selection == nullptr)
            return {};

        return aux ? selection->aux : selection->regular;
    }

    std::set<size_t> SelectionManager::getSelectedChannels (size_t mixerIndex) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* selection = find (mixerIndex);

        if (selection == nullptr)
            return {};

        // Since write empties the other kind, at most one set holds anything; an empty regular set
        // therefore means the aux set is the answer, empty or not.
        return ! selection->regular.empty() ? selection->regular : selection->aux;
    }

    bool SelectionManager::hasSelection (size_t mixerIndex) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* selection = find (mixerIndex);
        // An entry outlives a clear with both sets empty, so finding one is not enough to say that
        // something is selected.
        return selection != nullptr && (! selection->regular.empty() || ! selection->aux.empty());
    }

    size_t SelectionManager::getNumSelected (size_t mixerIndex) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* selection = find (mixerIndex);
        return selection != nullptr ? selection->regular.size() : 0;
    }
} // namespace Okari
