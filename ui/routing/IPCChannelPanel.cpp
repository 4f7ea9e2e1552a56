/*
 * Shows DAW sends (the model's inputs) and returns (its outputs) in two tables whose lengths can
 * change from either end. A count entered in a header goes through onCountChanged to applyCount(),
 * which asks the bridge for the change and then shows what the model reports. A change made in the
 * tree comes the other way, through the listener callbacks to followTreeCounts() and showCount().
 * Both paths set the table's rowCount and the header's channelCount together and then lay the
 * panel out again.
 */
#include "ui/routing/IPCChannelPanel.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"

#include <algorithm>

namespace IDs = Okari::IDs;

namespace
{
    const juce::Identifier& ipcChannelType (bool isInput)
    {
        return isInput ? IDs::IPCInput : IDs::IPCOutput;
    }

    // Brings a count into the field's range: 0 becomes 1 and 99 becomes 64.
    int clampCount (int count)
    {
        return juce::jlimit (IPCChannelPanel::minChannels, IPCChannelPanel::maxChannels, count);
    }

    /** The leading digits of a typed count; no digits reads as 0. */
    int typedCount (const juce::String& text)
    {
        const auto digits = text.initialSectionContainingOnly ("0123456789");

        if (digits.isEmpty())
            return 0;

        // A longer run of digits is not parsed, since it might not fit an int; 9999 stands for
        // "too many" and clampCount() then cuts it to 64.
        return digits.length() > 4 ? 9999 : digits.getIntValue();
    }
} // namespace

//==============================================================================
IPCChannelPanel::IPCChannelPanel (Okari::UIBridge* bridge)
    : BaseChannelTablePanel (bridge)
{
    // Return in the count field hands the focus here, away from the field.
    setWantsKeyboardFocus (true);
    // Creates the headers and tables, so the four getters below may be used only from here on. The
    // base constructor could not do this, as the overridden factories are out of reach while it
    // runs.
    initialise();

    getSendHeader().onCountChanged = [this] (int count)
    { setSendCount (count); };
    getReturnHeader().onCountChanged = [this] (int count)
    { setReturnCount (count); };
    connectRowMenus();

    // Gives the headers a known start, because followTreeCounts() changes nothing when there is no
    // bridge or no valid model.
    for (auto* header : { &getSendHeader(), &getReturnHeader() })
        header->channelCount = minChannels;

    followTreeCounts();

    // Needed even after followTreeCounts(): with a count of 0 or 1 showCount() may find nothing to
    // change and return early, and the field would still hold the 32 written by the header's
    // constructor.
    for (auto* header : { &getSendHeader(), &getReturnHeader() })
    {
        header->updateCountText();
        header->updateButtonStates();
    }

    inputTable->refreshRows();
    outputTable->refreshRows();

    // The root stays while sessions come and go; only its children change.
    if (uiBridge != nullptr && uiBridge->getSessionTree() != nullptr)
    {
        watchedRoot = uiBridge->getSessionTree()->root;
        watchedRoot.addListener (this);
    }
}

IPCChannelPanel::~IPCChannelPanel()
{
    watchedRoot.removeListener (this);
}

void IPCChannelPanel::followTreeCounts()
{
    if (uiBridge == nullptr)
        return;

    const auto model = uiBridge->getIPCChannelModel();

    // Without a valid model the last counts stay on show.
    if (! model.isValid())
        return;

    showCount (true, model.getNumInputs());
    showCount (false, model.getNumOutputs());
}

void IPCChannelPanel::showCount (bool isInput, int count)
{
    // The rows are the session's; only the field keeps to its own range.
    const auto rows = std::max (count, 0);
    // A session with 80 sends gets 80 rows while the field reads 64; one with none gets no rows
    // while the field reads 1.
    const auto shown = clampCount (count);
    auto& table = isInput ? getSendTable() : getReturnTable();
    auto& header = isInput ? getSendHeader() : getReturnHeader();

    // Both values are compared because the field alone can hide a change: going from 64 to 80 rows
    // leaves it at 64. Returning here also spares the side that did not change, whose field may
    // hold text still being typed.
    if (table.rowCount == rows && header.channelCount == shown)
        return;

    table.rowCount = rows;
    table.refreshRows();
    header.channelCount = shown;
    header.updateCountText();
    header.updateButtonStates();
    resized();
}

// The root's listener hears of changes anywhere below it. This lets through the IPC node itself
// coming or going and channels directly under it.
bool IPCChannelPanel::touchesDawChannels (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    return child.hasType (IDs::IPC) || parent.hasType (IDs::IPC);
}

void IPCChannelPanel::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (touchesDawChannels (parent, child))
        followTreeCounts();
}

void IPCChannelPanel::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // JUCE reports a removal after the child has left its parent, so the counts read here are
    // already the new ones.
    if (touchesDawChannels (parent, child))
        followTreeCounts();
}

std::unique_ptr<BaseChannelTablePanel::TableHeader> IPCChannelPanel::createInputHeader()
{
    return std::make_unique<IPCTableHeader> (true, this);
}

std::unique_ptr<BaseChannelTablePanel::TableHeader> IPCChannelPanel::createOutputHeader()
{
    return std::make_unique<IPCTableHeader> (false, this);
}

std::unique_ptr<BaseChannelTablePanel::ChannelTable> IPCChannelPanel::createInputTable()
{
    return std::make_unique<IPCChannelTable> (true, this);
}

std::unique_ptr<BaseChannelTablePanel::ChannelTable> IPCChannelPanel::createOutputTable()
{
    return std::make_unique<IPCChannelTable> (false, this);
}

// The unchecked cast relies on createInputHeader() making an IPCTableHeader. The other three
// getters depend on their factories in the same way, so each pair must change together.
IPCChannelPanel::IPCTableHeader& IPCChannelPanel::getSendHeader() const
{
    return static_cast<IPCTableHeader&> (*inputHeader);
}

IPCChannelPanel::IPCTableHeader& IPCChannelPanel::getReturnHeader() const
{
    return static_cast<IPCTableHeader&> (*outputHeader);
}

IPCChannelPanel::IPCChannelTable& IPCChannelPanel::getSendTable() const
{
    return static_cast<IPCChannelTable&> (*inputTable);
}

IPCChannelPanel::IPCChannelTable& IPCChannelPanel::getReturnTable() const
{
    return static_cast<IPCChannelTable&> (*outputTable);
}

//==============================================================================
void IPCChannelPanel::setSendCount (int count)
{
    applyCount (true, count);
}

void IPCChannelPanel::setReturnCount (int count)
{
    applyCount (false, count);
}

// Carries a requested count to the session and shows the outcome. With no bridge the request
// itself is shown, within the field's range.
void IPCChannelPanel::applyCount (bool isInput, int count)
{
    int shown = count;

    if (uiBridge != nullptr)
    {
        auto const model = uiBridge->getIPCChannelModel();

        // Both counts travel in one call, so the side not being changed is passed as the model has
        // it: 12 sends beside 8 returns is (12, 8).
        if (uiBridge->setDawChannelCounts (isInput ? count : model.getNumInputs(), isInput ? model.getNumOutputs() : count))
        {
            // Read again after the change, so the panel shows the model's count and not the number
            // asked for.
            auto const changed = uiBridge->getIPCChannelModel();
            shown = isInput ? changed.getNumInputs() : changed.getNumOutputs();
            uiBridge->markSessionModified();
        }
    }

    // The setters are public and take any number; without a bridge 0 would be shown as 1 and 100
    // as 64.
    shown = clampCount (shown);
    auto& table = isInput ? getSendTable() : getReturnTable();
    table.rowCount = shown;
    table.refreshRows();

    auto& header = isInput ? getSendHeader() : getReturnHeader();
    // Set directly, which does not fire onCountChanged, so the update cannot call back into this
    // method.
    header.channelCount = shown;
    header.updateCountText();
    header.updateButtonStates();

    resized();
}

//==============================================================================
juce::ValueTree IPCChannelPanel::currentIPCTree() const
{
    // Looked up at each call, so colours are read from and written to the IPC node of the session
    // as it is now.
    if (uiBridge != nullptr && uiBridge->getSessionTree() != nullptr)
        return uiBridge->getSessionTree()->getIPCTree();

    return {};
}

BaseChannelTablePanel::ColourStore IPCChannelPanel::getColourStore (bool isInput) const
{
    return { currentIPCTree(), ipcChannelType (isInput), IDs::ipcChannelColour };
}

juce::String IPCChannelPanel::getColourDialogTitle() const
{
    return "Select DAW Channel Colour";
}

//==============================================================================
IPCChannelPanel::IPCChannelTable::IPCChannelTable (bool isInputTable, IPCChannelPanel* panel)
    : ChannelTable (isInputTable, panel)
    , ipcPanel (panel)
{
    auto* bridge = ipcPanel->getUIBridge();
    // Replaces the declared 32, so the table starts empty when there is no bridge or no valid
    // model.
    rowCount = 0;

    if (bridge != nullptr)
    {
        const auto model = bridge->getIPCChannelModel();

        if (model.isValid())
            rowCount = isInput ? model.getNumInputs() : model.getNumOutputs();
    }
}

juce::String IPCChannelPanel::IPCChannelTable::getChannelName (int channelIndex)
{
    auto* bridge = ipcPanel->getUIBridge();

    if (bridge == nullptr)
        return {};

    const auto model = bridge->getIPCChannelModel();

    if (! model.isValid())
        return {};

    return isInput ? model.getInputName (channelIndex) : model.getOutputName (channelIndex);
}

void IPCChannelPanel::IPCChannelTable::setChannelName (int channelIndex, const juce::String& newName)
{
    auto* bridge = ipcPanel->getUIBridge();

    if (bridge == nullptr)
        return;

    const auto model = bridge->getIPCChannelModel();

    if (model.isValid())
    {
        // A ValueTree is a handle to shared data, so setting the name on this local copy changes
        // the session's node. The undo manager passed along makes the rename undoable.
        auto node = isInput ? model.getInputTree (channelIndex) : model.getOutputTree (channelIndex);

        if (node.isValid())
            node.setProperty (IDs::name, newName, bridge->getUndoManager());
    }

    // Comes after the write, so that handlers of onChannelNamesChanged see the new name.
    bridge->markSessionModified();

    if (bridge->onChannelNamesChanged != nullptr)
        bridge->onChannelNamesChanged();
}

float IPCChannelPanel::IPCChannelTable::getMeterLevelDb (int channelIndex)
{
    auto* bridge = ipcPanel->getUIBridge();

    if (bridge == nullptr)
        return -100.0f;

    auto& engine = bridge->getAudioEngine();
    const auto* meter = isInput ? engine.getDawSendMeter (channelIndex) : engine.getDawReturnMeter (channelIndex);
    // A lone value with no other data depending on it, so relaxed order will do; a channel without
    // a meter shows -100 dB.
    return meter != nullptr ? meter->peakDb.load (std::memory_order_relaxed) : -100.0f;
}

juce::Colour IPCChannelPanel::IPCChannelTable::getRowColour (int channelIndex)
{
    return ipcPanel->getChannelColour (isInput, channelIndex);
}

//==============================================================================
IPCChannelPanel::IPCTableHeader::IPCTableHeader (bool isInputHeader, IPCChannelPanel* panel)
    : TableHeader (isInputHeader, isInputHeader ? "DAW Sends" : "DAW Returns")
    , ipcPanel (panel)
{
    countLabel.setText ("Channels:", juce::dontSendNotification);
    countLabel.setJustificationType (juce::Justification::centredRight);

    countEditor.setJustification (juce::Justification::centred);
    // Two digits are enough for 64 but still allow an empty field, 0 and 65 to 99;
    // commitChannelCount() clamps those.
    countEditor.setInputRestrictions (2, "0123456789");
    countEditor.setSelectAllWhenFocused (true);
    countEditor.addListener (this);

    plusButton.onClick = [this]
    {
        if (channelCount >= maxChannels)
            return;

        // The new count is stored and shown before the callback, because applyCount() may then
        // overwrite both with the model's count and also refreshes the buttons.
        ++channelCount;
        updateCountText();

        if (onCountChanged != nullptr)
            onCountChanged (channelCount);
    };
    minusButton.onClick = [this]
    {
        // The same limit as minChannels: 2 still steps down to 1, and 1 stays.
        if (channelCount < 2)
            return;

        --channelCount;
        updateCountText();

        if (onCountChanged != nullptr)
            onCountChanged (channelCount);
    };

    addAndMakeVisible (countLabel);
    addAndMakeVisible (countEditor);
    addAndMakeVisible (minusButton);
    addAndMakeVisible (plusButton);
    updateCountText();
    updateButtonStates();
}

IPCChannelPanel::IPCTableHeader::~IPCTableHeader()
{
    // From here on, a focus change in the editor no longer calls into a header that is being
    // destroyed.
    countEditor.removeListener (this);
}

void IPCChannelPanel::IPCTableHeader::updateCountText()
{
    // The false keeps the editor from announcing this as a text change; it is display, not input.
    countEditor.setText (juce::String (channelCount), false);
}

void IPCChannelPanel::IPCTableHeader::updateButtonStates()
{
    plusButton.setEnabled (channelCount < maxChannels);
    minusButton.setEnabled (channelCount > minChannels);
}

void IPCChannelPanel::IPCTableHeader::commitChannelCount()
{
    // The callback below can move the focus and so bring textEditorFocusLost() back here before
    // the first commit is done. The scoped setter clears the flag again on leaving.
    if (committing)
        return;

    const juce::ScopedValueSetter<bool> guard (committing, true);
    // An empty field reads as 0 and becomes 1; "99" becomes 64.
    const int typed = clampCount (typedCount (countEditor.getText()));

    if (typed == channelCount)
    {
        // The text can differ though the count does not: "08" with 8 channels is rewritten as "8".
        updateCountText();
    }
    else
    {
        channelCount = typed;
        updateCountText();

        if (onCountChanged != nullptr)
            onCountChanged (typed);
    }

    updateButtonStates();
}

void IPCChannelPanel::IPCTableHeader::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Committing first means that the focus loss caused by the next step finds the count unchanged
    // and does not notify the panel again.
    commitChannelCount();

    if (auto* parent = getParentComponent())
        parent->grabKeyboardFocus();
}

void IPCChannelPanel::IPCTableHeader::textEditorFocusLost (juce::TextEditor&)
{
    commitChannelCount();
}

void IPCChannelPanel::IPCTableHeader::resized()
{
    const int w = getWidth();
    // Keeps the first 200 pixels free and gives the controls at most 150 of the rest: 150 at a
    // width of 400, 40 at 240, none at 200 or below.
    const int right = std::min (w - std::min (w, 200), 150);
    const int h = std::min (getHeight(), 20);

    int left = right;
    int x = w;
    // Places controls from the right edge leftwards, each cut to the room that is left. At a width
    // of 240 plus gets 24 pixels, minus 16 and the editor none.
    const auto place = [&] (juce::Component& component, int wanted)
    {
        const int width = std::min (left, wanted);
        x -= width;
        left -= width;
        component.setBounds (x, 0, width, h);
    };

    place (plusButton, 24);
    place (minusButton, 24);
    place (countEditor, 40);
    // The label takes what remains at the strip's left end; at a width of 400 that is 62 pixels
    // from x 250.
    countLabel.setBounds (w - right, 0, left, h);
}
