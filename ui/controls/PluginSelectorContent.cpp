/*
 * Lets the user narrow the known effect plug-ins by text and category, sort them by a column and
 * pick one. loadPlugins copies the non-instrument descriptions into allPlugins, filterPlugins
 * builds filteredPlugins from that copy and sortPlugins orders it. Typing and category changes
 * enter at filterPlugins, a change of sort column at sortPlugins. Table row numbers are indexes
 * into filteredPlugins, so a change to that array has to be followed by table.updateContent. A
 * choice leaves through onPluginChosen, a cancel through onCancel.
 */
#include "ui/controls/PluginSelectorContent.h"

#include "plugins/PluginManager.h"

#include <algorithm>

namespace
{
    constexpr juce::uint32 contentBackground = 0xff303030;
    constexpr juce::uint32 tableBackground = 0xff2a2a2a;
    constexpr juce::uint32 selectedRow = 0xff4466aa;
    constexpr juce::uint32 oddRow = 0xff323232;
    constexpr juce::uint32 evenRow = 0xff2a2a2a;
    constexpr juce::uint32 cellText = 0xffd3d3d3;
    constexpr juce::uint32 placeholderText = 0xff808080;

    // Serves both the painting and the sorting, so rows are ordered by the very text they show.
    // The ids are those given to addColumn in the constructor; the name answers for column 1 and
    // for an id that matches no column.
    juce::String columnText (const juce::PluginDescription& d, int columnId)
    {
        switch (columnId)
        {
            case 2:
                return d.manufacturerName;
            case 3:
                return d.pluginFormatName;
            case 4:
                return PluginSelectorContent::categoryOf (d);
            default:
                return d.name;
        }
    }
} // namespace

PluginSelectorContent::PluginSelectorContent (std::function<void (const juce::PluginDescription&)> chooseCallback,
                                              std::function<void()> cancelCallback)
    : onPluginChosen (std::move (chooseCallback))
    , onCancel (std::move (cancelCallback))
{
    for (auto* label : { &searchLabel, &categoryLabel })
    {
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (*label);
    }

    searchBox.setTextToShowWhenEmpty ("Type to filter...", juce::Colour (placeholderText));
    searchBox.addListener (this);
    addAndMakeVisible (searchBox);

    categoryBox.addListener (this);
    addAndMakeVisible (categoryBox);

    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    addButton.onClick = [this]
    { chooseSelectedRow(); };
    addButton.setEnabled (false);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (addButton);

    auto& header = table.getHeader();
    const int columnFlags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn ("Name", 1, 200, 100, 400, columnFlags);
    header.addColumn ("Manufacturer", 2, 120, 80, 250, columnFlags);
    header.addColumn ("Format", 3, 60, 50, 100, columnFlags);
    header.addColumn ("Category", 4, 80, 60, 150, columnFlags);
    // Matches the starting values of sortColumnId and sortForwards, so the header's arrow agrees
    // with the first sort.
    header.setSortColumnId (1, true);
    table.setModel (this);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (tableBackground));
    table.setRowHeight (22);
    addAndMakeVisible (table);

    loadPlugins();
}

PluginSelectorContent::~PluginSelectorContent()
{
    // filteredPlugins is declared after table and so is destroyed before it; letting go of the
    // model here keeps the table from asking for rows of a dead array.
    table.setModel (nullptr);
    searchBox.removeListener (this);
    categoryBox.removeListener (this);
}

juce::String PluginSelectorContent::categoryOf (const juce::PluginDescription& description)
{
    return description.category.isEmpty() ? juce::String ("Uncategorized") : description.category;
}

void PluginSelectorContent::loadPlugins()
{
    allPlugins.clear();
    categories.clear();

    // getTypes copies the list under the list's own lock.
    const auto known = PluginManager::getInstance().getKnownPluginList().getTypes();
    juce::StringArray found;

    for (const auto& description : known)
    {
        if (description.isInstrument)
            continue;

        allPlugins.add (description);
        // Case counts here, as it does in the comparison in filterPlugins: "EQ" and "Eq" become
        // two entries, each matching its own plug-ins.
        found.addIfNotAlreadyThere (categoryOf (description), false);
    }

    std::stable_sort (found.begin(), found.end(), [] (const juce::String& a, const juce::String& b)
                      { return a.compareIgnoreCase (b) < 0; });
    categories = found;

    categoryBox.clear (juce::sendNotificationAsync);
    categoryBox.addItem ("All Effects", 1);

    // ComboBox keeps id 0 for no selection and id 1 is taken by "All Effects", so category i gets
    // id i + 2: the third category has id 4, and filterPlugins turns 4 back into index 2.
    for (int i = 0; i < categories.size(); ++i)
        if (categories[i].isNotEmpty())
            categoryBox.addItem (categories[i], i + 2);

    categoryBox.setSelectedId (1, juce::sendNotificationAsync);
    // The combo box reports its change only later, through comboBoxChanged; this direct call fills
    // the table before the constructor returns.
    filterPlugins();
}

void PluginSelectorContent::filterPlugins()
{
    filteredPlugins.clear();
    const auto search = searchBox.getText().toLowerCase();
    const int k = categoryBox.getSelectedId();
    // Id 1 sets no filter, nor does 0, the id while nothing is selected: 0 - 2 is negative and
    // fails the range check.
    const bool filterByCategory = k != 1 && juce::isPositiveAndBelow (k - 2, categories.size());

    for (const auto& d : allPlugins)
    {
        if (filterByCategory && categoryOf (d) != categories[k - 2])
            continue;

        // An empty search drops nothing; otherwise one hit in name, manufacturer or category is
        // enough to stay.
        if (search.isNotEmpty() && ! d.name.toLowerCase().contains (search)
            && ! d.manufacturerName.toLowerCase().contains (search) && ! d.category.toLowerCase().contains (search))
            continue;

        filteredPlugins.add (d);
    }

    sortPlugins();
    table.updateContent();
    table.repaint();
}

void PluginSelectorContent::sortPlugins()
{
    const int column = sortColumnId;
    const bool forwards = sortForwards;
    std::sort (filteredPlugins.begin(), filteredPlugins.end(),
               [column, forwards] (const juce::PluginDescription& a, const juce::PluginDescription& b)
               {
                   const int order = columnText (a, column).compareIgnoreCase (columnText (b, column));
                   // Equal texts give false in both directions, which std::sort requires of a
                   // comparison; rows with equal texts may end up in either order.
                   return forwards ? order < 0 : order > 0;
               });
}

void PluginSelectorContent::chooseSelectedRow()
{
    const int row = table.getSelectedRow();

    if (juce::isPositiveAndBelow (row, filteredPlugins.size()) && onPluginChosen)
    {
        // A copy, not a reference, so the description stays valid even if the callback leads to
        // the array being refilled.
        const auto chosen = filteredPlugins.getReference (row);
        onPluginChosen (chosen);
    }
}

//==============================================================================
void PluginSelectorContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (contentBackground));
}

// Shares out the height from the top, then takes the button row from what is left, and the table
// gets the remainder; each std::min caps a part at the space remaining, so no size goes negative.
// At 500 by 400 the search row is at y 10, the category row at 46, the buttons at 358 and the
// table at 82 with height 268. At height 100 the buttons shrink to 16 and the table to 0.
void PluginSelectorContent::resized()
{
    const int w = std::max (0, getWidth() - 20);
    int rest = std::max (0, getHeight() - 20);
    int y = 10;

    const int r1 = std::min (rest, 28);
    const int labelWidth = std::min (w, 60);
    const int gap = std::min (5, w - labelWidth);
    const int searchX = 10 + labelWidth + gap;
    const int searchWidth = w - labelWidth - gap;
    searchLabel.setBounds (10, y, labelWidth, r1);
    searchBox.setBounds (searchX, y, searchWidth, r1);
    y += r1;
    rest -= r1;

    const int gap1 = std::min (8, rest);
    y += gap1;
    rest -= gap1;
    const int r2 = std::min (rest, 28);
    categoryLabel.setBounds (10, y, labelWidth, r2);
    categoryBox.setBounds (searchX, y, std::min (searchWidth, 200), r2);
    y += r2;
    rest -= r2;

    const int buttonRow = std::min (rest, 32);
    const int buttonY = getHeight() - 10 - buttonRow;
    const int addWidth = std::min (w, 100);
    addButton.setBounds (10 + w - addWidth, buttonY, addWidth, buttonRow);
    const int cancelSpace = std::max (0, w - addWidth - 10);
    const int cancelWidth = std::min (80, cancelSpace);
    cancelButton.setBounds (10 + w - addWidth - 10 - cancelWidth, buttonY, cancelWidth, buttonRow);
    rest -= buttonRow;

    const int gapAbove = std::min (8, rest);
    rest -= gapAbove;
    const int gapBelow = std::min (8, rest);
    rest -= gapBelow;
    table.setBounds (10, y + gapAbove, w, rest);
}

//==============================================================================
int PluginSelectorContent::getNumRows()
{
    return filteredPlugins.size();
}

void PluginSelectorContent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (selected)
        g.fillAll (juce::Colour (selectedRow));
    else
        g.fillAll (juce::Colour (row % 2 == 1 ? oddRow : evenRow));
}

void PluginSelectorContent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, filteredPlugins.size()))
        return;

    g.setFont (12.0f);
    g.setColour (selected ? juce::Colours::white : juce::Colour (cellText));
    g.drawText (columnText (filteredPlugins.getReference (row), columnId), 4, 0, width - 8, height,
                juce::Justification::centredLeft, true);
}

void PluginSelectorContent::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    if (juce::isPositiveAndBelow (row, filteredPlugins.size()) && onPluginChosen)
    {
        const auto chosen = filteredPlugins.getReference (row);
        onPluginChosen (chosen);
    }
}

void PluginSelectorContent::selectedRowsChanged (int)
{
    addButton.setEnabled (table.getSelectedRow() >= 0);
}

void PluginSelectorContent::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    sortColumnId = newSortColumnId;
    sortForwards = isForwards;
    // The set of matching plug-ins is unchanged, so sorting is enough; the stored column and
    // direction serve later filter runs too.
    sortPlugins();
    table.updateContent();
    table.repaint();
}

void PluginSelectorContent::textEditorTextChanged (juce::TextEditor&)
{
    filterPlugins();
}

void PluginSelectorContent::comboBoxChanged (juce::ComboBox*)
{
    filterPlugins();
}
