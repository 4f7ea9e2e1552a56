#pragma once

#include "ui/mixer/TabNavigationEntry.h"

#include <array>
#include <vector>

/** The ordered lists of one mixer tab that say which editor Tab and Shift+Tab
    open next: strip names, strip gains, strip pans, and send knob levels.
    Every list wraps around in both directions. Message thread only. */
class TabNavigation
{
public:
    enum List
    {
        nameList = 0,
        gainList = 1,
        panList = 2,
        sendList = 3
    };

    TabNavigation() = default;

    /** Appends to the name, gain or pan list; other list numbers are ignored. */
    void addTabNavigationEntry (int list, unsigned index, juce::Component* target, std::function<void()> beginEdit,
                                std::function<void()> ensureVisible);

    /** Inserts into the send list, kept ordered by knob position, then strip position. */
    void insertTabNavigationEntrySorted (unsigned index, unsigned subIndex, juce::Component* target,
                                         std::function<void()> beginEdit, std::function<void()> ensureVisible);

    void focusNextTabEntry (int list, unsigned index);
    void focusPreviousTabEntry (int list, unsigned index);
    void focusNextSendEntry (unsigned index, unsigned subIndex);
    void focusPreviousSendEntry (unsigned index, unsigned subIndex);

    void clearTabNavigation();

    const std::vector<TabNavigationEntry>& getEntries (int list) const;

    /** Scrolls the viewport sideways just enough that the strip, a component
        of the viewport's content, is wholly in view. */
    static void scrollStripIntoView (juce::Viewport& viewport, const juce::Component& strip);

private:
    static bool isNameGainOrPan (int list) noexcept { return list >= nameList && list <= panList; }

    void move (int list, bool forward, unsigned index, unsigned subIndex, bool matchSubIndex);

    std::array<std::vector<TabNavigationEntry>, 4> lists;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabNavigation)
};
