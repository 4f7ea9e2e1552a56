/*
 * Shows the session's mixers as a scrolling list of rows and lets the user select, rename,
 * recolour, duplicate, delete, add and drag them into a new order. The session's ValueTree is the
 * source of truth: the panel listens to it and has the list rebuild its cached row rectangles when
 * mixers are added, removed or reordered, while name, colour and selection changes just repaint.
 * Selection, rename, duplicate, delete and add requests leave through callbacks, whereas colour
 * changes and reordering are applied here and mark the session modified. A row number counts Mixer
 * children and holds until the list changes, so menus and the colour dialog, which answer later,
 * carry a mixer's unique id and look the row up again.
 */
#include "ui/mixer/MixerListPanel.h"

#include "commands/UIBridge.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "persistence/PreferencesManager.h"
#include "ui/controls/InlineTextEditor.h"
#include "ui/common/LayoutConstants.h"

#include <cmath>
#include <optional>

namespace
{
    namespace IDs = Okari::IDs;

    int itemHeight()
    {
        return LayoutConstants::getInstance().mixerList.itemHeight;
    }

    const juce::Colour dropMarkerColour{ 0xff1e90ff };

    /** The mixer's colour, or nothing when it has none (an empty text). */
    std::optional<juce::Colour> mixerColourOf (const juce::ValueTree& mixer)
    {
        auto const text = mixer[IDs::mixerColour].toString().trim();

        if (text.isEmpty())
            return std::nullopt;

        return Okari::colourFromPaletteHex (text);
    }

    /** Each channel moved 1/21 of the way towards white, alpha kept. */
    juce::Colour brightenedStripe (juce::Colour bg)
    {
        // Works on the distance to white: a channel of 45 is 210 short, 210 * 0.952381 is 200, and
        // 255 - 200 gives 55. White stays at 255, so the result cannot overflow the byte.
        auto lift = [] (juce::uint8 c)
        { return (juce::uint8)juce::roundToInt (255.0 - (255.0 - c) * 0.952381); };

        return juce::Colour (lift (bg.getRed()), lift (bg.getGreen()), lift (bg.getBlue()), bg.getAlpha());
    }
} // namespace

//==============================================================================
MixerListPanel::MixerList::MixerList (Okari::UIBridge& bridge, juce::ValueTree root)
    : uiBridge (bridge)
    , sessionRoot (root)
{
}

MixerListPanel::MixerList::~MixerList()
{
    // Closes the editor directly instead of through cancelRename, which would also ask for a
    // repaint. Clearing masterReference then makes weak references to this list read as null
    // before its members are destroyed.
    closeRenameEditor();
    masterReference.clear();
}

// Turns a row number into a tree by counting Mixer children alone, so other kinds of child in the
// session do not shift the rows. A row out of range gives an invalid tree, whose properties read
// as empty; callers that write must check isValid first.
juce::ValueTree MixerListPanel::MixerList::getMixer (int row) const
{
    if (row < 0)
        return {};

    int seen = 0;

    for (auto const& child : sessionRoot)
        if (child.hasType (IDs::Mixer) && seen++ == row)
            return child;

    return {};
}

int MixerListPanel::MixerList::getNumMixers() const
{
    int count = 0;

    for (auto const& child : sessionRoot)
        if (child.hasType (IDs::Mixer))
            ++count;

    return count;
}

// The inverse of getMixer, using the same count of Mixer children. It lets delayed results find
// their mixer after a reorder; an empty or unknown id gives -1, which getMixer in turn answers
// with an invalid tree.
int MixerListPanel::MixerList::findRowOfMixer (const juce::String& mixerUniqueId) const
{
    if (mixerUniqueId.isEmpty())
        return -1;

    int row = 0;

    for (auto const& child : sessionRoot)
    {
        if (! child.hasType (IDs::Mixer))
            continue;

        if (child[IDs::uniqueId].toString() == mixerUniqueId)
            return row;

        ++row;
    }

    return -1;
}

int MixerListPanel::MixerList::getRowAt (juce::Point<int> position) const
{
    auto const h = itemHeight();

    // A zero height would divide by zero, and a small negative y would round towards zero and hit
    // row 0: -5 / 30 is 0.
    if (h <= 0 || position.y < 0)
        return -1;

    auto const row = position.y / h;
    // Checked against the cached rectangles, because the list can be taller than its rows. A click
    // in the space below the last row gives -1.
    return row < (int)rows.size() ? row : -1;
}

int MixerListPanel::MixerList::getRequiredHeight() const
{
    return itemHeight() * getNumMixers();
}

// Rebuilds the row rectangles from the current number of mixers. An open rename is dropped first,
// since editingRow may mean a different mixer once the children have changed. The component's own
// height is left alone; the panel sets it from getRequiredHeight.
void MixerListPanel::MixerList::refresh()
{
    cancelRename();
    rows.clear();

    auto const h = itemHeight();

    for (int i = 0, n = getNumMixers(); i < n; ++i)
        rows.emplace_back (0, i * h, getWidth(), h);

    repaint();
}

// A change of width stretches the existing rectangles. Their number and positions depend on the
// mixers, so those are left to refresh.
void MixerListPanel::MixerList::resized()
{
    for (auto& r : rows)
        r.setWidth (getWidth());
}

//==============================================================================
void MixerListPanel::MixerList::paint (juce::Graphics& g)
{
    auto const& lf = getLookAndFeel();
    auto const bg = lf.findColour (juce::ResizableWindow::backgroundColourId);
    // The cached rows and the tree can differ in length for a moment, so the shorter one bounds
    // the loop and neither is read past its end.
    auto const n = juce::jmin ((int)rows.size(), getNumMixers());

    for (int i = 0; i < n; ++i)
    {
        auto const row = rows[(size_t)i];
        auto const mixer = getMixer (i);
        auto const colour = mixerColourOf (mixer);

        if (i == selectedIndex)
        {
            // The selected row is tinted with the mixer's own colour at alpha 0x4c, about 30
            // percent, so the name stays readable; a mixer without a colour gets the look and
            // feel's button colour.
            g.setColour (colour ? colour->withAlpha ((juce::uint8)0x4c) : lf.findColour (juce::TextButton::buttonOnColourId));
            g.fillRect (row);
        }
        else if (i % 2 == 1)
        {
            g.setColour (brightenedStripe (bg));
            g.fillRect (row);
        }

        if (colour)
        {
            g.setColour (*colour);
            g.fillRect (row.getX(), row.getY(), 4, row.getHeight());
        }

        // The row being renamed leaves its name out, because the inline editor sits on top of it.
        if (i != editingRow)
        {
            auto const name = mixer.hasProperty (IDs::name) ? mixer[IDs::name].toString() : juce::String ("Unknown");
            g.setColour (lf.findColour (juce::Label::textColourId));
            g.setFont (14.0f);
            g.drawText (name, row.getX() + (colour ? 14 : 10), row.getY(), juce::jmax (row.getWidth() - 20, 0),
                        juce::jmax (row.getHeight(), 0), juce::Justification::centredLeft, true);
        }
    }

    if (dropIndex >= 0)
    {
        g.setColour (dropMarkerColour);
        // The bar is centred on the boundary above row dropIndex: with rows 30 high, slot 2 covers
        // y 58 to 62. For slot 0 the upper half falls outside the component and is clipped.
        g.fillRect (0, itemHeight() * dropIndex - 2, getWidth(), 4);
    }
}

//==============================================================================
void MixerListPanel::MixerList::mouseDown (const juce::MouseEvent& event)
{
    dragging = false;
    // Cleared before the early returns, so that a press on empty space or a right-click cannot
    // start a drag from a row left over from an earlier press.
    dragSourceRow = -1;

    auto const row = getRowAt (event.getPosition());

    if (row < 0)
        return;

    // Selection comes before the menu test, so a right-click also selects the row its menu acts
    // on.
    if (onMixerSelected)
        onMixerSelected (row);

    if (event.mods.isPopupMenu())
    {
        showContextMenu (row);
        return;
    }

    dragSourceRow = row;
    mouseDownPosition = event.getPosition();
}

void MixerListPanel::MixerList::mouseDoubleClick (const juce::MouseEvent& event)
{
    auto const row = getRowAt (event.getPosition());

    if (row >= 0)
        startRename (row);
}

void MixerListPanel::MixerList::mouseDrag (const juce::MouseEvent& event)
{
    if (dragSourceRow < 0 || dragging)
        return;

    // A small movement still counts as a click. Moving 3 across and 4 down is a distance of 5 and
    // does nothing; 4 and 4 is 5.66, rounds to 6 and starts the drag.
    if (juce::roundToInt (event.getPosition().getDistanceFrom (mouseDownPosition)) <= 5)
        return;

    dragging = true;

    auto const mixer = getMixer (dragSourceRow);
    auto const name = mixer.hasProperty (IDs::name) ? mixer[IDs::name].toString() : juce::String ("Mixer");
    auto const h = itemHeight();
    auto const& lf = getLookAndFeel();

    // The image must be at least one pixel each way, even when the list has no size yet. The inner
    // scope ends the Graphics object, and with it the drawing, before the image is handed to the
    // drag.
    juce::Image image (juce::Image::ARGB, juce::jmax (getWidth(), 1), juce::jmax (h, 1), true);
    {
        juce::Graphics g (image);
        g.setColour (lf.findColour (juce::TextButton::buttonOnColourId).withAlpha ((juce::uint8)0xcc));
        g.fillAll();
        g.setColour (lf.findColour (juce::Label::textColourId));
        g.setFont (14.0f);
        g.drawText (name, 10, 0, getWidth() - 20, h, juce::Justification::centredLeft, true);
    }

    startDragging (name, this, juce::ScaledImage (image, 1.0), true, nullptr, &event.source);
}

//==============================================================================
bool MixerListPanel::MixerList::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts drags that began in this same list, because itemDropped relies on dragSourceRow,
    // which this list's own mouseDown sets.
    return details.sourceComponent.get() == this;
}

void MixerListPanel::MixerList::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

// Turns the pointer position into an insertion slot from 0 to the number of mixers, where slot c
// means above row c. The midpoint of a row decides: with rows 30 high, y 44 gives slot 1 and y 45
// gives slot 2. Below the last midpoint the slot is the end of the list.
void MixerListPanel::MixerList::itemDragMove (const SourceDetails& details)
{
    auto const y = details.localPosition.y;
    auto const h = itemHeight();
    auto const n = getNumMixers();
    int slot = n;

    for (int c = 0; c < n; ++c)
    {
        if (y < c * h + h / 2)
        {
            slot = c;
            break;
        }
    }

    // The slots directly above and below the dragged row would leave it where it is, so they show
    // no marker and itemDropped does nothing for them.
    if (slot == dragSourceRow || slot == dragSourceRow + 1)
        slot = -1;

    if (slot != dropIndex)
    {
        dropIndex = slot;
        repaint();
    }
}

void MixerListPanel::MixerList::itemDragExit (const SourceDetails&)
{
    // Hides the marker but keeps dragSourceRow, so the drag can come back into the list and still
    // be dropped.
    dropIndex = -1;
    repaint();
}

void MixerListPanel::MixerList::itemDropped (const SourceDetails&)
{
    // Copied before the drag state is reset, so the state is already clear when the move changes
    // the tree and its listeners run.
    auto const from = dragSourceRow;
    auto const slot = dropIndex;

    dragSourceRow = -1;
    dropIndex = -1;
    dragging = false;

    if (from >= 0 && slot >= 0 && from != slot)
    {
        // A slot is counted with the dragged row still in place, while the target is its index
        // after removal. Moving row 1 to slot 3 gives index 2, as the rows below it shift up by
        // one; moving row 3 to slot 1 stays 1.
        auto const to = from < slot ? slot - 1 : slot;

        if (auto* tree = uiBridge.getSessionTree())
        {
            // The move records no transaction of its own: the drop is one step.
            if (auto* undo = uiBridge.getUndoManager())
                undo->beginNewTransaction();

            if (tree->moveMixer ((size_t)from, (size_t)to))
                uiBridge.markSessionModified();
        }
    }

    repaint();
}

//==============================================================================
void MixerListPanel::MixerList::startRename (int row)
{
    // An open editor is closed before the range check, so asking for a row that does not exist
    // still ends the current rename. After this, at most one editor is open.
    cancelRename();

    if (row < 0 || row >= (int)rows.size())
        return;

    editingRow = row;

    auto const mixer = getMixer (row);
    auto const r = rows[(size_t)row];

    renameEditor = std::make_unique<Okari::InlineTextEditor> (mixer[IDs::name].toString());
    renameEditor->setBounds (r.getX() + 8, r.getY() + 4, juce::jmax (r.getWidth() - 16, 0), juce::jmax (r.getHeight() - 8, 0));
    addAndMakeVisible (*renameEditor);
    renameEditor->editor.grabKeyboardFocus();

    renameEditor->onCommit = [this] (const juce::String& text)
    { commitRename (text); };
    renameEditor->onCancel = [this]
    { cancelRename(); };
    // Tab moves to the neighbouring row and wraps at both ends: with three mixers, forward from
    // row 2 goes to 0 and back from row 0 goes to 2. The row is captured by value, and the count
    // is read when the key is pressed.
    renameEditor->onTab = [this, row] (bool forward)
    {
        auto const n = getNumMixers();

        if (n <= 0)
            return;

        startRename (forward ? (row + 1) % n : (row == 0 ? n - 1 : row - 1));
    };

    repaint();
}

// Hands the new name to onRenameCommitted and does not write it to the tree itself. Empty text
// closes the editor and leaves the old name.
void MixerListPanel::MixerList::commitRename (const juce::String& text)
{
    if (editingRow < 0)
    {
        cancelRename();
        return;
    }

    if (text.isNotEmpty() && onRenameCommitted)
        onRenameCommitted (editingRow, text);

    // Closing comes after the callback because it resets editingRow, which the callback needs to
    // name the row.
    closeRenameEditor();
    repaint();
}

void MixerListPanel::MixerList::cancelRename()
{
    closeRenameEditor();
    repaint();
}

// The shared end of commit, cancel and destruction. It may be called with no editor open, in which
// case it just resets editingRow; repainting is left to the callers.
void MixerListPanel::MixerList::closeRenameEditor()
{
    // The editor may be reporting right now, so it goes on a later turn.
    if (renameEditor != nullptr)
    {
        removeChildComponent (renameEditor.get());
        Okari::InlineTextEditor::dispose (std::move (renameEditor));
    }

    editingRow = -1;
}

//==============================================================================
std::vector<Okari::PaletteColour> MixerListPanel::MixerList::getPaletteEntries()
{
    auto palette = PreferencesManager::getInstance().getColourPalette();

    // The cap limits how many item ids the palette can take up. buildContextMenu and
    // handleMenuResult both read the palette through here, so an id leads back to the same
    // position in the list.
    if (palette.size() > (size_t)maxPaletteEntries)
        palette.resize ((size_t)maxPaletteEntries);

    return palette;
}

juce::PopupMenu MixerListPanel::MixerList::buildContextMenu (int) const
{
    juce::PopupMenu colours;
    auto const palette = getPaletteEntries();

    for (size_t k = 0; k < palette.size(); ++k)
        colours.addColouredItem (firstPaletteItemId + (int)k, palette[k].name, palette[k].colour);

    colours.addSeparator();
    colours.addItem (customColourItemId, "Custom Colour...");
    colours.addSeparator();
    colours.addItem (clearColourItemId, "Clear Colour");

    juce::PopupMenu menu;
    menu.addItem (renameItemId, "Rename...");
    menu.addItem (duplicateItemId, "Duplicate");
    menu.addSeparator();
    menu.addSubMenu ("Set Colour", colours);
    menu.addSeparator();
    menu.addItem (deleteItemId, "Delete");
    return menu;
}

void MixerListPanel::MixerList::showContextMenu (int row)
{
    // The menu answers later, when the rows may have moved or the list may be gone. The id rather
    // than the row is captured for the first case, and the SafePointer covers the second.
    auto const id = getMixer (row)[IDs::uniqueId].toString();
    juce::Component::SafePointer<MixerList> safeThis (this);

    // At the clicked row: the list as the target would open it below the whole list.
    auto const rowArea = localAreaToGlobal (row >= 0 && row < getNumRows() ? rows[(size_t)row] : getLocalBounds());

    buildContextMenu (row).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (rowArea),
                                          [safeThis, id] (int result)
                                          {
                                              if (safeThis != nullptr)
                                                  safeThis->handleMenuResult (id, result);
                                          });
}

// Finds the mixer's present row before acting, so a mixer deleted while its menu was open is
// ignored, as is 0, the result of a menu dismissed without a choice.
void MixerListPanel::MixerList::handleMenuResult (const juce::String& mixerUniqueId, int result)
{
    auto const row = findRowOfMixer (mixerUniqueId);

    if (row < 0 || result == 0)
        return;

    switch (result)
    {
        case renameItemId:
            if (onRenameRequested)
                onRenameRequested (row);
            return;
        case duplicateItemId:
            if (onDuplicateRequested)
                onDuplicateRequested (row);
            return;
        case deleteItemId:
            if (onDeleteRequested)
                onDeleteRequested (row);
            return;
        case customColourItemId:
            showColourDialog (row);
            return;
        case clearColourItemId:
            setMixerColour (mixerUniqueId, {}, true);
            return;
        default:
            break;
    }

    if (result >= firstPaletteItemId)
    {
        auto const palette = getPaletteEntries();
        auto const k = (size_t)(result - firstPaletteItemId);

        // The palette is read again here and may have become shorter since the menu was built, so
        // the position is checked before use. The third colour has id firstPaletteItemId + 2 and
        // gives k = 2.
        if (k < palette.size())
            setMixerColour (mixerUniqueId, palette[k].colour, false);
    }
}

// The one place in the list that writes a mixer's colour, shared by the palette items, the clear
// item and the colour dialog. An id that no longer matches gives row -1 and an invalid tree, and
// nothing is written.
void MixerListPanel::MixerList::setMixerColour (const juce::String& mixerUniqueId, juce::Colour colour, bool clear)
{
    auto mixer = getMixer (findRowOfMixer (mixerUniqueId));

    if (! mixer.isValid())
        return;

    // Clearing stores an empty text, which mixerColourOf reads as no colour. With nullptr as the
    // undo manager the change does not enter the undo history, so the session is marked modified
    // explicitly below.
    mixer.setProperty (IDs::mixerColour, clear ? juce::String() : Okari::colourToPaletteHex (colour), nullptr);
    uiBridge.markSessionModified();
    repaint();
}

std::unique_ptr<MixerListPanel::ColourDialogContent> MixerListPanel::MixerList::makeColourDialogContent (int row)
{
    auto const mixer = getMixer (row);

    if (! mixer.isValid())
        return nullptr;

    // The content keeps the mixer's id instead of its row, because the list can change while the
    // dialog is open. The selector starts at the current colour, or at opaque blue when the mixer
    // has none.
    auto content = std::make_unique<ColourDialogContent> (*this, mixer[IDs::uniqueId].toString(),
                                                          mixerColourOf (mixer).value_or (juce::Colour (0xff0000ff)));
    content->setSize (300, 440);
    return content;
}

void MixerListPanel::MixerList::showColourDialog (int row)
{
    auto content = makeColourDialogContent (row);

    if (content == nullptr)
        return;

    juce::DialogWindow::LaunchOptions options;
    // The dialog takes ownership of the content, hence the release. launchAsync returns at once,
    // so the chosen colour arrives through the OK button and not through a return value here.
    options.content.setOwned (content.release());
    options.dialogTitle = "Select Mixer Colour";
    options.dialogBackgroundColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

//==============================================================================
MixerListPanel::ColourDialogContent::ColourDialogContent (MixerList& owner, const juce::String& uniqueId, juce::Colour initial)
    : list (&owner)
    , mixerUniqueId (uniqueId)
{
    selector.setCurrentColour (initial, juce::dontSendNotification);
    addAndMakeVisible (selector);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    okButton.onClick = [this]
    {
        // The list may be destroyed while the dialog is open; then the colour is dropped and the
        // dialog still closes. Cancel closes it without touching the mixer.
        if (auto* target = list.get())
            target->setMixerColour (mixerUniqueId, selector.getCurrentColour(), false);

        close (1);
    };
    cancelButton.onClick = [this]
    { close (0); };
}

void MixerListPanel::ColourDialogContent::resized()
{
    // Keeps a 40 pixel strip at the bottom for the buttons. At 300 by 440 the selector gets 300 by
    // 400, OK starts at x 124 and Cancel at 212, each 80 wide with gaps of 8.
    selector.setBounds (0, 0, getWidth(), juce::jmax (getHeight() - 40, 0));
    cancelButton.setBounds (getWidth() - 88, getHeight() - 32, 80, 24);
    okButton.setBounds (getWidth() - 176, getHeight() - 32, 80, 24);
}

void MixerListPanel::ColourDialogContent::close (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

//==============================================================================
MixerListPanel::MixerListPanel (Okari::UIBridge& bridge)
    : uiBridge (bridge)
    , sessionRoot (bridge.getSessionTree() != nullptr ? bridge.getSessionTree()->root : juce::ValueTree())
    , mixerList (bridge, sessionRoot)
{
    // The listener is tied to this ValueTree object, so the panel keeps its own handle as a member
    // and removes itself from that same handle in the destructor.
    sessionRoot.addListener (this);

    // Passing false leaves ownership with the panel: mixerList is a member, and the viewport must
    // not delete it.
    viewport.setViewedComponent (&mixerList, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    addAndMakeVisible (addMixerButton);
    addAndMakeVisible (addMonoButton);
    addAndMakeVisible (addStereoButton);

    addMixerButton.onClick = [this]
    {
        if (onAddMixer)
            onAddMixer();
    };
    addMonoButton.onClick = [this]
    {
        if (onAddMono)
            onAddMono();
    };
    addStereoButton.onClick = [this]
    {
        if (onAddStereo)
            onAddStereo();
    };

    // Taken before refresh, since takeSelectionFromBridge does not repaint and refresh does.
    takeSelectionFromBridge();
    mixerList.refresh();
}

MixerListPanel::~MixerListPanel()
{
    sessionRoot.removeListener (this);
    onAddMixer = nullptr;
    onAddMono = nullptr;
    onAddStereo = nullptr;
}

// Keeps two copies of the selection in step: the panel's is used by startRenameSelected, the
// list's by its painting. The session's active mixer is not changed here.
void MixerListPanel::setSelectedIndex (size_t index)
{
    selectedIndex = index;
    mixerList.setSelectedIndex ((int)index);
    mixerList.repaint();
}

void MixerListPanel::takeSelectionFromBridge()
{
    auto const index = uiBridge.getActiveMixerIndex();
    selectedIndex = index;
    mixerList.setSelectedIndex ((int)index);
}

void MixerListPanel::startRenameSelected()
{
    mixerList.startRename ((int)selectedIndex);
}

void MixerListPanel::resized()
{
    auto const w = getWidth();
    auto const h = getHeight();

    // Rows are taken from the bottom up, so a short panel loses the list first, then the add-mixer
    // button. At height 100 the channel buttons get y 68 to 100, the mixer button 36 to 68 and the
    // list 0 to 36; at height 40 the list gets nothing.
    auto const h1 = juce::jmin (h, 32);
    auto const bottom = h - h1;
    addMonoButton.setBounds (4, bottom + 4, juce::jmax (w / 2 - 8, 0), juce::jmax (h1 - 8, 0));
    // The width is taken from w - w / 2 so that an odd pixel goes to this button: at width 201 it
    // starts at 104, is 93 wide and keeps the 4 pixel margin on the right.
    addStereoButton.setBounds (w / 2 + 4, bottom + 4, juce::jmax (w - w / 2 - 8, 0), juce::jmax (h1 - 8, 0));

    auto const h2 = juce::jmin (bottom, 32);
    auto const top = bottom - h2;
    addMixerButton.setBounds (4, top + 4, juce::jmax (w - 8, 0), juce::jmax (h2 - 8, 0));

    viewport.setBounds (0, 0, w, top);
    // The list is at least as tall as the viewport, so the area below a few rows still belongs to
    // it and can receive drops at the end.
    mixerList.setSize (w, juce::jmax (mixerList.getRequiredHeight(), top));
}

void MixerListPanel::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

// Needed after the number of mixers changes, because refresh does not resize the list and the
// viewport scrolls by the list's height. It applies the same sizing rule as resized.
void MixerListPanel::fitListToViewport()
{
    mixerList.setSize (viewport.getWidth(), juce::jmax (mixerList.getRequiredHeight(), viewport.getHeight()));
}

void MixerListPanel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (IDs::Session) && property == IDs::activeMixerIndex)
    {
        // A negative index becomes 0 before the cast, as -1 would turn into a huge size_t. Writing
        // the index to the session is thus enough to move the highlight.
        auto const index = juce::jmax (0, (int)tree[property]);
        selectedIndex = (size_t)index;
        mixerList.setSelectedIndex (index);
        mixerList.repaint();
    }
    else if (tree.hasType (IDs::Mixer) && (property == IDs::name || property == IDs::mixerColour))
    {
        mixerList.repaint();
    }
}

void MixerListPanel::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Other changes in the tree arrive here too, so anything but a mixer placed directly in the
    // session is ignored.
    if (! parent.hasType (IDs::Session) || ! child.hasType (IDs::Mixer))
        return;

    mixerList.refresh();
    fitListToViewport();
    repaint();
}

void MixerListPanel::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! parent.hasType (IDs::Session) || ! child.hasType (IDs::Mixer))
        return;

    mixerList.refresh();
    fitListToViewport();
    repaint();
}

// The number of rows is unchanged, so no resize is needed. The selection is read again because it
// is a position, and the active mixer may now stand at a different one.
void MixerListPanel::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (! parent.hasType (IDs::Session))
        return;

    mixerList.refresh();
    takeSelectionFromBridge();
    repaint();
}
