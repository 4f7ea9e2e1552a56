#pragma once

#include "model/ColourPalette.h"
#include "ui/controls/InlineTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace Okari
{
    class UIBridge;
}

/**
    Two channel tables side by side (inputs left, outputs right), each under a
    header with its title and column titles and inside a vertically scrolling
    viewport. The concrete panel supplies headers and tables through the four
    factories and calls initialise from its own constructor; everything about
    a row's content comes from the concrete table. Both tables repaint every
    16 ms so that their meters move. Panels that colour their channels name
    where the colours live (getColourStore) and get the row menu, the custom
    colour dialog and the writing of colours from here. Message thread only.
*/
class BaseChannelTablePanel : public juce::Component, public juce::Timer
{
public:
    class ChannelTable;
    class TableHeader;

    explicit BaseChannelTablePanel (Okari::UIBridge* bridge);
    ~BaseChannelTablePanel() override;

    /** Creates the headers and tables, shows them and starts the timer. */
    void initialise();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    Okari::UIBridge* getUIBridge() const noexcept { return uiBridge; }
    ChannelTable* getInputTable() const noexcept { return inputTable.get(); }
    ChannelTable* getOutputTable() const noexcept { return outputTable.get(); }
    TableHeader* getInputHeader() const noexcept { return inputHeader.get(); }
    TableHeader* getOutputHeader() const noexcept { return outputHeader.get(); }
    juce::Viewport& getInputViewport() noexcept { return inputViewport; }

    /** Opens the colour menu for the rows of that table selected now. */
    void showRowMenu (bool isInput, int row, const juce::MouseEvent& event);
    /** What the row menu does with its result, for the rows selected when it opened. */
    void handleRowMenuResult (bool isInput, const std::set<int>& rows, int result, const std::vector<Okari::PaletteColour>& palette);
    juce::DialogWindow* showColourDialog (bool isInput, const std::set<int>& rows);
    void setChannelColours (bool isInput, const std::set<int>& rows, juce::Colour colour);
    void clearChannelColours (bool isInput, const std::set<int>& rows);
    /** A channel's stored colour; the all-zero colour when it has none. */
    juce::Colour getChannelColour (bool isInput, int channelIndex) const;

protected:
    /** Where one table's channel colours live: the list node holding the
        channel nodes, their type and the colour property. */
    struct ColourStore
    {
        juce::ValueTree list;
        juce::Identifier channelType;
        juce::Identifier property;
    };

    /** The panel keeps no colours unless it names where they live. */
    virtual ColourStore getColourStore (bool isInput) const;
    virtual juce::String getColourDialogTitle() const;
    /** Runs once the colours are in the tree, before the session is marked modified. */
    virtual void coloursWritten (bool isInput, const std::set<int>& rows, const juce::String& text);

    /** Hands both tables' row menu requests to showRowMenu. */
    void connectRowMenus();

    virtual std::unique_ptr<TableHeader> createInputHeader() = 0;
    virtual std::unique_ptr<TableHeader> createOutputHeader() = 0;
    virtual std::unique_ptr<ChannelTable> createInputTable() = 0;
    virtual std::unique_ptr<ChannelTable> createOutputTable() = 0;

    Okari::UIBridge* uiBridge;
    // Declared so that destruction runs viewports, tables, then headers.
    std::unique_ptr<TableHeader> inputHeader;
    std::unique_ptr<TableHeader> outputHeader;
    std::unique_ptr<ChannelTable> inputTable;
    std::unique_ptr<ChannelTable> outputTable;
    juce::Viewport inputViewport;
    juce::Viewport outputViewport;

private:
    void writeColours (bool isInput, const std::set<int>& rows, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseChannelTablePanel)
};

/** One table of channels: number, in-place name, meter and colour stripe per
    row, with click, Ctrl and Shift selection and a row menu request. */
class BaseChannelTablePanel::ChannelTable : public juce::Component
{
public:
    struct Row
    {
        int channelIndex = 0;
        bool isInput = true;
        juce::Rectangle<int> toggleBounds;
        juce::Rectangle<int> numberBounds;
        juce::Rectangle<int> nameBounds;
        juce::Rectangle<int> meterBounds;
    };

    ChannelTable (bool isInputTable, BaseChannelTablePanel* owner);
    ~ChannelTable() override;

    std::function<void (int row, const juce::MouseEvent& event)> onRowMenuRequested;

    void refreshRows();
    void startRename (int row);
    void cancelRename();
    void commitRename (const juce::String& text);
    void ensureRowVisible (int row);
    int rowAtY (int y) const;
    void clearSelection();
    bool isRowSelected (int row) const;

    bool isInputTable() const noexcept { return isInput; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    const std::set<int>& getSelectedRows() const noexcept { return selectedRows; }
    int getAnchorRow() const noexcept { return anchorRow; }
    int getEditingRow() const noexcept { return editingRow; }
    Okari::InlineTextEditor* getNameEditor() const noexcept { return nameEditor.get(); }

    virtual int getNumRows() = 0;
    virtual juce::String getChannelName (int channelIndex) = 0;
    virtual void setChannelName (int channelIndex, const juce::String& newName) = 0;
    virtual float getMeterLevelDb (int) { return -100.0f; }
    virtual juce::Colour getRowColour (int) { return juce::Colour(); }
    virtual int getToggleColumnWidth() { return 0; }
    virtual int getNumberColumnWidth() { return 50; }
    virtual int getNameColumnWidth() { return 150; }
    virtual int getMeterColumnWidth() { return 100; }
    virtual void paintRow (juce::Graphics& g, const Row& row, int rowIndex);

    /** The level bar with its zone backgrounds inside a row's meter column. */
    static void paintMeterBar (juce::Graphics& g, juce::Rectangle<int> meterBounds, float levelDb);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

protected:
    const bool isInput;
    BaseChannelTablePanel* ownerPanel;
    std::vector<Row> rows;
    juce::Viewport* viewport = nullptr;
    std::set<int> selectedRows;
    int anchorRow = -1;
    int editingRow = -1;
    std::unique_ptr<Okari::InlineTextEditor> nameEditor;

private:
    friend class BaseChannelTablePanel;

    void layoutRows();
    void moveRename (int fromRow, bool forward);
    void closeEditor();

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChannelTable)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelTable)
};

/** The band above a table: its title, then "#", "Name" and "Meter" over the
    table's columns. */
class BaseChannelTablePanel::TableHeader : public juce::Component
{
public:
    TableHeader (bool isInputHeader, const juce::String& headerTitle);
    ~TableHeader() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    virtual void paintColumnHeaders (juce::Graphics& g, juce::Rectangle<int>& area);
    virtual int getToggleColumnWidth() { return 0; }
    virtual int getNumberColumnWidth() { return 50; }
    virtual int getNameColumnWidth() { return 150; }
    virtual int getMeterColumnWidth() { return 100; }

    bool isInputHeader() const noexcept { return isInput; }
    const juce::String& getTitle() const noexcept { return title; }

protected:
    const bool isInput;
    const juce::String title;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableHeader)
};
