/*
 * Fills the two hardware tables from the session and follows its Hardware node as that node is
 * replaced. Tree callbacks only filter and post a message; the re-bind or row rebuild runs later
 * on the message thread. The tables keep no channel data: each query goes through the UI bridge to
 * the hardware model or the engine's meters, and gives 0 rows, an empty name or -100 dB when there
 * is nothing to ask.
 */
#include "ui/routing/HardwareIOPanel.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"

namespace IDs = Okari::IDs;

namespace
{
    // Names the node type under which one side's channels are stored, for the colour lookup.
    const juce::Identifier& channelType (bool isInput)
    {
        return isInput ? IDs::HardwareInput : IDs::HardwareOutput;
    }
} // namespace

//==============================================================================
HardwareIOPanel::HardwareIOPanel (Okari::UIBridge* bridge)
    : BaseChannelTablePanel (bridge)
{
    // Must precede the table refreshes below, which dereference inputTable and outputTable. It is
    // called here because the overridden factories cannot be reached while the base constructor
    // runs.
    initialise();
    connectRowMenus();

    if (uiBridge != nullptr && uiBridge->getSessionTree() != nullptr)
    {
        sessionTree = uiBridge->getSessionTree()->root;
        // The root is watched as well as the Hardware node, since a listener on the old node would
        // not hear a new one being put in its place.
        sessionTree.addListener (this);
        hardwareTree = uiBridge->getSessionTree()->getHardwareTree();
        hardwareTree.addListener (this);
    }

    inputTable->refreshRows();
    outputTable->refreshRows();
}

HardwareIOPanel::~HardwareIOPanel()
{
    sessionTree.removeListener (this);
    hardwareTree.removeListener (this);
}

std::unique_ptr<BaseChannelTablePanel::TableHeader> HardwareIOPanel::createInputHeader()
{
    return std::make_unique<HardwareTableHeader> (true, "Hardware Inputs");
}

std::unique_ptr<BaseChannelTablePanel::TableHeader> HardwareIOPanel::createOutputHeader()
{
    return std::make_unique<HardwareTableHeader> (false, "Hardware Outputs");
}

std::unique_ptr<BaseChannelTablePanel::ChannelTable> HardwareIOPanel::createInputTable()
{
    return std::make_unique<HardwareChannelTable> (true, this);
}

std::unique_ptr<BaseChannelTablePanel::ChannelTable> HardwareIOPanel::createOutputTable()
{
    return std::make_unique<HardwareChannelTable> (false, this);
}

//==============================================================================
void HardwareIOPanel::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Two events matter: a channel added under the bound node, or a whole Hardware node added to
    // the root. Anything else in the session is ignored.
    const bool underHardware = hardwareTree.isValid() && parent == hardwareTree;
    const bool newHardwareNode = parent == sessionTree && child.hasType (IDs::Hardware);

    if (! underHardware && ! newHardwareNode)
        return;

    // Posted so that the re-bind runs after the code now changing the tree has returned. The
    // SafePointer turns null if the panel is deleted before the message arrives.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<HardwareIOPanel> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->reattachHardwareNode(); });
}

void HardwareIOPanel::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    // Only channels leaving the bound node count. Taking the Hardware node itself out of the root
    // does not match; the panel re-binds when the next one is added.
    if (! hardwareTree.isValid() || parent != hardwareTree)
        return;

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<HardwareIOPanel> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->rebuildRows(); });
}

void HardwareIOPanel::rebuildRows()
{
    inputTable->refreshRows();
    outputTable->refreshRows();
    // Called directly because the panel's own bounds have not changed, only its rows.
    resized();
}

juce::ValueTree HardwareIOPanel::currentHardwareTree() const
{
    // The node the application holds now, even before a pending re-bind ran.
    if (uiBridge != nullptr && uiBridge->getSessionTree() != nullptr)
        return uiBridge->getSessionTree()->getHardwareTree();

    return {};
}

void HardwareIOPanel::reattachHardwareNode()
{
    // JUCE keeps listeners on the ValueTree object and not on the shared node, so the listener
    // comes off before this handle is pointed at another node and goes back on afterwards.
    hardwareTree.removeListener (this);
    hardwareTree = currentHardwareTree();
    hardwareTree.addListener (this);
    rebuildRows();
}

//==============================================================================
BaseChannelTablePanel::ColourStore HardwareIOPanel::getColourStore (bool isInput) const
{
    // Uses the current node and not hardwareTree, so a colour chosen while a re-bind is still
    // queued goes to the node now in the session.
    return { currentHardwareTree(), channelType (isInput), IDs::hwChannelColour };
}

juce::String HardwareIOPanel::getColourDialogTitle() const
{
    return "Select Hardware Channel Colour";
}

// Repeats the colour text into the session's hardware configuration, once per row; rows {0, 2}
// give two calls with the same text. Without a bridge or an engine session nothing is copied.
void HardwareIOPanel::coloursWritten (bool isInput, const std::set<int>& rows, const juce::String& text)
{
    auto* session = uiBridge != nullptr ? uiBridge->getAudioEngine().getSession() : nullptr;

    if (session == nullptr)
        return;

    auto& hw = session->hwConfig;

    for (const int row : rows)
    {
        if (isInput)
            hw.setInputChannelColour (row, text.toStdString());
        else
            hw.setOutputChannelColour (row, text.toStdString());
    }
}

//==============================================================================
HardwareIOPanel::HardwareChannelTable::HardwareChannelTable (bool isInputTable, HardwareIOPanel* panel)
    : ChannelTable (isInputTable, panel)
    , hardwarePanel (panel)
{
}

int HardwareIOPanel::HardwareChannelTable::getNumRows()
{
    auto* bridge = hardwarePanel->getUIBridge();

    if (bridge == nullptr)
        return 0;

    // Fetched anew at each query, so the table holds no model that could outlive a replaced node.
    const auto model = bridge->getHardwareModel();

    if (! model.isValid())
        return 0;

    return isInput ? model.getNumInputs() : model.getNumOutputs();
}

juce::String HardwareIOPanel::HardwareChannelTable::getChannelName (int channelIndex)
{
    auto* bridge = hardwarePanel->getUIBridge();

    if (bridge == nullptr)
        return {};

    const auto model = bridge->getHardwareModel();

    if (! model.isValid())
        return {};

    return isInput ? model.getInputName (channelIndex) : model.getOutputName (channelIndex);
}

void HardwareIOPanel::HardwareChannelTable::setChannelName (int channelIndex, const juce::String& newName)
{
    auto* bridge = hardwarePanel->getUIBridge();

    if (bridge == nullptr)
        return;

    auto model = bridge->getHardwareModel();

    if (model.isValid())
    {
        if (isInput)
            model.setInputName (channelIndex, newName);
        else
            model.setOutputName (channelIndex, newName);
    }

    // Follows the write, so that whoever handles onChannelNamesChanged reads the new name.
    bridge->markSessionModified();

    if (bridge->onChannelNamesChanged != nullptr)
        bridge->onChannelNamesChanged();
}

float HardwareIOPanel::HardwareChannelTable::getMeterLevelDb (int channelIndex)
{
    auto* bridge = hardwarePanel->getUIBridge();

    if (bridge == nullptr)
        return -100.0f;

    auto& engine = bridge->getAudioEngine();
    const auto* meter = isInput ? engine.getHardwareInputMeter (channelIndex) : engine.getHardwareOutputMeter (channelIndex);
    // Relaxed order is enough because the peak is read alone and no other data depends on it. With
    // no meter for the channel the row shows -100 dB.
    return meter != nullptr ? meter->peakDb.load (std::memory_order_relaxed) : -100.0f;
}

juce::Colour HardwareIOPanel::HardwareChannelTable::getRowColour (int channelIndex)
{
    return hardwarePanel->getChannelColour (isInput, channelIndex);
}
