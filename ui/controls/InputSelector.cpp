/*
 * Shows the current input as a coloured badge, a name and an arrow, and opens a menu of the
 * available sources on a press. Each showing builds a fresh menu together with a map from item id
 * to source; the map travels with the result handler, so a choice is looked up in the list that
 * was actually shown. A valid choice updates the display and is then reported through
 * onSourceSelected, whereas setCurrentSource only updates the display.
 */
#include "ui/controls/InputSelector.h"

InputSelector::InputSelector() = default;

void InputSelector::setAvailableSources (std::vector<InputSource> sources)
{
    // Needs no repaint: the list is read only when a menu is built, and the current source stays
    // as it is even if the new list lacks it.
    availableSources = std::move (sources);
}

void InputSelector::setCurrentSource (const InputSource& source)
{
    if (source.sourceId == currentSource.sourceId)
        return;

    currentSource = source;
    repaint();
}

juce::PopupMenu InputSelector::buildSourceMenu (SourcesById& sourcesById) const
{
    juce::PopupMenu menu, hardware, dawReturns, mixerBuses;
    // Ids start at 1 because a JUCE popup menu returns 0 when it is dismissed without a choice.
    int nextId = 1;

    for (const auto& source : availableSources)
    {
        juce::PopupMenu* target = nullptr;

        switch (source.kind)
        {
            case 0: target = &menu; break;
            case 1: target = &hardware; break;
            case 2: target = &dawReturns; break;
            case 3: target = &mixerBuses; break;
            // A source of another kind is left out and uses up no id.
            default: continue;
        }

        // One counter runs across all the menus, so ids are unique: sources of kinds 0, 1, 1 and 3
        // get id 1 at the top level, 2 and 3 under the hardware inputs and 4 under the mixer
        // buses.
        const auto id = nextId++;
        target->addItem (id, source.displayName, true, source.sourceId == currentSource.sourceId);
        sourcesById[id] = source;

        if (source.kind == 0)
            menu.addSeparator();
    }

    // Submenus are attached only after the loop has filled them, since addSubMenu takes the menu
    // by value; empty ones are left out.
    if (hardware.getNumItems() > 0)
        menu.addSubMenu ("Hardware Inputs", hardware);

    if (dawReturns.getNumItems() > 0)
        menu.addSubMenu ("DAW Returns", dawReturns);

    if (mixerBuses.getNumItems() > 0)
        menu.addSubMenu ("Mixer Buses", mixerBuses);

    return menu;
}

void InputSelector::applyMenuResult (int result, const SourcesById& sourcesById)
{
    if (result < 1)
        return;

    const auto found = sourcesById.find (result);

    if (found == sourcesById.end())
        return;

    const auto chosen = found->second;

    // Choosing the source already shown skips the repaint but is still reported below.
    if (chosen.sourceId != currentSource.sourceId)
    {
        currentSource = chosen;
        repaint();
    }

    if (onSourceSelected != nullptr)
        onSourceSelected (chosen);
}

std::function<void (int)> InputSelector::makeMenuResultHandler (SourcesById sourcesById)
{
    // The menu answers asynchronously, when showSourceMenu has long returned and this component
    // may be deleted. The handler therefore owns the map and holds a SafePointer, which becomes
    // null on deletion.
    return [safeThis = juce::Component::SafePointer<InputSelector> (this),
            sources = std::move (sourcesById)] (int result)
    {
        if (auto* selector = safeThis.getComponent())
            selector->applyMenuResult (result, sources);
    };
}

void InputSelector::showSourceMenu()
{
    SourcesById sourcesById;
    auto menu = buildSourceMenu (sourcesById);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        makeMenuResultHandler (std::move (sourcesById)));
}

juce::Colour InputSelector::getBadgeColour (int kind)
{
    switch (kind)
    {
        case 0: return juce::Colour (0xFF808080);
        case 1: return juce::Colour (0xFF4A9EFF);
        case 2: return juce::Colour (0xFFFF8C42);
        case 3: return juce::Colour (0xFF42FF8C);
        default: return juce::Colour (0xFFFFFFFF);
    }
}

juce::String InputSelector::getBadgeLetter (int kind)
{
    switch (kind)
    {
        case 0: return "-";
        case 1: return "H";
        case 2: return "I";
        case 3: return "M";
        default: return "?";
    }
}

void InputSelector::mouseDown (const juce::MouseEvent&)
{
    showSourceMenu();
}

void InputSelector::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void InputSelector::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void InputSelector::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto background = juce::Colour (0xFF555555);

    g.fillAll (hovered ? background.brighter (0.1f) : background);
    g.setColour (juce::Colour (0xFF808080).darker (0.5f));
    g.drawRect (getLocalBounds(), 1);

    const auto badgeWidth = juce::jmin (w, 20);
    // The badge column is up to 20 pixels wide, with a margin of 4 on each side: at a height of 24
    // the ellipse is 12 by 16.
    const auto badge = juce::Rectangle<int> (0, 0, badgeWidth, h).reduced (4).toFloat();
    const auto badgeColour = getBadgeColour (currentSource.kind);

    // The cast picks the overload that takes alpha from 0 to 255; 0x4C is about 30 percent, a
    // faint fill inside the solid outline.
    g.setColour (badgeColour.withAlpha ((juce::uint8)0x4C));
    g.fillEllipse (badge);
    g.setColour (badgeColour);
    g.drawEllipse (badge, 1.0f);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText (getBadgeLetter (currentSource.kind), badge, juce::Justification::centred, false);

    const auto arrowWidth = juce::jmin (16, w);
    // The arrow is centred in the rightmost 16 pixels: at a width of 100 its centre is at 84 + 8 =
    // 92.
    const auto cx = (float)(w - arrowWidth + arrowWidth / 2);
    const auto cy = (float)(h / 2);
    juce::Path arrow;
    arrow.addTriangle (cx - 3.0f, cy - 2.0f, cx + 3.0f, cy - 2.0f, cx, cy + 2.0f);
    g.setColour (juce::Colour (0xFFFFFFFF).withAlpha ((juce::uint8)0xB2));
    g.fillPath (arrow);

    // The name gets what the badge and arrow leave: at a width of 100 that is 64, drawn from x =
    // 22 and 60 wide. The lower limits of 0 keep the sizes from going negative on a very narrow
    // box.
    const auto textWidth = juce::jmax (0, w - badgeWidth - arrowWidth);
    g.setColour (currentSource.kind == 0 ? juce::Colour (0xFF808080) : juce::Colour (0xFFFFFFFF));
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (currentSource.displayName,
                juce::Rectangle<int> (badgeWidth + 2, 2, juce::jmax (0, textWidth - 4), juce::jmax (0, h - 4)),
                juce::Justification::centredLeft, true);
}
