#include "ui/mixer/MainBusStrip.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/SessionIdentifiers.h"
#include "ui/mixer/LayoutConstants.h"
#include "ui/mixer/StripGainText.h"

namespace
{
    namespace IDs = Okari::IDs;

    std::optional<juce::Colour> colourFromText (const juce::String& text)
    {
        const auto hex = text.trim();

        if (hex.isEmpty() || ! hex.containsOnly ("0123456789abcdefABCDEF"))
            return std::nullopt;

        return juce::Colour ((juce::uint32)hex.getHexValue64());
    }
} // namespace

MainBusStrip::MainBusStrip (AudioEngine& audioEngine, Okari::UIBridge& bridge,
                            int mixer)
    : StripBase (audioEngine, bridge, mixer)
    , busHandle (bridge.createMainBusHandle ((size_t)juce::jmax (0, mixer)))
    , gestures (bridge.getCommandDispatcher(), bridge.getUndoManager())
{
    auto* tree = bridge.getSessionTree();

    if (isBusValid() && tree != nullptr)
    {
        busTree = tree->getMainBusTree ((size_t)juce::jmax (0, mixer));
        busTree.addListener (this);
    }

    if (tree != nullptr && mixer >= 0)
        mixerTree = tree->getMixerTree ((size_t)mixer);

    if (mixerTree.isValid())
        mixerTree.addListener (this);

    createControls();

    if (isBusValid())
    {
        fader.setValueDb (busHandle->getGainDb());
        muteButton.setMuted (busHandle->isMuted());
        repaint();
    }

    updateGainValueLabel();

    if (mixerTree.isValid())
        nameLabel.setText (mixerTree[IDs::name].toString(),
                           juce::dontSendNotification);

    bindMeterSources();

    if (auto* meterBridge = bridge.getMeterBridge())
        meterBridge->addListener (this);
}

MainBusStrip::~MainBusStrip()
{
    if (busTree.isValid())
        busTree.removeListener (this);

    if (mixerTree.isValid())
        mixerTree.removeListener (this);

    if (auto* meterBridge = getBridge().getMeterBridge())
        meterBridge->removeListener (this);

    gainLabelKeyListener.reset();
    insertChain.reset();
}

bool MainBusStrip::isBusValid() const
{
    return busHandle != nullptr && busHandle->isValid();
}

Okari::UIBridge& MainBusStrip::getBridge() const
{
    return uiBridge;
}

//==============================================================================
void MainBusStrip::createControls()
{
    setupNameLabel (
        [this]
        {
            if (onNameTab)
                onNameTab();
        },
        [this]
        {
            if (onNameShiftTab)
                onNameShiftTab();
        });
    nameLabel.setColour (juce::Label::backgroundColourId,
                         juce::Colour (nameBackground));

    // Renaming the bus renames the mixer, through the mixer handle so the
    // session is marked modified.
    nameLabel.onTextChange = [this]
    {
        if (mixerTree.isValid())
            getBridge()
                .getMixerHandle ((size_t)juce::jmax (0, mixerIndex))
                .setName (nameLabel.getText());
    };

    for (auto* part : { &spacer, &splitBar, &panPlaceholder })
    {
        addAndMakeVisible (*part);
        part->setInterceptsMouseClicks (false, false);
    }

    addAndMakeVisible (fader);
    fader.hideValueLabel();
    fader.onDragStart = [this]
    { gestures.beginGesture (&fader); };
    fader.onDragEnd = [this]
    { gestures.endGesture (&fader); };
    fader.onValueChange = [this] (float db)
    {
        gestures.beforeStep (&fader);

        if (isBusValid())
            busHandle->setGain (db);

        gestures.afterStep (&fader);
        updateGainValueLabel();
    };

    addAndMakeVisible (meter);

    addAndMakeVisible (gainValueLabel);
    gainValueLabel.setFont (juce::Font (10.0f));
    gainValueLabel.setJustificationType (juce::Justification::centred);
    gainValueLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    gainValueLabel.setEditable (true, true, false);
    gainValueLabel.onTextChange = [this]
    { commitTypedGain(); };
    gainValueLabel.onEditorShow = [this]
    { gainEditorShown(); };

    addAndMakeVisible (muteButton);
    muteButton.onClick = [this]
    {
        if (auto* dispatcher = getBridge().getCommandDispatcher())
            dispatcher->beginNewTransaction();

        if (isBusValid())
            busHandle->setMute (! busHandle->isMuted());
    };

    if (isBusValid())
        muteButton.setMuted (busHandle->isMuted());

    createInsertChain();
    setSize (LayoutConstants::getInstance().mainBusStrip.stripWidth, 600);
}

void MainBusStrip::createInsertChain()
{
    auto mixer = getBridge().getMixerConfig ((size_t)juce::jmax (0, mixerIndex));

    if (mixer == nullptr)
        return;

    insertChain = std::make_unique<MainBusInsertChainComponent> (mixer);
    addAndMakeVisible (*insertChain);
}

void MainBusStrip::refreshInsertChains()
{
    if (insertChain == nullptr)
        return;

    if (auto mixer =
            getBridge().getMixerConfig ((size_t)juce::jmax (0, mixerIndex)))
        insertChain->setMixer (mixer);

    insertChain->refresh();
    resized();
}

void MainBusStrip::setInsertMinHeights (int pre, int post)
{
    if (insertChain == nullptr)
        return;

    insertChain->setMinHeights (pre, post);
    resized();
}

void MainBusStrip::showBusMenu (const juce::MouseEvent&) {}

//==============================================================================
void MainBusStrip::showNameEditor()
{
    nameLabel.showEditor();
}

void MainBusStrip::showValueEditor()
{
    gainValueLabel.showEditor();
}

void MainBusStrip::refreshFromModel()
{
    if (isBusValid())
    {
        fader.setValueDb (busHandle->getGainDb());
        muteButton.setMuted (busHandle->isMuted());
        repaint();
    }

    updateGainValueLabel();

    if (mixerTree.isValid())
        nameLabel.setText (mixerTree[IDs::name].toString(),
                           juce::dontSendNotification);

    bindMeterSources();
}

juce::String MainBusStrip::getStripName() const
{
    return mixerTree.isValid() ? mixerTree[IDs::name].toString() : juce::String();
}

void MainBusStrip::updateGainValueLabel()
{
    gainValueLabel.setText (StripGainText::format (fader.getValue()),
                            juce::dontSendNotification);
}

void MainBusStrip::commitTypedGain()
{
    const auto value = StripGainText::parse (gainValueLabel.getText().trim());

    // A typo is refused rather than read as 0 dB, a jump to unity on a live
    // console.
    if (! value.has_value())
    {
        updateGainValueLabel();
        return;
    }

    if (auto* dispatcher = getBridge().getCommandDispatcher())
        dispatcher->beginNewTransaction();

    fader.setValueDb (*value);
    fader.updateValueText();
    fader.repaint();

    if (isBusValid())
        busHandle->setGain (*value);

    updateGainValueLabel();
}

void MainBusStrip::gainEditorShown()
{
    auto* editor = gainValueLabel.getCurrentTextEditor();

    if (editor == nullptr)
        return;

    editor->selectAll();
    gainLabelKeyListener = std::make_unique<TabKeyListener> (
        *this, gainValueLabel, onValueTab, onValueShiftTab);
    editor->addKeyListener (gainLabelKeyListener.get());
}

void MainBusStrip::bindMeterSources()
{
    if (mixerIndex < 0)
        return;

    auto* left = engine.getMainBusMeterLeft ((size_t)mixerIndex);
    auto* right = engine.getMainBusMeterRight ((size_t)mixerIndex);

    if (left != nullptr && right != nullptr)
        meter.setSources (left, right);
}

//==============================================================================
void MainBusStrip::valueTreePropertyChanged (juce::ValueTree& tree,
                                             const juce::Identifier& property)
{
    if (tree.hasType (IDs::Mixer))
    {
        if (tree != mixerTree)
            return;

        if (property == IDs::mixerColour)
            repaint();
        else if (property == IDs::name)
            nameLabel.setText (tree[IDs::name].toString(), juce::dontSendNotification);

        return;
    }

    if (tree != busTree)
        return;

    if (property == IDs::mainBusGainDb)
    {
        fader.setValueDb ((float)tree.getProperty (IDs::mainBusGainDb, 0.0f));
        updateGainValueLabel();
    }
    else if (property == IDs::mainBusMute && isBusValid())
    {
        muteButton.setMuted (busHandle->isMuted());
    }
}

//==============================================================================
void MainBusStrip::mouseMove (const juce::MouseEvent& e)
{
    updateSplitBarCursor (e.getEventRelativeTo (this));
}

void MainBusStrip::mouseDown (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);

    if (beginSplitBarDrag (e))
        return;

    if (e.mods.isRightButtonDown())
        showBusMenu (e);
}

void MainBusStrip::resized()
{
    const auto& constants = LayoutConstants::getInstance();
    const auto& base = constants.stripBase;
    const auto& bus = constants.mainBusStrip;
    const auto w = juce::jmax (0, getWidth() - 4);
    auto y = 2;
    auto remaining = juce::jmax (0, getHeight() - 4);

    auto take = [&y, &remaining] (int height)
    {
        const auto taken = juce::jlimit (0, remaining, height);
        y += taken;
        remaining -= taken;
        return taken;
    };

    auto top = y;
    nameLabel.setBounds (2, top, w, take (base.nameHeight));
    take (6);
    take (constants.channelStrip.inputSelectorHeight + 6);

    const auto bottomNeed =
        base.spacing + base.extraButtonSpacing + bus.valueLabelHeight + base.spacing + bus.panPlaceholderHeight + base.buttonHeight + faderHeight;

    if (insertChain != nullptr)
    {
        const auto wanted = insertChain->getPreferredHeight();
        const auto room = remaining - base.splitBarHeight - bottomNeed;

        // Too short: the section keeps the bounds it had.
        if (room > 0)
        {
            top = y;
            insertChain->setBounds (2, top - 4, w, take (juce::jmin (wanted, room)));
        }
    }

    const auto left = remaining - base.splitBarHeight - bottomNeed;

    if (left > 0)
    {
        top = y;
        spacer.setBounds (2, top, w, take (left));
    }
    else
    {
        spacer.setBounds (0, 0, 0, 0);
    }

    top = y;
    splitBarBounds = { 2, top, w, take (base.splitBarHeight) };
    splitBar.setBounds (splitBarBounds);

    top = y;
    panPlaceholder.setBounds (2, top, w, take (bus.panPlaceholderHeight));
    take (base.spacing);

    top = y;
    const auto faderWidth = juce::jmin (w, w - base.meterWidth - 2);
    const auto fh = take (faderHeight);
    fader.setBounds (2, top, faderWidth, fh);

    const auto gap = juce::jmin (w - faderWidth, 2);
    const auto topInset = juce::jmin (fh, bus.faderThumbPadding);
    const auto bottomInset = juce::jmin (fh - topInset, bus.faderThumbPadding);
    meter.setBounds (2 + faderWidth + gap, top + topInset, w - faderWidth - gap,
                     fh - topInset - bottomInset);

    top = y;
    gainValueLabel.setBounds (2, top, w, take (bus.valueLabelHeight));
    take (base.extraButtonSpacing + base.spacing);

    top = y;
    muteArea = { 2, top, w, take (base.buttonHeight) };

    const auto buttonWidth =
        juce::jmax (1, (constants.channelStrip.stripWidth - 4) / 2);
    muteButton.setBounds (
        muteArea.getX() + muteArea.getWidth() / 2 - buttonWidth / 2,
        muteArea.getY() + muteArea.getHeight() / 2 - base.buttonHeight / 2,
        buttonWidth, base.buttonHeight);
}

void MainBusStrip::paint (juce::Graphics& g)
{
    const auto background =
        getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    g.fillAll (background.darker (0.15f));

    g.setColour (background.contrasting (0.3f));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    g.setColour (juce::Colour (placeholderTint));
    g.fillRect (spacer.getBounds());

    paintSplitBar (g, splitBarBounds);

    g.setColour (juce::Colour (placeholderTint));
    g.fillRect (panPlaceholder.getBounds());

    if (mixerTree.isValid())
    {
        if (auto colour = colourFromText (mixerTree[IDs::mixerColour].toString()))
        {
            g.setColour (*colour);
            g.fillRect (0, getHeight() - 3, getWidth(), 3);
        }
    }
}
