#pragma once

#include "model/ColourPalette.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <vector>

namespace Okari
{
    class UIBridge;
    class InlineTextEditor;
} // namespace Okari

/**
    The sidebar listing the session's mixers, one row each with its colour and
    name, above the buttons that add a mixer or a channel. Selecting,
    renaming, duplicating, deleting and adding go out through callbacks; the
    list itself writes only a mixer's colour and the mixers' order. It reads
    the live session tree on every paint, so it never holds a mixer node.
*/
class MixerListPanel : public juce::Component, public juce::ValueTree::Listener
{
public:
    class ColourDialogContent;

    class MixerList : public juce::Component, public juce::DragAndDropContainer, public juce::DragAndDropTarget
    {
    public:
        MixerList (Okari::UIBridge& bridge, juce::ValueTree sessionRoot);
        ~MixerList() override;

        std::function<void (int row)> onMixerSelected;
        std::function<void (int row)> onRenameRequested;
        std::function<void (int row, const juce::String& newName)> onRenameCommitted;
        std::function<void (int row)> onDuplicateRequested;
        std::function<void (int row)> onDeleteRequested;

        void startRename (int row);
        void cancelRename();
        void commitRename (const juce::String& text);
        void refresh();
        int getRequiredHeight() const;

        int getSelectedIndex() const noexcept { return selectedIndex; }
        void setSelectedIndex (int index) noexcept { selectedIndex = index; }
        int getEditingRow() const noexcept { return editingRow; }
        int getDropIndex() const noexcept { return dropIndex; }
        int getNumRows() const noexcept { return (int)rows.size(); }
        Okari::InlineTextEditor* getRenameEditor() const noexcept { return renameEditor.get(); }

        /** The row under a point of the list, or -1. */
        int getRowAt (juce::Point<int> position) const;

        /** The row's context menu; choices are handled by handleMenuResult. */
        juce::PopupMenu buildContextMenu (int row) const;

        /** Acts on a menu choice for the mixer with this unique id, looked up
            again now; a mixer that has gone meanwhile drops the choice. */
        void handleMenuResult (const juce::String& mixerUniqueId, int result);

        /** Opens the colour dialog for the row's mixer, without waiting for it. */
        void showColourDialog (int row);

        /** The content showColourDialog launches, 300 x 440; none when the row has no mixer. */
        std::unique_ptr<MixerListPanel::ColourDialogContent> makeColourDialogContent (int row);

        /** Writes the colour on the mixer with this unique id (a transparent
            colour clears it): view colouring, never an undo step. */
        void setMixerColour (const juce::String& mixerUniqueId, juce::Colour colour, bool clear);

        /** The palette the colour submenu offers, as the preferences hold it. */
        static std::vector<Okari::PaletteColour> getPaletteEntries();

        static constexpr int renameItemId = 1;
        static constexpr int duplicateItemId = 2;
        static constexpr int deleteItemId = 3;
        static constexpr int customColourItemId = 50;
        static constexpr int clearColourItemId = 51;
        static constexpr int firstPaletteItemId = 100;
        static constexpr int maxPaletteEntries = 256;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent& event) override;
        void mouseDoubleClick (const juce::MouseEvent& event) override;

        bool isInterestedInDragSource (const SourceDetails& details) override;
        void itemDragEnter (const SourceDetails& details) override;
        void itemDragMove (const SourceDetails& details) override;
        void itemDragExit (const SourceDetails& details) override;
        void itemDropped (const SourceDetails& details) override;
        bool shouldDrawDragImageWhenOver() override { return true; }

    private:
        juce::ValueTree getMixer (int row) const;
        int getNumMixers() const;
        int findRowOfMixer (const juce::String& mixerUniqueId) const;
        void showContextMenu (int row);
        void closeRenameEditor();

        Okari::UIBridge& uiBridge;
        juce::ValueTree sessionRoot;
        int selectedIndex = 0;
        std::vector<juce::Rectangle<int>> rows;
        std::unique_ptr<Okari::InlineTextEditor> renameEditor;
        int editingRow = -1;
        int dragSourceRow = -1;
        int dropIndex = -1;
        bool dragging = false;
        juce::Point<int> mouseDownPosition;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MixerList)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerList)
    };

    /** The colour dialog's content: a colour selector over "OK" and "Cancel". */
    class ColourDialogContent : public juce::Component
    {
    public:
        ColourDialogContent (MixerList& list, const juce::String& mixerUniqueId, juce::Colour initial);

        void resized() override;

        juce::ColourSelector selector;
        juce::TextButton okButton{ "OK" };
        juce::TextButton cancelButton{ "Cancel" };

    private:
        void close (int result);

        juce::WeakReference<MixerList> list;
        juce::String mixerUniqueId;
    };

    explicit MixerListPanel (Okari::UIBridge& bridge);
    ~MixerListPanel() override;

    void setSelectedIndex (size_t index);
    size_t getSelectedIndex() const noexcept { return selectedIndex; }
    void startRenameSelected();

    MixerList& getMixerList() noexcept { return mixerList; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextButton& getAddMixerButton() noexcept { return addMixerButton; }
    juce::TextButton& getAddMonoButton() noexcept { return addMonoButton; }
    juce::TextButton& getAddStereoButton() noexcept { return addStereoButton; }

    std::function<void()> onAddMixer;
    std::function<void()> onAddMono;
    std::function<void()> onAddStereo;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

private:
    void fitListToViewport();
    void takeSelectionFromBridge();

    Okari::UIBridge& uiBridge;
    juce::ValueTree sessionRoot;
    size_t selectedIndex = 0;
    juce::Viewport viewport;
    MixerList mixerList;
    juce::TextButton addMixerButton{ "+ Add Mixer" };
    juce::TextButton addMonoButton{ "+ Mono" };
    juce::TextButton addStereoButton{ "+ Stereo" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerListPanel)
};
