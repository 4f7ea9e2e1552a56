#pragma once

#include "ui/routing/BaseChannelTablePanel.h"

#include <set>

/**
    The audio interface's inputs and outputs: names through the hardware
    model (undoable), colours written straight into the live tree and the
    engine's session, peaks from the engine's hardware meters. The rows
    follow the session's "Hardware" node, which is replaced whenever a
    device opens.
*/
class HardwareIOPanel : public BaseChannelTablePanel, public juce::ValueTree::Listener
{
public:
    class HardwareChannelTable;
    class HardwareTableHeader;

    explicit HardwareIOPanel (Okari::UIBridge* bridge);
    ~HardwareIOPanel() override;

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    void reattachHardwareNode();

    const juce::ValueTree& getBoundHardwareTree() const noexcept { return hardwareTree; }
    juce::ValueTree currentHardwareTree() const;

protected:
    std::unique_ptr<TableHeader> createInputHeader() override;
    std::unique_ptr<TableHeader> createOutputHeader() override;
    std::unique_ptr<ChannelTable> createInputTable() override;
    std::unique_ptr<ChannelTable> createOutputTable() override;
    ColourStore getColourStore (bool isInput) const override;
    juce::String getColourDialogTitle() const override;
    /** The engine's session keeps the hardware colours too. */
    void coloursWritten (bool isInput, const std::set<int>& rows, const juce::String& text) override;

private:
    void rebuildRows();

    juce::ValueTree sessionTree;
    juce::ValueTree hardwareTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HardwareIOPanel)
};

class HardwareIOPanel::HardwareChannelTable : public BaseChannelTablePanel::ChannelTable
{
public:
    HardwareChannelTable (bool isInputTable, HardwareIOPanel* panel);

    int getNumRows() override;
    juce::String getChannelName (int channelIndex) override;
    void setChannelName (int channelIndex, const juce::String& newName) override;
    float getMeterLevelDb (int channelIndex) override;
    juce::Colour getRowColour (int channelIndex) override;
    int getNumberColumnWidth() override { return 50; }
    int getNameColumnWidth() override { return 200; }
    int getMeterColumnWidth() override { return 150; }

private:
    HardwareIOPanel* hardwarePanel;
};

class HardwareIOPanel::HardwareTableHeader : public BaseChannelTablePanel::TableHeader
{
public:
    HardwareTableHeader (bool isInputHeader, const juce::String& headerTitle)
        : TableHeader (isInputHeader, headerTitle)
    {
    }

    int getNumberColumnWidth() override { return 50; }
    int getNameColumnWidth() override { return 200; }
    int getMeterColumnWidth() override { return 150; }
};
