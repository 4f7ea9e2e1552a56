#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace Okari
{
    /**
        Which channel strips the user has selected, per mixer. A mixer has two
        kinds of selection, regular strips and aux strips, never holding
        channels at the same time; each kind has its own anchor for range
        selection. Indices are stored as given and never checked against the
        session.

        Every operation takes the mutex; listeners are called after it has
        been released, so a listener may call back into the manager.
    */
    class SelectionManager
    {
    public:
        struct MixerSelection
        {
            std::set<size_t> regular;
            size_t regularAnchor = 0;
            std::set<size_t> aux;
            size_t auxAnchor = 0;
        };

        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void selectionChanged (size_t mixerIndex) = 0;
        };

        SelectionManager() = default;

        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        void selectOnly (size_t mixerIndex, size_t channelIndex, bool aux);
        void addToSelection (size_t mixerIndex, size_t channelIndex, bool aux);
        void toggleSelected (size_t mixerIndex, size_t channelIndex, bool aux);
        void selectRange (size_t mixerIndex, size_t fromIndex, size_t toIndex, bool aux);
        void addRangeToSelection (size_t mixerIndex, size_t fromIndex, size_t toIndex, bool aux);

        /** The modifier bits a click's flags are read for: the values of
            juce::ModifierKeys' raw flags, which the strips pass on unchanged. */
        static constexpr int shiftFlag = 1;
        static constexpr int commandFlag = 2;

        /** A click on a strip; modifierFlags are juce::ModifierKeys raw flags. */
        void handleClick (size_t mixerIndex, size_t channelIndex, int modifierFlags, bool aux);

        void clearSelectionOfKind (size_t mixerIndex, bool aux);
        void clearSelection (size_t mixerIndex);

        /** Drops the removed indices from the regular selection and closes the
            gaps they leave; the aux selection is left alone. */
        void removeIndicesAndRenumber (size_t mixerIndex, const std::set<size_t>& removedIndices);

        size_t getAnchor (size_t mixerIndex, bool aux) const;
        bool isSelected (size_t mixerIndex, size_t channelIndex, bool aux) const;
        std::set<size_t> getSelection (size_t mixerIndex, bool aux) const;
        std::set<size_t> getSelectedChannels (size_t mixerIndex) const;
        bool hasSelection (size_t mixerIndex) const;
        size_t getNumSelected (size_t mixerIndex) const;

    private:
        static std::set<size_t>& kindOf (MixerSelection& selection, bool aux);
        static size_t& anchorOf (MixerSelection& selection, bool aux);
        static void insertRange (std::set<size_t>& target, size_t fromIndex, size_t toIndex);
        const MixerSelection* find (size_t mixerIndex) const;
        void notify (size_t mixerIndex);

        /** Under the mutex: empties the other kind (and the chosen one unless
            kept), lets change edit the chosen kind and its anchor; then notifies. */
        template <typename Change>
        void write (size_t mixerIndex, bool aux, bool keepChosenKind, Change&& change);

        std::map<size_t, MixerSelection> selections;
        std::vector<Listener*> listeners;
        mutable std::mutex mutex;

        SelectionManager (const SelectionManager&) = delete;
        SelectionManager& operator= (const SelectionManager&) = delete;
    };
} // namespace Okari
