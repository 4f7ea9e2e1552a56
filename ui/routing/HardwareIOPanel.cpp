#include "ui/routing/HardwareIOPanel.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "persistence/PreferencesManager.h"
#include "ui/routing/ChannelColourMenu.h"

namespace IDs = Okari::IDs;

namespace
{
    const juce::Identifier& channelType (bool isInput)
    {
        return isInput ? IDs::HardwareInput : IDs::HardwareOutput;
    }
} // namespace

//==============================================================================
HardwareIOPanel::HardwareIOPanel (Okari::UIBridge* bridge)
    : BaseChannelTablePanel (bridge)
{
    initialise();

    inputTable->onRowMenuRequested = [this] (int row, const juce::MouseEvent& event)
    { showRowMenu (true, row, event); };
    outputTable->onRowMenuRequested = [this] (int row, const juce::MouseEvent& event)
    { showRowMenu (false, row, event); };

    if (uiBridge != nullptr && uiBridge->getSessionTree() != nullptr)
    {
        sessionTree = uiBridge->getSessionTree()->root;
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
    const bool underHardware = hardwareTree.isValid() && parent == hardwareTree;
    const bool newHardwareNode = parent == sessionTree && child.hasType (IDs::Hardware);

    if (! underHardware && ! newHardwareNode)
        return;

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<HardwareIOPanel> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->reattachHardwareNode(); });
}

void HardwareIOPanel::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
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
    hardwareTree.removeListener (this);
    hardwareTree = currentHardwareTree();
    hardwareTree.addListener (this);
    rebuildRows();
}

//==============================================================================
void HardwareIOPanel::showRowMenu (bool isInput, int, const juce::MouseEvent& event)
{
    auto* table = isInput ? inputTable.get() : outputTable.get();
    auto rows = table->getSelectedRows();

    if (rows.empty())
        return;

    auto palette = PreferencesManager::getInstance().getColourPalette();
    ChannelColourMenu::show (event, palette,
                             [safe = juce::Component::SafePointer<HardwareIOPanel> (this), isInput, rows, palette] (int result)
                             {
                                 if (safe != nullptr)
                                     safe->handleRowMenuResult (isInput, rows, result, palette);
                             });
}

void HardwareIOPanel::handleRowMenuResult (bool isInput, const std::set<int>& rows, int result,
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

juce::DialogWindow* HardwareIOPanel::showColourDialog (bool isInput, const std::set<int>& rows)
{
    const auto initial = ChannelColourMenu::initialColour (currentHardwareTree(), channelType (isInput), IDs::hwChannelColour, rows);
    const auto background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    return ChannelColourMenu::launchDialog ("Select Hardware Channel Colour", initial, background,
                                            [safe = juce::Component::SafePointer<HardwareIOPanel> (this), isInput, rows] (juce::Colour colour)
                                            {
                                                if (safe != nullptr)
                                                    safe->setChannelColours (isInput, rows, colour);
                                            });
}

void HardwareIOPanel::setChannelColours (bool isInput, const std::set<int>& rows, juce::Colour colour)
{
    writeColours (isInput, rows, ChannelColourMenu::toText (colour));
}

void HardwareIOPanel::clearChannelColours (bool isInput, const std::set<int>& rows)
{
    writeColours (isInput, rows, {});
}

void HardwareIOPanel::writeColours (bool isInput, const std::set<int>& rows, const juce::String& text)
{
    auto* session = uiBridge != nullptr ? uiBridge->getAudioEngine().getSession() : nullptr;
    ChannelColourMenu::writeColour (currentHardwareTree(), channelType (isInput), IDs::hwChannelColour, rows, text);

    if (session != nullptr)
    {
        auto& hw = session->hwConfig;

        for (const int row : rows)
        {
            if (isInput)
                hw.setInputChannelColour (row, text.toStdString());
            else
                hw.setOutputChannelColour (row, text.toStdString());
        }
    }

    if (uiBridge != nullptr)
        uiBridge->markSessionModified();

    inputTable->repaint();
    outputTable->repaint();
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
    return meter != nullptr ? meter->peakDb.load (std::memory_order_relaxed) : -100.0f;
}

juce::Colour HardwareIOPanel::HardwareChannelTable::getRowColour (int channelIndex)
{
    const auto node = ChannelColourMenu::findChannelNode (hardwarePanel->currentHardwareTree(), channelType (isInput), channelIndex);
    return ChannelColourMenu::fromText (node[IDs::hwChannelColour].toString());
}
