/*
 * Turns mouse gestures, wheel steps and typed text into a level in dB and draws it as one frame of
 * a filmstrip. Dragging and the wheel work on a linear 0 to 1 proportion, which levelOfProportion
 * turns back into dB. setLevelDb clamps and stores the level while notifyLevel reports it
 * separately, so a level set from outside causes no echo. Drags, resets and typed entries are
 * bracketed by gestureStart and gestureEnd; wheel steps are not. The bubble and the entry label
 * are created on demand, and the label is discarded asynchronously once its editor closes.
 */
#include "ui/controls/AuxSendKnob.h"

#include "resources/EmbeddedImages.h"
#include "resources/FilmstripFrames.h"
#include "ui/common/LayoutConstants.h"

#include <cmath>

namespace Okari
{
    namespace
    {
        constexpr float rangeDb = AuxSendKnob::maxDb - AuxSendKnob::minDb;
        constexpr int bubbleShowMs = 10000;
        constexpr int bubbleFadeMs = 150;

        float clampLevel (float db)
        {
            return juce::jlimit (AuxSendKnob::minDb, AuxSendKnob::maxDb, db);
        }
    } // namespace

    AuxSendKnob::AuxSendKnob() = default;

    AuxSendKnob::~AuxSendKnob()
    {
        // The listener refers to the label: it goes first.
        tabKeyListener.reset();
        valueLabel.reset();
        valueBubble.reset();
    }

    void AuxSendKnob::setLevelDb (float db)
    {
        // NaN compares false with both limits, so clampLevel would let it through and it would
        // then be stored.
        if (std::isnan (db))
            return;

        const auto value = clampLevel (db);

        if (value == levelDb)
            return;

        levelDb = value;
        repaint();
    }

    void AuxSendKnob::setEnabled (bool shouldBeEnabled)
    {
        if (shouldBeEnabled == enabled)
            return;

        enabled = shouldBeEnabled;
        repaint();
    }

    void AuxSendKnob::setTapPoint (int newTapPoint)
    {
        if (newTapPoint == tapPoint)
            return;

        tapPoint = newTapPoint;
        repaint();
    }

    // Needs no repaint: the knob does not paint the name, getBubbleText reads it the next time the
    // bubble is shown.
    void AuxSendKnob::setAuxName (const juce::String& name)
    {
        auxName = name;
    }

    // The cast drops the fraction: a pan knob size of 32 gives 19.2, so 19 pixels.
    int AuxSendKnob::getKnobSize()
    {
        return (int)(0.6 * LayoutConstants::getInstance().panKnob.knobSize);
    }

    // Linear in dB: -45 dB gives 55 / 110 = 0.5 and 0 dB gives 100 / 110 = 0.909. Only the lower
    // end is limited here.
    float AuxSendKnob::proportionOfLevel (float db)
    {
        return db <= minDb ? 0.0f : (db - minDb) / rangeDb;
    }

    // Limits both ends, so a drag or wheel step that overshoots lands on minDb or maxDb: 1.2 is
    // cut to 1 and gives 110 - 100 = 10 dB.
    float AuxSendKnob::levelOfProportion (float proportion)
    {
        const auto p = juce::jmin (proportion, 1.0f);
        return p <= 0.0f ? minDb : p * rangeDb + minDb;
    }

    int AuxSendKnob::frameIndexForLevel (float db)
    {
        // roundToInt rounds halves to even: -45 dB (99.5) shows frame 100.
        return juce::jlimit (0, 199, juce::roundToInt (proportionOfLevel (db) * 199.0f));
    }

    juce::String AuxSendKnob::getValueText() const
    {
        // The text turns to "-inf" slightly above the floor: -99.0 reads "-inf", -98.9 still shows
        // its digits.
        return levelDb <= -99.0f ? juce::String ("-inf") : juce::String (levelDb, 1);
    }

    juce::String AuxSendKnob::getBubbleValueText() const
    {
        return levelDb <= -99.0f ? juce::String ("-inf dB") : juce::String (levelDb, 1) + " dB";
    }

    juce::String AuxSendKnob::getBubbleText() const
    {
        return auxName.isNotEmpty() ? auxName + "\n" + getBubbleValueText() : getBubbleValueText();
    }

    void AuxSendKnob::notifyLevel()
    {
        if (onLevelChange != nullptr)
            onLevelChange (levelDb);
    }

    void AuxSendKnob::gestureStart()
    {
        if (onGestureStart != nullptr)
            onGestureStart();
    }

    void AuxSendKnob::gestureEnd()
    {
        if (onGestureEnd != nullptr)
            onGestureEnd();
    }

    // "-6 dB" becomes "-6 db", then "-6"; "+20" is read as 20 and clamped to 10 by setLevelDb.
    // Accepted text is reported even if the level stays the same.
    void AuxSendKnob::setValueFromText (const juce::String& text)
    {
        auto t = text.trim().toLowerCase();

        if (t == "-inf" || t == "off" || t == "inf")
        {
            setLevelDb (minDb);
            notifyLevel();
            return;
        }

        if (t.endsWith ("db"))
            t = t.dropLastCharacters (2).trim();

        // A lone sign, point or exponent is no number: at least one digit is needed.
        if (t.isEmpty() || ! t.containsOnly ("0123456789.+-eE") || ! t.containsAnyOf ("0123456789"))
            return;

        setLevelDb (t.getFloatValue());
        notifyLevel();
    }

    //==============================================================================
    void AuxSendKnob::mouseDown (const juce::MouseEvent& e)
    {
        // Alt is tested before Shift and Shift before Ctrl, so Alt+Shift+click toggles only the
        // send. These three clicks return without setting dragging, so the mouseDrag and mouseUp
        // that follow do nothing.
        if (e.mods.isAltDown())
        {
            enabled = ! enabled;
            repaint();

            if (onEnabledToggled != nullptr)
                onEnabledToggled();

            return;
        }

        if (e.mods.isShiftDown())
        {
            // A non-zero tap point goes to 0. The new state is stored before the callback, so a
            // listener can read it from getTapPoint.
            tapPoint = tapPoint == 0 ? 1 : 0;
            repaint();

            if (onTapPointToggled != nullptr)
                onTapPointToggled();

            return;
        }

        if (e.mods.isCtrlDown())
        {
            // The callbacks run outside code that may delete the knob, so its members are touched
            // again only after this pointer has been checked.
            const juce::Component::SafePointer<AuxSendKnob> safeThis (this);
            gestureStart();

            if (safeThis == nullptr)
                return;

            setLevelDb (minDb);
            notifyLevel();

            if (safeThis != nullptr)
                gestureEnd();

            return;
        }

        // mouseDrag measures from this press and not from the previous event, so rounding does not
        // add up and returning to the start height brings the starting level back.
        dragging = true;
        dragStartY = e.y;
        dragStartProportion = proportionOfLevel (levelDb);
        refreshBubble();
        gestureStart();
    }

    void AuxSendKnob::mouseDrag (const juce::MouseEvent& e)
    {
        if (! dragging)
            return;

        // 0.008 of the 110 dB range is 0.88 dB per pixel, or 0.22 dB with Shift. From -45 dB, 10
        // pixels up give 0.5 + 0.08 = 0.58, which is -36.2 dB. Shift has to go down after the
        // press, since a press with Shift held toggles the tap point.
        const auto perPixel = e.mods.isShiftDown() ? 0.002f : 0.008f;
        const auto level = levelOfProportion (dragStartProportion + (float)(dragStartY - e.y) * perPixel);

        if (level == levelDb)
            return;

        setLevelDb (level);
        notifyLevel();
        refreshBubble();
    }

    void AuxSendKnob::mouseUp (const juce::MouseEvent&)
    {
        // Only a press that began a drag ends its gesture here; the Ctrl+click reset has already
        // sent its own end.
        if (! dragging)
            return;

        dragging = false;
        gestureEnd();
    }

    void AuxSendKnob::mouseEnter (const juce::MouseEvent&)
    {
        showBubble();
    }

    void AuxSendKnob::mouseExit (const juce::MouseEvent&)
    {
        // During a drag the bubble stays, even if the pointer is outside the knob, so the level
        // remains readable.
        if (! dragging)
            valueBubble.reset();
    }

    void AuxSendKnob::mouseDoubleClick (const juce::MouseEvent&)
    {
        showTextEntry();
    }

    void AuxSendKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        // A mainly sideways scroll is meant for the parent, which gets the event in its own
        // coordinates.
        if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
        {
            if (auto* parent = getParentComponent())
                parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);

            return;
        }

        // A deltaY of 0.2 moves the proportion by 0.01, which is 1.1 dB. A step past either end
        // gives the same level again and is not reported.
        const auto level = levelOfProportion (proportionOfLevel (levelDb) + wheel.deltaY * 0.05f);

        if (level == levelDb)
            return;

        setLevelDb (level);
        notifyLevel();
    }

    //==============================================================================
    juce::Component* AuxSendKnob::findBubbleHost()
    {
        // The content of the knob's window: a desktop window of its own would
        // need a compositor for its transparent corners, or show them black.
        auto* host = getTopLevelComponent();

        // The content component is taken only if it really holds the knob; otherwise the top-level
        // component stays the host.
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (host))
            if (auto* content = window->getContentComponent(); content != nullptr && content->isParentOf (this))
                host = content;

        return host != this && host->isParentOf (this) ? host : nullptr;
    }

    void AuxSendKnob::showBubble()
    {
        if (valueBubble == nullptr)
        {
            valueBubble = std::make_unique<juce::BubbleMessageComponent> (bubbleFadeMs);
            valueBubble->setAlwaysOnTop (true);
            // Mouse events pass through the bubble to whatever lies beneath it.
            valueBubble->setInterceptsMouseClicks (false, false);

            // As a child it is added hidden, and showAt makes it visible once its text and
            // position are known.
            if (auto* host = findBubbleHost())
                host->addChildComponent (*valueBubble);
            else
                valueBubble->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        }

        juce::AttributedString text;
        text.append (getBubbleText(), juce::Font (14.0f), juce::Colour (0xFFFFFFFF));
        // The final false keeps the bubble from deleting itself after use, because valueBubble
        // owns it and shows it again. The true before it lets a mouse click dismiss it.
        valueBubble->showAt (this, text, bubbleShowMs, true, false);
    }

    void AuxSendKnob::refreshBubble()
    {
        if (valueBubble != nullptr)
            showBubble();
    }

    //==============================================================================
    void AuxSendKnob::showTextEntry()
    {
        if (valueLabel == nullptr)
        {
            valueLabel = std::make_unique<juce::Label>();
            valueLabel->setFont (juce::Font (10.0f, juce::Font::plain));
            valueLabel->setJustificationType (juce::Justification::centred);
            valueLabel->setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
            valueLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0xFF333333));
            valueLabel->setColour (juce::Label::outlineColourId, juce::Colour (0xFFFFFFFF));
            // A double click starts editing, a single click does not, and losing the focus keeps
            // the typed text instead of discarding it.
            valueLabel->setEditable (false, true, false);
            valueLabel->onTextChange = [this]
            { typedTextCommitted(); };
            valueLabel->onEditorShow = [this]
            { editorShown(); };
            valueLabel->onEditorHide = [this]
            { editorHidden(); };
        }

        const auto w = getWidth();
        const auto h = getHeight();
        // The label is centred on the knob and 5 pixels wider on each side: a width of 20 gives x
        // = 10 - 15 = -5 and a label 30 wide.
        valueLabel->setBounds (w / 2 - (w + 10) / 2, h / 2 - 8, w + 10, 16);
        // Without a notification, so filling in the current level does not run typedTextCommitted.
        valueLabel->setText (getValueText(), juce::dontSendNotification);
        addAndMakeVisible (*valueLabel);
        valueLabel->showEditor();
    }

    // Wraps the typed level in one gesture. Text that setValueFromText refuses still gets its
    // start and end, with no level between them.
    void AuxSendKnob::typedTextCommitted()
    {
        const juce::Component::SafePointer<AuxSendKnob> safeThis (this);
        gestureStart();

        if (safeThis == nullptr || valueLabel == nullptr)
            return;

        setValueFromText (valueLabel->getText());

        if (safeThis != nullptr)
            gestureEnd();
    }

    void AuxSendKnob::editorShown()
    {
        auto* editor = valueLabel != nullptr ? valueLabel->getCurrentTextEditor() : nullptr;

        if (editor == nullptr)
            return;

        editor->selectAll();
        // The editor stores only a plain pointer to the listener, so tabKeyListener has to keep it
        // alive while the editor can receive keys.
        tabKeyListener = std::make_unique<TabKeyListener> (*this, *valueLabel, onTab, onShiftTab);
        editor->addKeyListener (tabKeyListener.get());
    }

    void AuxSendKnob::editorHidden()
    {
        // The label is running its own handler here: it goes on a later turn.
        const juce::Component::SafePointer<AuxSendKnob> safeThis (this);

        auto discardLabel = [safeThis]
        {
            // By the time this runs the knob may be gone, an earlier call may have dropped the
            // label, or the entry may be open again, in which case the label must stay.
            if (safeThis == nullptr || safeThis->valueLabel == nullptr || safeThis->valueLabel->isBeingEdited())
                return;

            safeThis->tabKeyListener.reset();
            safeThis->removeChildComponent (safeThis->valueLabel.get());
            safeThis->valueLabel.reset();
        };

        juce::MessageManager::callAsync (std::move (discardLabel));
    }

    //==============================================================================
    const char* AuxSendKnob::getFilmstripName() const
    {
        // The off state hides the tap point: grey is chosen whichever tap point is set.
        if (! enabled)
            return "knob_6x12_grey_128_2x.png";

        return tapPoint == 0 ? "knob_6x12_blue_128_2x.png" : "knob_6x12_yellow_128_2x.png";
    }

    juce::Image AuxSendKnob::getFilmstrip() const
    {
        return EmbeddedImages::get (getFilmstripName());
    }

    void AuxSendKnob::paint (juce::Graphics& g)
    {
        // The frame at the knob's size, not the whole filmstrip: the same pixels.
        if (frameWidth == FilmstripFrames::frameSize && frameHeight == FilmstripFrames::frameSize
            && FilmstripFrames::draw (g, getFilmstripName(), getFrameIndex(), getLocalBounds()))
            return;

        paintWithImage (g, {});
    }

    void AuxSendKnob::paintWithImage (juce::Graphics& g, const juce::Image& filmstrip)
    {
        if (filmstrip.isValid() && frameWidth != 0)
        {
            // Frames lie side by side, so only the source x changes: frame 100 starts at 100 * 256
            // = 25600.
            g.drawImage (filmstrip, 0, 0, getWidth(), getHeight(),
                         getFrameIndex() * frameWidth, 0, frameWidth, frameHeight);
            return;
        }

        g.setColour (juce::Colour (0xFF808080));
        g.drawRect (getLocalBounds(), 1);
    }
} // namespace Okari
