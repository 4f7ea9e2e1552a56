/*
 * Draws an insert chain as a column of rows and turns mouse actions on them into callbacks, with
 * chain indexes for the slots. refresh rebuilds the rows from the chain, and each slot's row gets
 * handlers bound to its index. A drag runs through trackDrag, which keeps the source and the gap
 * under the mouse, paintOverChildren, which marks that gap, and dropDragged, which reports the
 * move; the chain itself is not reordered here. dragSourceIndex and dropIndex are both -1 while no
 * drag runs.
 */
#include "ui/inserts/InsertChainComponent.h"

#include "model/InsertChain.h"
#include "ui/common/ColourArithmetic.h"
#include "ui/common/LayoutConstants.h"

namespace
{
    const LayoutConstants::InsertChain& insertChainSizes()
    {
        return LayoutConstants::getInstance().insertChain;
    }

    const juce::Colour rowFill{ 0xff2a2a2a };
} // namespace

InsertChainComponent::InsertChainComponent (std::shared_ptr<Okari::InsertChain> chainToShow, int chainKind)
    : chain (std::move (chainToShow))
    , kind (chainKind)
{
    setTooltip (kind == preFader ? "Pre-fader inserts (blue). Click the top border to bypass the chain."
                                 : "Post-fader inserts (amber). Click the top border to bypass the chain.");
    refresh();
}

void InsertChainComponent::setChain (std::shared_ptr<Okari::InsertChain> newChain)
{
    // The rows stay those of the former chain until refresh, while their handlers already check
    // indexes against the new one.
    chain = std::move (newChain);
}

void InsertChainComponent::refresh()
{
    rebuildSlots();

    const auto bypassed = isChainBypassed();

    for (auto* row : slotComponents)
    {
        row->setChainBypassed (bypassed);
        row->repaint();
    }

    // The component's own size is unchanged, so JUCE makes no resized call of its own, and the new
    // rows would stay without bounds.
    resized();
    repaint();
}

int InsertChainComponent::getNumChainSlots() const
{
    return chain != nullptr ? (int)chain->slots.size() : 0;
}

bool InsertChainComponent::isChainBypassed() const
{
    return chain != nullptr && chain->isBypassed();
}

int InsertChainComponent::getPreferredHeight() const
{
    // One more than the slots, for the "+" row. With a slot height of 20 and a spacing of 2, three
    // slots give 7 + 4 * 20 + 3 * 2 + 2 = 95, the last 2 leaving room for the frame.
    const auto n = getNumChainSlots() + 1;
    return headerHeight + n * insertChainSizes().slotHeight + (n - 1) * insertChainSizes().slotSpacing + 2;
}

juce::Colour InsertChainComponent::getAccentColour() const
{
    return juce::Colour (kind == preFader ? preFaderAccent : postFaderAccent);
}

void InsertChainComponent::setOnAddPlugin (std::function<void()> callback)
{
    onAddPlugin = std::move (callback);
}

void InsertChainComponent::setOnChainBypassChanged (std::function<void (bool)> callback)
{
    onChainBypassChanged = std::move (callback);
}

void InsertChainComponent::setOnSlotBypassChanged (std::function<void (int, bool)> callback)
{
    onSlotBypassChanged = std::move (callback);
}

void InsertChainComponent::setOnSlotClicked (std::function<void (int)> callback)
{
    onSlotClicked = std::move (callback);
}

void InsertChainComponent::setOnSlotMenu (std::function<void (int, const juce::MouseEvent&)> callback)
{
    onSlotMenu = std::move (callback);
}

void InsertChainComponent::setOnSlotMoved (std::function<void (int, int)> callback)
{
    onSlotMoved = std::move (callback);
}

void InsertChainComponent::rebuildSlots()
{
    slotComponents.clear();

    const auto accent = getAccentColour();
    const auto bypassed = isChainBypassed();
    const auto numSlots = getNumChainSlots();

    for (int i = 0; i < numSlots; ++i)
    {
        auto slot = chain->slots[(size_t)i];

        // A null slot gets no row, but i keeps counting, so later handlers still pass their slot's
        // place in the chain.
        if (slot == nullptr)
            continue;

        auto* row = slotComponents.add (new PluginSlotComponent (slot));
        row->setAccentColour (accent);
        row->setChainBypassed (bypassed);

        // Each action re-checks the index: the chain may have shrunk since the rows were built.
        row->onBypassToggled = [this, i] (bool requested)
        {
            if (i < getNumChainSlots() && onSlotBypassChanged != nullptr)
                onSlotBypassChanged (i, requested);
        };
        row->onClicked = [this, i]
        {
            if (i < getNumChainSlots() && onSlotClicked != nullptr)
                onSlotClicked (i);
        };
        row->onMenu = [this, i] (const juce::MouseEvent& e)
        {
            if (i < getNumChainSlots() && onSlotMenu != nullptr)
                onSlotMenu (i, e);
        };
        row->onDrag = [this, i, row] (const juce::MouseEvent& e)
        { trackDrag (i, *row, e); };
        row->onDragEnd = [this] (const juce::MouseEvent&)
        { dropDragged(); };

        addAndMakeVisible (row);
    }

    auto* addRow = slotComponents.add (new PluginSlotComponent (nullptr));
    addRow->setAccentColour (accent);
    addRow->setChainBypassed (bypassed);
    addRow->onAddClicked = [this]
    {
        if (onAddPlugin != nullptr)
            onAddPlugin();
    };
    addAndMakeVisible (addRow);
}

void InsertChainComponent::trackDrag (int slotIndex, PluginSlotComponent& row, const juce::MouseEvent& e)
{
    const auto n = getNumChainSlots();

    if (slotIndex >= n || slotIndex >= slotComponents.size())
        return;

    const auto pitch = insertChainSizes().slotHeight + insertChainSizes().slotSpacing;
    const auto y = row.getY() + e.getPosition().y;

    dragSourceIndex = slotIndex;
    // A gap index from 0, above the first row, to n, below the last slot; adding half a pitch puts
    // the switch at the middle of a row. With height 20 and spacing 2, row 0 reaches from 7 to 27:
    // y 17 gives (11 - 7 + 17) / 22 = 0 and y 18 gives 1.
    dropIndex = juce::jlimit (0, n, (pitch / 2 - headerHeight + y) / pitch);
    repaint();
}

void InsertChainComponent::dropDragged()
{
    if (dragSourceIndex >= 0 && dropIndex >= 0)
    {
        const auto from = dragSourceIndex;
        // Taking out the source moves the gaps below it up by one: from 1 to gap 3 gives target 2,
        // while gaps 1 and 2 both give 1, which is no move.
        const auto target = dropIndex - (dragSourceIndex < dropIndex ? 1 : 0);

        // Cleared before the callback, so that a repaint or rebuild it causes finds no drag
        // running.
        dragSourceIndex = -1;
        dropIndex = -1;
        repaint();

        if (target != from && onSlotMoved != nullptr)
            onSlotMoved (from, target);

        return;
    }

    dragSourceIndex = -1;
    dropIndex = -1;
    repaint();
}

void InsertChainComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.y >= headerHeight || chain == nullptr)
        return;

    const auto nowBypassed = ! chain->isBypassed();
    chain->setBypassed (nowBypassed);

    if (onChainBypassChanged != nullptr)
        onChainBypassChanged (nowBypassed);

    for (auto* row : slotComponents)
        row->setChainBypassed (nowBypassed);

    repaint();
}

void InsertChainComponent::paint (juce::Graphics& g)
{
    const auto stateColour = isChainBypassed() ? juce::Colour (bypassedColour) : getAccentColour();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (Okari::darkenedBy (rowFill, 0.6f));
    g.fillRoundedRectangle (bounds, 3.0f);

    g.setColour (stateColour);
    // Reduced by 1 so that the 2 pixel stroke lies wholly inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (1.0f), 3.0f, 2.0f);
    g.fillRect (3, 0, getWidth() - 6, headerHeight);
}

void InsertChainComponent::paintOverChildren (juce::Graphics& g)
{
    if (dragSourceIndex < 0 || dropIndex < 0)
        return;

    const auto h = insertChainSizes().slotHeight;
    const auto s = insertChainSizes().slotSpacing;
    // With height 20 and spacing 2, gap 1 gives 22 - 1 + 6 = 27, the space between row 0 and row
    // 1; gap 0 gives 5, which jmax moves to 7, just below the header band.
    const auto y = juce::jmax (headerHeight, dropIndex * (h + s) - s / 2 + 6);

    g.setColour (Okari::brightenedBy (getAccentColour(), 0.5f));
    g.fillRect (2, y, juce::jmax (0, getWidth() - 4), 2);
}

void InsertChainComponent::resized()
{
    const auto h = insertChainSizes().slotHeight;
    const auto s = insertChainSizes().slotSpacing;
    const auto width = juce::jmax (0, getWidth() - 4);

    for (int k = 0; k < slotComponents.size(); ++k)
        slotComponents[k]->setBounds (2, headerHeight + k * (h + s), width, h);
}
