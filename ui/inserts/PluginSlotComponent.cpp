/*
 * Draws one insert row and turns mouse input into callbacks. Whether it is a plug-in row or the
 * add row is asked of the slot again on each paint and press, not stored. A left press arms the
 * row, and its release ends either as a click, a bypass toggle, an add or, once the pointer has
 * moved far enough, the end of a drag. A right press disarms the row, so its release is not taken
 * for a click.
 */
#include "ui/inserts/PluginSlotComponent.h"

#include "model/PluginSlot.h"
#include "ui/common/ColourArithmetic.h"
#include "ui/common/TextFitting.h"

namespace
{
    const juce::Colour dimFill{ 0xff2a2a2a };
    const juce::Colour hoveredAddFill{ 0xff353535 };
    const juce::Colour dimText{ 0xff808080 };
    const juce::Colour addRowInk{ 0xff808080 };
} // namespace

PluginSlotComponent::PluginSlotComponent (std::shared_ptr<Okari::PluginSlot> slotToShow)
    : slot (std::move (slotToShow))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PluginSlotComponent::setAccentColour (juce::Colour colour)
{
    if (colour == accentColour)
        return;

    accentColour = colour;
    repaint();
}

void PluginSlotComponent::setChainBypassed (bool isChainBypassed)
{
    if (isChainBypassed == chainBypassed)
        return;

    chainBypassed = isChainBypassed;
    repaint();
}

bool PluginSlotComponent::isPluginRow() const
{
    // A true result also proves that slot is not null, which the mouse and paint code relies on
    // when it dereferences it.
    return slot != nullptr && slot->description.name.isNotEmpty();
}

juce::Colour PluginSlotComponent::pluginRowColour (juce::Colour accent, bool dim, bool isHovered)
{
    // A dim row ignores the accent altogether; the hover brightening comes last and so works on
    // both fills.
    auto colour = dim ? dimFill : accent.withMultipliedSaturation (0.65f).withMultipliedBrightness (0.5f);
    return isHovered ? Okari::brightenedBy (colour, 0.12f) : colour;
}

void PluginSlotComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void PluginSlotComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void PluginSlotComponent::mouseDown (const juce::MouseEvent& e)
{
    // Tests the right button itself: on macOS isPopupMenu would also be true for a Ctrl-click,
    // which mouseUp needs for the bypass toggle.
    if (e.mods.isRightButtonDown())
    {
        pressArmed = false;

        if (isPluginRow() && onMenu != nullptr)
            onMenu (e);

        return;
    }

    dragging = false;
    // A middle-button press leaves the row unarmed, so neither a drag nor a click can follow from
    // it.
    pressArmed = e.mods.isLeftButtonDown();
}

void PluginSlotComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! isPluginRow() || ! pressArmed)
        return;

    if (! dragging)
    {
        // A movement of 5 pixels still counts as a click and 6 starts a drag. Once started, the
        // drag goes on reporting even if the pointer returns to where it began.
        if (e.getDistanceFromDragStart() < dragThreshold)
            return;

        dragging = true;
    }

    if (onDrag != nullptr)
        onDrag (e);
}

void PluginSlotComponent::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        // Both flags are cleared before the handler runs, so it finds the row at rest.
        dragging = false;
        pressArmed = false;

        if (onDragEnd != nullptr)
            onDragEnd (e);

        return;
    }

    if (! pressArmed)
        return;

    pressArmed = false;

    if (isPluginRow())
    {
        // Ctrl is read at release, not at press. The handler receives the wanted state, the
        // opposite of the present one, and has to store it itself.
        if (e.mods.isCtrlDown())
        {
            if (onBypassToggled != nullptr)
                onBypassToggled (! slot->isBypassed());
        }
        else if (onClicked != nullptr)
        {
            onClicked();
        }
    }
    else if (onAddClicked != nullptr)
    {
        onAddClicked();
    }
}

void PluginSlotComponent::paint (juce::Graphics& g)
{
    if (isPluginRow())
        paintPluginRow (g);
    else
        paintAddRow (g);
}

void PluginSlotComponent::paintPluginRow (juce::Graphics& g)
{
    const auto dim = slot->isBypassed() || chainBypassed;

    g.setColour (pluginRowColour (accentColour, dim, hovered));
    g.fillRect (getLocalBounds());

    const juce::Font font (11.0f, juce::Font::plain);
    const auto nameWidth = getWidth() - 8;

    g.setColour (dim ? dimText : juce::Colours::white);
    g.setFont (font);
    g.drawText (fitTextToWidth (slot->description.name, (float)nameWidth, font),
                juce::Rectangle<float> (4.0f, 0.0f, (float)nameWidth, (float)getHeight()),
                juce::Justification::centred, false);
}

void PluginSlotComponent::paintAddRow (juce::Graphics& g)
{
    g.setColour (hovered ? hoveredAddFill : dimFill);
    g.fillRect (getLocalBounds());

    const auto ink = addRowInk.withAlpha (hovered ? 0.95f : 0.55f);

    juce::Path outline;
    // With the 1-pixel stroke centred on it, a 1.5-pixel inset puts the line on whole pixels,
    // between 1 and 2 from the edge.
    outline.addRectangle (1.5f, 1.5f, (float)getWidth() - 3.0f, (float)getHeight() - 3.0f);

    juce::Path dashed;
    const float dashes[] = { 3.0f, 3.0f };
    // The 2 is the number of entries in dashes: 3 pixels drawn, 3 skipped. The result is already a
    // stroked shape, so it is filled, not stroked again.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);

    g.setColour (ink);
    g.fillPath (dashed);

    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText ("+", getLocalBounds(), juce::Justification::centred, false);
}
