/*
 * Implements what a mixer strip does with its name label, fader, gain label, meter and split bar.
 * The constructor registers for layout changes but leaves the controls bare; setupNameLabel and
 * setupGainControls prepare them and take the callbacks that write values or move on with Tab.
 * Fader changes write between two calls to the gesture object, typed gains go through
 * commitTypedGain, and both refill the gain label from the fader. Split bar drags report a wanted
 * height through onFaderHeightDrag, and setFaderHeight applies one. followShowing puts the strip
 * on or off the meter clock.
 */
#include "ui/mixer/StripBase.h"

#include "commands/CommandDispatcher.h"
#include "commands/UIBridge.h"
#include "ui/common/ColourArithmetic.h"
#include "ui/mixer/GestureTransactions.h"
#include "ui/mixer/StripGainText.h"

namespace
{
    const LayoutConstants::StripBase& sizes()
    {
        return LayoutConstants::getInstance().stripBase;
    }

    const juce::Colour nameBackground{ 0xff414141 }; // 0xff555555 darkened by 0.3
    const juce::Colour nameText{ 0xffe8e8e8 };
    const juce::Colour nameOutline{ 0x80ffffff };
    const juce::Colour splitBarFill{ 0x99808080 };
    const juce::Colour splitBarLine{ 0x4cffffff };
} // namespace

//==============================================================================
StripBase::TabKeyListener::TabKeyListener (StripBase& stripToNotify, juce::TextEditor& nameEditor,
                                           std::function<void()> tabCallback, std::function<void()> shiftTabCallback)
    : strip (&stripToNotify)
    , editor (&nameEditor)
    , onTab (std::move (tabCallback))
    , onShiftTab (std::move (shiftTabCallback))
{
}

// Returning true consumes Tab, so it neither reaches the editor nor moves the focus; other keys
// pass through. The order is to commit the text, close the editor, then post the move to the next
// one.
bool StripBase::TabKeyListener::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() != juce::KeyPress::tabKey)
        return false;

    // Locals only from here: setting the text closes the editor, and the
    // rename it triggers may take the strip with it.
    const auto safeStrip = strip;
    auto next = key.getModifiers().isShiftDown() ? onShiftTab : onTab;

    if (safeStrip == nullptr)
        return true;

    if (editor != nullptr)
        safeStrip->nameLabel.setText (editor->getText(), juce::sendNotificationSync);

    if (safeStrip == nullptr)
        return true;

    // The argument true discards the editor's text, which the label already holds.
    safeStrip->nameLabel.hideEditor (true);

    if (next == nullptr)
        return true;

    // Posted: the callback may open this editor again, which replaces this listener.
    auto moveOn = [safeStrip, next]
    {
        if (safeStrip != nullptr)
            next();
    };

    juce::MessageManager::callAsync (std::move (moveOn));
    return true;
}

//==============================================================================
StripBase::StripBase (AudioEngine& audioEngine, Okari::UIBridge& bridge, int indexOfMixer)
    : engine (audioEngine)
    , uiBridge (bridge)
    , mixerIndex (indexOfMixer)
    , faderHeight (sizes().defaultFaderHeight)
{
    LayoutConstants::getInstance().addListener (this);
}

StripBase::~StripBase()
{
    LayoutConstants::getInstance().removeListener (this);

    if (auto* meterBridge = uiBridge.getMeterBridge())
        meterBridge->removeListener (this);

    // An editor still open must not keep a listener that is about to go.
    if (auto* editor = nameLabel.getCurrentTextEditor())
        editor->removeKeyListener (tabKeyListener.get());

    tabKeyListener.reset();
}

void StripBase::setupNameLabel (std::function<void()> onTab, std::function<void()> onShiftTab)
{
    addAndMakeVisible (nameLabel);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    nameLabel.setBorderSize ({ 1, 2, 1, 2 });
    nameLabel.setColour (juce::Label::backgroundColourId, nameBackground);
    nameLabel.setColour (juce::Label::textColourId, nameText);
    nameLabel.setColour (juce::Label::outlineColourId, nameOutline);
    // A double click opens the editor, a single click does not, and losing focus keeps the typed
    // text.
    nameLabel.setEditable (false, true, false);
    nameLabel.onEditorShow = [this, onTab, onShiftTab]
    { nameEditorShown (onTab, onShiftTab); };
    // Mouse events on the label reach the strip's own handlers too, in the label's coordinates;
    // hence the conversions with getEventRelativeTo.
    nameLabel.addMouseListener (this, false);
}

void StripBase::nameEditorShown (const std::function<void()>& onTab, const std::function<void()>& onShiftTab)
{
    auto* editor = nameLabel.getCurrentTextEditor();

    if (editor == nullptr)
        return;

    // The label makes a new editor each time, so a listener is made for it and the previous one is
    // dropped.
    tabKeyListener = std::make_unique<TabKeyListener> (*this, *editor, onTab, onShiftTab);
    editor->addKeyListener (tabKeyListener.get());
}

// gainLabel, gainKeyListener and gestures are captured by reference, so they must live as long as
// the fader and label can call back. writeGain is copied.
void StripBase::setupGainControls (juce::Label& gainLabel,
                                   std::unique_ptr<ValueLabelTabKeyListener>& gainKeyListener,
                                   GestureTransactions& gestures,
                                   std::function<void (float)> writeGain)
{
    addAndMakeVisible (fader);
    fader.hideValueLabel();
    fader.onDragStart = [&gestures, this]
    { gestures.beginGesture (&fader); };
    fader.onDragEnd = [&gestures, this]
    { gestures.endGesture (&fader); };
    fader.onValueChange = [&gestures, &gainLabel, writeGain, this] (float db)
    {
        gestures.beforeStep (&fader);
        writeGain (db);
        gestures.afterStep (&fader);
        showFaderGain (gainLabel);
    };

    addAndMakeVisible (meter);

    addAndMakeVisible (gainLabel);
    gainLabel.setFont (juce::Font (10.0f));
    gainLabel.setJustificationType (juce::Justification::centred);
    // Kept so that a later look-and-feel change can recolour the label.
    shownGainLabel = &gainLabel;
    updateGainLabelColour();
    gainLabel.setEditable (true, true, false);
    gainLabel.onTextChange = [&gainLabel, writeGain, this]
    { commitTypedGain (gainLabel, writeGain); };
    gainLabel.onEditorShow = [&gainLabel, &gainKeyListener, this]
    { gainEditorShown (gainLabel, gainKeyListener); };
}

int StripBase::fittedFaderHeight (int room) const
{
    // A wanted height of 200 in a room of 150 gives 150, if the minimum allows it; a room below
    // the minimum still gives the minimum, so the result can exceed the room. faderHeight itself
    // is unchanged and applies again once there is room.
    return juce::jmax (LayoutConstants::getInstance().stripBase.minFaderHeight, juce::jmin (faderHeight, room));
}

void StripBase::showFaderGain (juce::Label& gainLabel)
{
    // Set without notification, or onTextChange would run commitTypedGain and write the gain
    // again.
    gainLabel.setText (StripGainText::format (fader.getValue()), juce::dontSendNotification);
}

void StripBase::commitTypedGain (juce::Label& gainLabel, const std::function<void (float)>& writeGain)
{
    const auto value = StripGainText::parse (gainLabel.getText().trim());

    // A typo is refused rather than read as 0 dB, a jump to unity on a live
    // console.
    if (! value.has_value())
    {
        showFaderGain (gainLabel);
        return;
    }

    // Makes the typed gain an undo step of its own instead of joining the transaction before it.
    if (auto* dispatcher = uiBridge.getCommandDispatcher())
        dispatcher->beginNewTransaction();

    fader.setValueDb (*value);
    fader.updateValueText();
    fader.repaint();
    writeGain (*value);
    showFaderGain (gainLabel);
}

void StripBase::gainEditorShown (juce::Label& gainLabel, std::unique_ptr<ValueLabelTabKeyListener>& gainKeyListener)
{
    auto* editor = gainLabel.getCurrentTextEditor();

    if (editor == nullptr)
        return;

    editor->selectAll();
    // onValueTab and onValueShiftTab are read at each opening, so callbacks set after
    // setupGainControls still count.
    gainKeyListener = std::make_unique<ValueLabelTabKeyListener> (*this, gainLabel, onValueTab, onValueShiftTab);
    editor->addKeyListener (gainKeyListener.get());
}

void StripBase::showValueEditor()
{
    fader.valueLabel.showEditor();
}

void StripBase::setFaderHeight (int height)
{
    // Just the minimum is enforced here; the available room is left to fittedFaderHeight.
    faderHeight = juce::jmax ((int)sizes().minFaderHeight, height);
    resized();
    repaint();
}

//==============================================================================
void StripBase::updateSplitBarCursor (const juce::MouseEvent& e)
{
    // During a drag the pointer may leave the bar, and the resize cursor stays.
    if (splitBarBounds.contains (e.getEventRelativeTo (this).getPosition()))
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (! draggingSplitBar)
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

bool StripBase::beginSplitBarDrag (const juce::MouseEvent& e)
{
    const auto position = e.getEventRelativeTo (this).getPosition();

    if (! splitBarBounds.contains (position))
        return false;

    // The start position and height are remembered so that each drag step is computed from them,
    // not from the result of the step before.
    draggingSplitBar = true;
    dragStartY = position.y;
    dragStartFaderHeight = faderHeight;
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    return true;
}

bool StripBase::endSplitBarDrag()
{
    if (! draggingSplitBar)
        return false;

    draggingSplitBar = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    return true;
}

void StripBase::mouseMove (const juce::MouseEvent& e)
{
    updateSplitBarCursor (e);
}

void StripBase::mouseDown (const juce::MouseEvent& e)
{
    beginSplitBarDrag (e);
}

void StripBase::mouseDrag (const juce::MouseEvent& e)
{
    // Moving up makes the fader taller: from height 200, pressed at y 300 and now at 280, the
    // callback gets 220. The value may fall below the minimum, which setFaderHeight corrects.
    if (draggingSplitBar && onFaderHeightDrag != nullptr)
        onFaderHeightDrag (dragStartFaderHeight + dragStartY - e.getEventRelativeTo (this).getPosition().y);
}

void StripBase::mouseUp (const juce::MouseEvent&)
{
    endSplitBarDrag();
}

void StripBase::paintSplitBar (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.setColour (splitBarFill);
    g.fillRect (bounds);

    // The line fills the pixel row at half height, so it stays one crisp pixel.
    g.setColour (splitBarLine);
    // For a bar 80 wide and 6 high at y 100, the line is 72 wide, inset 4 at each side, on row
    // 103.
    g.fillRect (bounds.getX() + 4, bounds.getY() + bounds.getHeight() / 2, bounds.getWidth() - 8, 1);
}

void StripBase::lookAndFeelChanged()
{
    updateGainLabelColour();
}

void StripBase::updateGainLabelColour()
{
    // A look-and-feel change can arrive before setupGainControls has named a label.
    if (shownGainLabel == nullptr)
        return;

    // The label is transparent over the strip's fill, the window background darkened.
    auto& laf = getLookAndFeel();
    auto const stripFill = laf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.1f);
    shownGainLabel->setColour (juce::Label::textColourId,
                               Okari::readableTextColour (juce::Colour (0xffffffff), stripFill, laf.findColour (juce::Label::textColourId)));
}

//==============================================================================
void StripBase::layoutChanged()
{
    resized();
    repaint();
}

void StripBase::meterLevelsChanged()
{
    // A strip stays registered when a view above it is hidden (no
    // notification reaches it then), so the flags are read again here.
    auto* window = shownWindow();

    if (window == nullptr)
        return;

    auto* meterBridge = uiBridge.getMeterBridge();

    if (meterBridge != nullptr ? meterBridge->isWindowMinimised (*window) : window->isMinimised())
        return;

    meter.updateLevels();
}

// Also called when an ancestor is added or removed, so switching tabs in MixerView, which detaches
// one tab and attaches another, moves their strips off and on the clock.
void StripBase::parentHierarchyChanged()
{
    followShowing();
}

void StripBase::visibilityChanged()
{
    followShowing();
}

// Walks up to the top component and gives up at the first hidden one. The top's peer is null when
// it is not on the desktop, so null covers both cases. Unlike isShowing, it ignores minimising,
// which meterLevelsChanged checks itself.
juce::ComponentPeer* StripBase::shownWindow() const
{
    const juce::Component* component = this;

    while (component->isVisible())
    {
        auto* parent = component->getParentComponent();

        if (parent == nullptr)
            return component->getPeer();

        component = parent;
    }

    return nullptr;
}

void StripBase::followShowing()
{
    // Strips of tabs that are not shown stay off the clock, so a tick costs
    // what the screen shows, not what the session holds.
    if (auto* meterBridge = uiBridge.getMeterBridge())
    {
        if (shownWindow() != nullptr)
            meterBridge->addListener (this);
        else
            meterBridge->removeListener (this);
    }
}
