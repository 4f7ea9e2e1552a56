/*
 * Pairs a table with a count header for each direction and lets the panel keep the two in step.
 * The header holds the count the user edits and reports changes through onCountChanged, while the
 * table holds its number of rows. The panel is a friend of both and sets these private counts
 * directly, which does not fire the callback.
 */
#pragma once

#include "ui/routing/BaseChannelTablePanel.h"

/**
    The DAW channels the virtual driver exchanges with the console: DAW
    sends on the left, DAW returns on the right, each header with a
    channel-count control (1 to 64). Names go through the DAW channel model
    (undoable); colours go into the live tree only.
*/
class IPCChannelPanel : public BaseChannelTablePanel, private juce::ValueTree::Listener
{
public:
    class IPCChannelTable;
    class IPCTableHeader;

    /* The range of the count field. A session's own row count may lie outside it, since
       showCount() does not clamp rows. */
    static constexpr int minChannels = 1;
    static constexpr int maxChannels = 64;

    explicit IPCChannelPanel (Okari::UIBridge* bridge);
    ~IPCChannelPanel() override;

    /* Acts like a count entered in the header: the session is changed through the bridge, then the
       table and field are updated. */
    void setSendCount (int count);
    void setReturnCount (int count);

    IPCTableHeader& getSendHeader() const;
    IPCTableHeader& getReturnHeader() const;
    IPCChannelTable& getSendTable() const;
    IPCChannelTable& getReturnTable() const;

protected:
    std::unique_ptr<TableHeader> createInputHeader() override;
    std::unique_ptr<TableHeader> createOutputHeader() override;
    std::unique_ptr<ChannelTable> createInputTable() override;
    std::unique_ptr<ChannelTable> createOutputTable() override;
    ColourStore getColourStore (bool isInput) const override;
    juce::String getColourDialogTitle() const override;

private:
    void applyCount (bool isInput, int count);
    juce::ValueTree currentIPCTree() const;

    /** Shows the live tree's counts; a session opened, replaced or undone
        changes them without passing through this panel. */
    void followTreeCounts();
    /* Only displays: it writes nothing to the tree, so the tree callbacks can use it without
       setting off further changes. */
    void showCount (bool isInput, int count);

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    static bool touchesDawChannels (const juce::ValueTree& parent, const juce::ValueTree& child);

    /* Kept as a member because JUCE ties a listener to the ValueTree object it was added to; a
       temporary handle would take the registration with it. */
    juce::ValueTree watchedRoot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IPCChannelPanel)
};

class IPCChannelPanel::IPCChannelTable : public BaseChannelTablePanel::ChannelTable
{
public:
    IPCChannelTable (bool isInputTable, IPCChannelPanel* panel);

    /* Answers from the stored count, so code that changes rowCount must also refresh the table. */
    int getNumRows() override { return rowCount; }
    juce::String getChannelName (int channelIndex) override;
    void setChannelName (int channelIndex, const juce::String& newName) override;
    float getMeterLevelDb (int channelIndex) override;
    juce::Colour getRowColour (int channelIndex) override;
    int getNumberColumnWidth() override { return 50; }
    int getNameColumnWidth() override { return 200; }
    int getMeterColumnWidth() override { return 150; }


private:
    friend class IPCChannelPanel;

    IPCChannelPanel* ipcPanel;
    int rowCount = 32;
};

class IPCChannelPanel::IPCTableHeader : public BaseChannelTablePanel::TableHeader, public juce::TextEditor::Listener
{
public:
    IPCTableHeader (bool isInputHeader, IPCChannelPanel* panel);
    ~IPCTableHeader() override;

    /* Runs after channelCount has taken the new value, from either button or from a committed text
       that changes the count. It may be empty. */
    std::function<void (int count)> onCountChanged;

    void updateCountText();
    void updateButtonStates();
    void commitChannelCount();

    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void resized() override;

    /* The same three widths as in IPCChannelTable; change them together so that headings and
       columns agree. */
    int getNumberColumnWidth() override { return 50; }
    int getNameColumnWidth() override { return 200; }
    int getMeterColumnWidth() override { return 150; }

    int getChannelCount() const noexcept { return channelCount; }

    juce::Label countLabel;
    juce::TextEditor countEditor;
    juce::TextButton minusButton{ "-" };
    juce::TextButton plusButton{ "+" };

private:
    friend class IPCChannelPanel;

    IPCChannelPanel* ipcPanel;
    /* Lasts only until the panel's constructor sets its own starting count. */
    int channelCount = 32;
    /* True while commitChannelCount() runs, to turn away a nested call. */
    bool committing = false;
};
