/*
 * Keeps the entries in four vectors and turns a strip and knob position into the neighbouring
 * editor to open. The focus calls differ only in list, direction and whether the knob number must
 * match; move does the search and the opening. Name, gain and pan entries stay in the order they
 * were added, so callers must add them in tab order.
 */
#include "ui/mixer/TabNavigation.h"

#include <algorithm>

void TabNavigation::addTabNavigationEntry (int list, unsigned index, juce::Component* target, std::function<void()> beginEdit,
                                           std::function<void()> ensureVisible)
{
    if (! isNameGainOrPan (list))
        return;

    lists[(size_t)list].push_back ({ target, std::move (beginEdit), std::move (ensureVisible), index, 0 });
}

void TabNavigation::insertTabNavigationEntrySorted (unsigned index, unsigned subIndex, juce::Component* target,
                                                    std::function<void()> beginEdit, std::function<void()> ensureVisible)
{
    auto& sends = lists[sendList];
    auto isBefore = [index, subIndex] (const TabNavigationEntry& e)
    { return e.subIndex < subIndex || (e.subIndex == subIndex && e.index < index); };

    // With (subIndex, index) pairs (0,0), (0,1), (1,0), a new (0,2) lands before (1,0). An equal
    // pair goes in front of the one already there.
    auto position = std::find_if_not (sends.begin(), sends.end(), isBefore);
    sends.insert (position, { target, std::move (beginEdit), std::move (ensureVisible), index, subIndex });
}

void TabNavigation::focusNextTabEntry (int list, unsigned index)
{
    if (isNameGainOrPan (list))
        move (list, true, index, 0, false);
}

void TabNavigation::focusPreviousTabEntry (int list, unsigned index)
{
    if (isNameGainOrPan (list))
        move (list, false, index, 0, false);
}

void TabNavigation::focusNextSendEntry (unsigned index, unsigned subIndex)
{
    move (sendList, true, index, subIndex, true);
}

void TabNavigation::focusPreviousSendEntry (unsigned index, unsigned subIndex)
{
    move (sendList, false, index, subIndex, true);
}

void TabNavigation::clearTabNavigation()
{
    for (auto& list : lists)
        list.clear();
}

const std::vector<TabNavigationEntry>& TabNavigation::getEntries (int list) const
{
    static const std::vector<TabNavigationEntry> none;
    return list >= nameList && list <= sendList ? lists[(size_t)list] : none;
}

void TabNavigation::move (int list, bool forward, unsigned index, unsigned subIndex, bool matchSubIndex)
{
    const auto& entries = lists[(size_t)list];
    const auto n = entries.size();

    if (n == 0)
        return;

    size_t found = 0;
    bool matched = false;

    for (size_t i = 0; i < n; ++i)
    {
        if (entries[i].index == index && (! matchSubIndex || entries[i].subIndex == subIndex))
        {
            found = i;
            matched = true;
            break;
        }
    }

    // With three entries, forward from 2 gives 0 and backward from 0 gives 2. An unmatched
    // position leaves found at 0, so backward then takes the last entry.
    const auto chosen = forward ? (found + 1) % n : (matched && found > 0 ? found - 1 : n - 1);

    // Copies: opening an editor may rebuild the tab and with it these lists.
    auto target = entries[chosen].target;
    auto beginEdit = entries[chosen].beginEdit;
    auto ensureVisible = entries[chosen].ensureVisible;

    if (target == nullptr)
        return;

    if (beginEdit)
        beginEdit();

    // beginEdit may have deleted the target; the SafePointer then reads null and no scrolling is
    // tried.
    if (ensureVisible && target != nullptr)
        ensureVisible();
}

void TabNavigation::scrollStripIntoView (juce::Viewport& viewport, const juce::Component& strip)
{
    const auto x = strip.getX();
    const auto w = strip.getWidth();
    const auto vx = viewport.getViewPositionX();
    const auto vw = viewport.getViewWidth();

    // A strip at x 300, 100 wide, in a view 350 wide at 0 scrolls to 50, which puts its right edge
    // on the view's.
    if (x < vx)
        viewport.setViewPosition (x, 0);
    else if (x + w > vx + vw)
        viewport.setViewPosition (x + w - vw, 0);
}
