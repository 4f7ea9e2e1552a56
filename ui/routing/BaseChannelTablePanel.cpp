/*
 * Draws two scrolling channel tables with headers and turns mouse input on them into selections,
 * in-place renames and colour changes. initialise builds the parts through the factories, resized
 * places them, and layoutRows derives the cell rectangles that painting and the name editor reuse.
 * A right click travels from the table's mouseUp through onRowMenuRequested to showRowMenu, and
 * the menu's result through handleRowMenuResult to writeColours, which stores text in the tree
 * named by getColourStore. Menus, dialogs and editor callbacks finish later, so they hold pointers
 * that turn null when their target is deleted.
 */
#include "ui/routing/BaseChannelTablePanel.h"

#include "commands/UIBridge.h"
#include "persistence/PreferencesManager.h"
#include "ui/common/LayoutConstants.h"
#include "ui/routing/ChannelColourMenu.h"

#include <algorithm>

namespace
{
    int rowHeight()
    {
        return LayoutConstants::getInstance().channelTable.rowHeight;
    }
    int headerHeight()
    {
        return LayoutConstants::getInstance().channelTable.headerHeight;
    }

    juce::Colour backgroundOf (juce::Component& component)
    {
        return component.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }

    juce::Colour textColourOf (juce::Component& component)
    {
        return component.getLookAndFeel().findColour (juce::Label::textColourId);
    }

    // The meter scale runs from -60 to +10 dB; these are the positions of
    // -18, -6 and 0 dB on it, fixed numbers of this drawing.
    constexpr float yellowStart = 0.6f;
    // Positions follow from (dB + 60) / 70: -18 gives 42 / 70 = 0.6, -6 gives 54 / 70 = 0.7714 and
    // 0 gives 60 / 70 = 0.8571. A width is the distance to the next start, here 12 / 70. These
    // constants must change together with the scale in paintMeterBar.
    constexpr float yellowWidth = 0.17142856f;
    constexpr float orangeStart = 0.7714286f;
    constexpr float orangeWidth = 0.08571428f;
    constexpr float redStart = 0.85714287f;

    const juce::Colour meterGreen (0xff008000);
    const juce::Colour meterYellow (0xffffff00);
    const juce::Colour meterOrange (0xffffa500);
    const juce::Colour meterRed (0xffff0000);
} // namespace

//==============================================================================
BaseChannelTablePanel::BaseChannelTablePanel (Okari::UIBridge* bridge)
    : uiBridge (bridge)
{
}

BaseChannelTablePanel::~BaseChannelTablePanel()
{
    stopTimer();
}

// Kept out of the base constructor because the factories are pure virtual and a derived override
// cannot be reached from there. It has to run before connectRowMenus, which dereferences the
// tables.
void BaseChannelTablePanel::initialise()
{
    inputHeader = createInputHeader();
    outputHeader = createOutputHeader();
    inputTable = createInputTable();
    outputTable = createOutputTable();

    addAndMakeVisible (inputHeader.get());
    addAndMakeVisible (outputHeader.get());
    addAndMakeVisible (inputViewport);
    addAndMakeVisible (outputViewport);

    for (auto [view, table] : { std::pair (&inputViewport, inputTable.get()), std::pair (&outputViewport, outputTable.get()) })
    {
        // Passing false leaves ownership with the unique_ptr members; with true the viewport would
        // delete the table as well.
        view->setViewedComponent (table, false);
        view->setScrollBarsShown (true, false, false, false);

        // ensureRowVisible scrolls through this pointer and does nothing while it is null.
        if (table != nullptr)
            table->viewport = view;
    }

    startTimer (16);
}

void BaseChannelTablePanel::resized()
{
    // A resize can arrive before initialise has created the parts, and the code below dereferences
    // them.
    if (inputHeader == nullptr || outputHeader == nullptr || inputTable == nullptr || outputTable == nullptr)
        return;

    const int w = getWidth();
    const int h = getHeight();
    // An odd width leaves its spare pixel on the right: 801 splits into 400 and 401.
    const int half = w / 2;
    // Capping the header at the panel's height keeps h - hh from going negative in a very low
    // panel.
    const int hh = std::min (headerHeight(), h);
    const int rh = rowHeight();

    inputHeader->setBounds (0, 0, half, hh);
    outputHeader->setBounds (half, 0, w - half, hh);
    inputViewport.setBounds (0, hh, half, h - hh);
    outputViewport.setBounds (half, hh, w - half, h - hh);

    for (auto [view, table] : { std::pair (&inputViewport, inputTable.get()), std::pair (&outputViewport, outputTable.get()) })
    {
        const int contentHeight = (int)table->getRows().size() * rh;
        // The table's position inside the viewport is the scroll offset, so reusing x and y keeps
        // the scrolling. The height is at least the viewport's, so that clicks under the last row
        // still reach the table and clear its selection: 10 rows of 24 pixels in a 400-pixel view
        // give 400, not 240.
        table->setBounds (table->getX(), table->getY(), view->getWidth(), std::max (contentHeight, view->getHeight()));

        // Once the rows fit, an offset left over from a smaller view would keep the first rows out
        // of sight.
        if (view->getHeight() >= contentHeight)
            view->setViewPosition (0, 0);
    }
}

void BaseChannelTablePanel::paint (juce::Graphics& g)
{
    g.fillAll (backgroundOf (*this));
}

void BaseChannelTablePanel::timerCallback()
{
    if (inputTable != nullptr)
        inputTable->repaint();

    if (outputTable != nullptr)
        outputTable->repaint();
}

//==============================================================================
void BaseChannelTablePanel::connectRowMenus()
{
    // Needs both tables to exist. The callbacks capture plain this because they are stored in
    // tables that the panel itself owns.
    inputTable->onRowMenuRequested = [this] (int row, const juce::MouseEvent& event)
    { showRowMenu (true, row, event); };
    outputTable->onRowMenuRequested = [this] (int row, const juce::MouseEvent& event)
    { showRowMenu (false, row, event); };
}

// The default store holds an invalid tree. Lookups in it find no node, so writing colours changes
// no node and reading one gives the all-zero colour.
BaseChannelTablePanel::ColourStore BaseChannelTablePanel::getColourStore (bool) const
{
    return {};
}

juce::String BaseChannelTablePanel::getColourDialogTitle() const
{
    return "Select Channel Colour";
}

void BaseChannelTablePanel::coloursWritten (bool, const std::set<int>&, const juce::String&)
{
}

// The clicked row is ignored in favour of the whole selection, which mouseUp has already made to
// include that row.
void BaseChannelTablePanel::showRowMenu (bool isInput, int, const juce::MouseEvent& event)
{
    auto* table = isInput ? inputTable.get() : outputTable.get();
    auto rows = table->getSelectedRows();

    if (rows.empty())
        return;

    auto palette = PreferencesManager::getInstance().getColourPalette();
    // The menu answers after this function has returned. The captured copies keep the rows and the
    // palette as they were when it opened, so a result id still maps to the entry that was shown
    // even if the preferences or the selection change meanwhile.
    ChannelColourMenu::show (event, palette,
                             [safe = juce::Component::SafePointer<BaseChannelTablePanel> (this), isInput, rows, palette] (int result)
                             {
                                 if (safe != nullptr)
                                     safe->handleRowMenuResult (isInput, rows, result, palette);
                             });
}

void BaseChannelTablePanel::handleRowMenuResult (bool isInput, const std::set<int>& rows, int result,
                                                 const std::vector<Okari::PaletteColour>& palette)
{
    const auto choice = ChannelColourMenu::interpret (result, palette);

    switch (choice.action)
    {
        case ChannelColourMenu::Action::custom: showColourDialog (isInput, rows); break;
        case ChannelColourMenu::Action::clear: clearChannelColours (isInput, rows); break;
        case ChannelColourMenu::Action::palette: setChannelColours (isInput, rows, choice.colour); break;
        case ChannelColourMenu::Action::none: break;
    }
}

// The picker starts from the colour of the lowest selected row, but the chosen colour goes to the
// whole set. The set is copied into the callback because the selection may change while the dialog
// is open.
juce::DialogWindow* BaseChannelTablePanel::showColourDialog (bool isInput, const std::set<int>& rows)
{
    const auto store = getColourStore (isInput);
    const auto initial = ChannelColourMenu::initialColour (store.list, store.channelType, store.property, rows);

    return ChannelColourMenu::launchDialog (getColourDialogTitle(), initial, backgroundOf (*this),
                                            [safe = juce::Component::SafePointer<BaseChannelTablePanel> (this), isInput, rows] (juce::Colour colour)
                                            {
                                                if (safe != nullptr)
                                                    safe->setChannelColours (isInput, rows, colour);
                                            });
}

void BaseChannelTablePanel::setChannelColours (bool isInput, const std::set<int>& rows, juce::Colour colour)
{
    writeColours (isInput, rows, ChannelColourMenu::toText (colour));
}

// Clearing stores empty text instead of removing the property; fromText reads empty text as the
// all-zero colour, which stands for no colour.
void BaseChannelTablePanel::clearChannelColours (bool isInput, const std::set<int>& rows)
{
    writeColours (isInput, rows, {});
}

// Setting and clearing both end here. The tree is written first so that a coloursWritten override
// finds the new values in place. Row numbers are passed on as channel indices, which works because
// refreshRows gives row i channel i.
void BaseChannelTablePanel::writeColours (bool isInput, const std::set<int>& rows, const juce::String& text)
{
    const auto store = getColourStore (isInput);
    ChannelColourMenu::writeColour (store.list, store.channelType, store.property, rows, text);
    coloursWritten (isInput, rows, text);

    if (uiBridge != nullptr)
        uiBridge->markSessionModified();

    inputTable->repaint();
    outputTable->repaint();
}

// A channel without a node yields an invalid tree, whose property reads as empty text, so the
// result is the all-zero colour without a separate check.
juce::Colour BaseChannelTablePanel::getChannelColour (bool isInput, int channelIndex) const
{
    const auto store = getColourStore (isInput);
    const auto node = ChannelColourMenu::findChannelNode (store.list, store.channelType, channelIndex);
    return ChannelColourMenu::fromText (node[store.property].toString());
}

//==============================================================================
BaseChannelTablePanel::ChannelTable::ChannelTable (bool isInputTable, BaseChannelTablePanel* owner)
    : isInput (isInputTable)
    , ownerPanel (owner)
{
}

BaseChannelTablePanel::ChannelTable::~ChannelTable()
{
    closeEditor();
}

// Drops an open rename first, because its editor was placed for the old rows. The table's height
// is not touched here: the panel's resized derives it from the row count.
void BaseChannelTablePanel::ChannelTable::refreshRows()
{
    cancelRename();
    rows.clear();
    const int count = getNumRows();

    for (int i = 0; i < count; ++i)
    {
        Row row;
        row.channelIndex = i;
        row.isInput = isInput;
        rows.push_back (row);
    }

    layoutRows();
    repaint();
}

// Leaves nameEditor null but does not reset editingRow; cancelRename and commitRename do that
// right after.
void BaseChannelTablePanel::ChannelTable::closeEditor()
{
    // The editor may be the one whose handler is running right now: it is
    // hidden at once and deleted on a later message.
    Okari::InlineTextEditor::dispose (std::move (nameEditor));
}

// At most one editor is open at a time. The earlier rename is cancelled before the range check, so
// a call with an invalid row still closes it, and before editingRow is set, since cancelRename
// resets that to -1.
void BaseChannelTablePanel::ChannelTable::startRename (int row)
{
    cancelRename();

    if (row < 0 || row >= (int)rows.size())
        return;

    editingRow = row;
    const auto& bounds = rows[(size_t)row].nameBounds;
    auto editor = std::make_unique<Okari::InlineTextEditor> (getChannelName (rows[(size_t)row].channelIndex));
    // The inset leaves a margin inside the name cell: a cell at x 50 and 150 wide gets an editor
    // at x 58 and 134 wide. The clamps keep tiny cells from producing negative sizes.
    editor->setBounds (bounds.getX() + 8, bounds.getY() + 2, std::max (bounds.getWidth() - 16, 0), std::max (bounds.getHeight() - 4, 0));
    addAndMakeVisible (editor.get());

    // JUCE expects a component to be showing when it grabs the keyboard focus, which is not so
    // while the table is off screen.
    if (editor->isShowing())
        editor->editor.grabKeyboardFocus();

    // The editor is deleted on a later message and can therefore outlive the table, so its
    // handlers go through a weak reference.
    juce::WeakReference<ChannelTable> weak (this);
    editor->onCommit = [weak] (const juce::String& text)
    {
        if (auto* table = weak.get())
            table->commitRename (text);
    };
    editor->onCancel = [weak]
    {
        if (auto* table = weak.get())
            table->cancelRename();
    };
    // The row is captured by value because editingRow is already back at -1 when the posted call
    // runs.
    editor->onTab = [weak, row] (bool forward)
    {
        // The commit has just closed the editor whose key handler is still
        // running; the next one opens on a later message.
        juce::MessageManager::callAsync ([weak, row, forward]
                                         {
                                             if (auto* table = weak.get())
                                                 table->moveRename (row, forward); });
    };

    nameEditor = std::move (editor);
    repaint();
}

// Wraps at both ends: with 8 rows, forward from 7 gives 0 and backward from 0 gives 7. If the rows
// have shrunk since the Tab key was pressed, a backward step may land past the end; startRename
// and ensureRowVisible both refuse such a row.
void BaseChannelTablePanel::ChannelTable::moveRename (int fromRow, bool forward)
{
    const int count = (int)rows.size();

    if (count <= 0)
        return;

    const int next = forward ? (fromRow + 1) % count : (fromRow == 0 ? count : fromRow) - 1;
    startRename (next);
    ensureRowVisible (next);
}

void BaseChannelTablePanel::ChannelTable::cancelRename()
{
    closeEditor();
    editingRow = -1;
    repaint();
}

// Stores the name while editingRow still says which row is meant, then closes the editor. Empty
// text closes it too but keeps the old name.
void BaseChannelTablePanel::ChannelTable::commitRename (const juce::String& text)
{
    if (editingRow < 0 || editingRow >= (int)rows.size())
    {
        cancelRename();
        return;
    }

    if (text.isNotEmpty())
        setChannelName (rows[(size_t)editingRow].channelIndex, text);

    closeEditor();
    editingRow = -1;
    repaint();
}

// Scrolls by the least amount that shows the row. With 24-pixel rows and a 100-pixel view at 0,
// row 5 spans 120 to 144, so the view moves to 44 and the row sits at its bottom edge.
void BaseChannelTablePanel::ChannelTable::ensureRowVisible (int row)
{
    if (viewport == nullptr || row < 0 || row >= (int)rows.size())
        return;

    const auto& bounds = rows[(size_t)row].numberBounds;
    const int top = bounds.getY();
    const int height = rowHeight();
    const int viewTop = viewport->getViewPositionY();
    const int viewHeight = viewport->getViewHeight();

    if (top < viewTop)
        viewport->setViewPosition (0, top);
    else if (top + height > viewTop + viewHeight)
        viewport->setViewPosition (0, top + height - viewHeight);
}

int BaseChannelTablePanel::ChannelTable::rowAtY (int y) const
{
    const int rh = rowHeight();

    // A zero height would divide by zero. Negative positions need their own test because integer
    // division rounds towards zero: -5 / 24 is 0 and would hit the first row.
    if (rh <= 0 || y < 0)
        return -1;

    const int row = y / rh;
    return row < (int)rows.size() ? row : -1;
}

void BaseChannelTablePanel::ChannelTable::clearSelection()
{
    selectedRows.clear();
    anchorRow = -1;
    repaint();
}

bool BaseChannelTablePanel::ChannelTable::isRowSelected (int row) const
{
    return selectedRows.count (row) > 0;
}

//==============================================================================
void BaseChannelTablePanel::ChannelTable::layoutRows()
{
    const int rh = rowHeight();
    const int t = getToggleColumnWidth();
    const int n = getNumberColumnWidth();
    const int m = getNameColumnWidth();
    // The meter takes whatever width the other columns leave; getMeterColumnWidth is not
    // consulted. A 400-pixel table with columns of 0, 50 and 150 gives it 200. In a very narrow
    // table this goes negative, which paintMeterBar clamps to an empty bar.
    const int r = getWidth() - t - n - m;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        const int y = (int)i * rh;
        // Without a toggle column the cell is an empty rectangle at the origin, so its y says
        // nothing about the row; other code takes the row's top from numberBounds.
        row.toggleBounds = t >= 1 ? juce::Rectangle<int> (0, y, t, rh) : juce::Rectangle<int>();
        row.numberBounds = { t, y, n, rh };
        row.nameBounds = { t + n, y, m, rh };
        row.meterBounds = { t + n + m, y, r, rh };
    }
}

void BaseChannelTablePanel::ChannelTable::resized()
{
    layoutRows();
    repaint();
}

void BaseChannelTablePanel::ChannelTable::paint (juce::Graphics& g)
{
    if (rows.empty())
        return;

    const auto background = backgroundOf (*this);
    const int rh = rowHeight();
    const int w = getWidth();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int y = (int)i * rh;

        if (i % 2 == 1)
        {
            g.setColour (background.brighter (0.05f));
            g.fillRect (0, y, w, rh);
        }

        paintRow (g, rows[i], (int)i);

        g.setColour (background.darker (0.1f));
        g.fillRect (0, y + rh, w, 1);
    }
}

// Paints in layers: the selection wash lies under the texts and meter, and the colour stripe comes
// last so that it covers the left edge of the selection outline. An override that draws the row
// itself has to take care of these parts too.
void BaseChannelTablePanel::ChannelTable::paintRow (juce::Graphics& g, const Row& row, int rowIndex)
{
    const int y = row.numberBounds.getY();
    const int rh = rowHeight();
    const int w = getWidth();
    const auto colour = getRowColour (row.channelIndex);
    // Full transparency means that the channel has no colour, the same convention that fromText
    // uses.
    const bool hasColour = colour.getAlpha() != 0;
    const auto text = textColourOf (*this);

    if (isRowSelected (rowIndex))
    {
        const auto outline = hasColour ? colour : juce::Colour (0xff6495ed);
        g.setColour (outline);
        g.drawRect (0, y, w, rh, 2);
        g.setColour (outline.withAlpha ((juce::uint8)0x26));
        g.fillRect (2, y + 2, std::max (w - 4, 0), std::max (rh - 4, 0));
    }

    const auto& number = row.numberBounds;
    g.setColour (text.withAlpha ((juce::uint8)0x99));
    g.setFont (juce::Font (12.0f));
    g.drawText (juce::String (row.channelIndex + 1), number.getX() + 5, number.getY(), std::max (number.getWidth() - 10, 0),
                std::max (number.getHeight(), 0), juce::Justification::centred, true);

    // The name is left out while its editor lies over the cell, so the old text does not show
    // around it.
    if (rowIndex != editingRow || nameEditor == nullptr)
    {
        const auto& name = row.nameBounds;
        g.setColour (text.withAlpha ((juce::uint8)0xff));
        g.setFont (juce::Font (14.0f));
        g.drawText (getChannelName (row.channelIndex), name.getX() + 10, name.getY(), std::max (name.getWidth() - 20, 0),
                    std::max (name.getHeight(), 0), juce::Justification::centredLeft, true);
    }

    paintMeterBar (g, row.meterBounds, getMeterLevelDb (row.channelIndex));

    if (hasColour)
    {
        g.setColour (colour);
        g.fillRect (0, y + 1, 3, rh - 2);
    }
}

void BaseChannelTablePanel::ChannelTable::paintMeterBar (juce::Graphics& g, juce::Rectangle<int> bounds, float levelDb)
{
    // The bar keeps 10 pixels free at the sides and 6 above and below, so a 24-pixel row gets a
    // bar 12 pixels high.
    const juce::Rectangle<int> area (bounds.getX() + 10, bounds.getY() + 6, std::max (bounds.getWidth() - 20, 0),
                                     std::max (bounds.getHeight() - 12, 0));
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (area);
    g.setColour (juce::Colour (0xff808080).darker (0.5f));
    g.drawRect (area, 1);

    const juce::Rectangle<float> inner ((float)(area.getX() + 1), (float)(area.getY() + 1), (float)std::max (area.getWidth() - 2, 0),
                                        (float)std::max (area.getHeight() - 2, 0));
    const float wi = inner.getWidth();
    const auto zone = [&] (juce::Colour colour, float start, float width)
    {
        g.setColour (colour.withAlpha ((juce::uint8)0x33));
        g.fillRect (juce::Rectangle<float> (inner.getX() + start * wi, inner.getY(), width * wi, inner.getHeight()));
    };

    zone (meterGreen, 0.0f, yellowStart);
    zone (meterYellow, yellowStart, yellowWidth);
    zone (meterOrange, orangeStart, orangeWidth);
    zone (meterRed, redStart, 1.0f - redStart);

    // Written as a negated comparison so that a NaN level also stops here and leaves the bar
    // empty, as the default level of -100 does.
    if (! (levelDb > -60.0f))
        return;

    // A level of -25 dB fills 35 / 70, half the bar; +15 dB would give 75 / 70 and is held at 1.
    const float fraction = juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 70.0f);
    // The whole filled part takes the colour of the zone that the level has reached: -3 dB draws
    // one orange bar over 81 percent of the width, not a green, yellow and orange sequence.
    const auto colour = levelDb >= 0.0f ? meterRed : levelDb >= -6.0f ? meterOrange
                                                 : levelDb >= -18.0f  ? meterYellow
                                                                      : meterGreen;
    g.setColour (colour);
    g.fillRect (juce::Rectangle<float> (inner.getX(), inner.getY(), wi * fraction, inner.getHeight()));
}

// Selects with the left button. A right press on a row changes nothing here, which keeps a
// multiple selection intact until mouseUp decides about the menu. A press outside the rows clears
// the selection whichever button it was.
void BaseChannelTablePanel::ChannelTable::mouseDown (const juce::MouseEvent& event)
{
    const int row = rowAtY (event.getPosition().getY());

    if (row < 0)
    {
        if (! selectedRows.empty())
        {
            selectedRows.clear();
            anchorRow = -1;
            repaint();
        }

        return;
    }

    if (! event.mods.isLeftButtonDown())
        return;

    const bool shift = event.mods.isShiftDown();
    const bool ctrl = event.mods.isCtrlDown();

    // The anchor stays put during Shift clicks, so the range can be redrawn from the same end:
    // with anchor 2, row 5 selects 2 to 5 and then row 1 selects 1 to 2. Ctrl adds the range to
    // what is selected. Without an anchor the click counts as a Ctrl or plain one.
    if (shift && anchorRow >= 0)
    {
        if (! ctrl)
            selectedRows.clear();

        for (int r = std::min (row, anchorRow); r <= std::max (row, anchorRow); ++r)
            selectedRows.insert (r);
    }
    else if (ctrl)
    {
        // erase returns how many entries it removed, so 0 means the row was not selected and has
        // to be added.
        if (! selectedRows.erase (row))
            selectedRows.insert (row);

        anchorRow = row;
    }
    else
    {
        selectedRows = { row };
        anchorRow = row;
    }

    repaint();
}

void BaseChannelTablePanel::ChannelTable::mouseUp (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;

    const int row = rowAtY (event.getPosition().getY());

    if (row < 0)
        return;

    // A right click inside the selection keeps it, so the menu acts on all of it; outside, the
    // clicked row becomes the whole selection. This must precede the callback, because showRowMenu
    // reads the selected rows.
    if (! isRowSelected (row))
    {
        selectedRows = { row };
        anchorRow = row;
        repaint();
    }

    if (onRowMenuRequested != nullptr)
        onRowMenuRequested (row, event);
}

void BaseChannelTablePanel::ChannelTable::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    const int row = rowAtY (position.getY());

    // The row test comes first because it guards the index into rows. Double clicks on the other
    // columns are ignored.
    if (row >= 0 && rows[(size_t)row].nameBounds.contains (position))
        startRename (row);
}

//==============================================================================
BaseChannelTablePanel::TableHeader::TableHeader (bool isInputHeader, const juce::String& headerTitle)
    : isInput (isInputHeader)
    , title (headerTitle)
{
}

BaseChannelTablePanel::TableHeader::~TableHeader() = default;

void BaseChannelTablePanel::TableHeader::paint (juce::Graphics& g)
{
    const auto background = backgroundOf (*this);
    const int w = getWidth();
    const int h = getHeight();
    const int titleHeight = std::min (20, h);

    g.setColour (background.darker (0.1f));
    g.fillRect (0, 0, w, h);

    g.setColour (textColourOf (*this));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (title, 10, 0, std::max (w - 20, 0), titleHeight, juce::Justification::centredLeft, true);

    // The title takes up to 20 pixels and the column titles get the rest, so a 44-pixel header
    // leaves them 24. The rectangle is a named variable because paintColumnHeaders cuts columns
    // off the one it is given.
    juce::Rectangle<int> columns (0, titleHeight, w, h - titleHeight);
    paintColumnHeaders (g, columns);

    g.setColour (background.contrasting (0.2f));
    g.fillRect (0, headerHeight() - 1, w, 1);
}

// Column widths come from the header's own getters, not from the table. A subclass that changes a
// width in one has to change it in the other, or the titles no longer stand over their columns.
void BaseChannelTablePanel::TableHeader::paintColumnHeaders (juce::Graphics& g, juce::Rectangle<int>& area)
{
    g.setFont (juce::Font (12.0f));
    g.setColour (textColourOf (*this).withAlpha ((juce::uint8)0xb2));

    const auto take = [&area] (int width)
    { return area.removeFromLeft (std::min (width, area.getWidth())); };

    const int numberWidth = getNumberColumnWidth();

    if (numberWidth > 0)
    {
        const auto column = take (numberWidth);
        g.drawText ("#", column.getX() + 5, column.getY(), std::max (column.getWidth() - 10, 0), column.getHeight(),
                    juce::Justification::centred, true);
    }

    const auto leftText = [&g] (const juce::String& text, juce::Rectangle<int> column)
    {
        g.drawText (text, column.getX() + 10, column.getY(), std::max (column.getWidth() - 20, 0), column.getHeight(),
                    juce::Justification::centredLeft, true);
    };

    leftText ("Name", take (getNameColumnWidth()));
    // By now area has shrunk to what the earlier columns left, matching the way layoutRows gives
    // the meter the remaining width.
    leftText ("Meter", area);
}
