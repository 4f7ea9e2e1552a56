/*
 * Stacks a strip's insert chains and send knobs in a viewport and keeps its scroll offset in step
 * with a shared position. A change of content goes through updateContentSize, which takes the
 * height from getContentHeight, lays the parts out and applies the manager's position again. User
 * scrolling runs the other way, from the wheel or the scroll bar to the manager;
 * updatingFromManager and appliedPosition keep an applied position from being sent back.
 */
#include "ui/mixer/ChannelScrollableSection.h"

namespace
{
    // A block without height takes no gap either: 0 stays 0, while 60 becomes 64.
    int withGap (int height)
    {
        return height > 0 ? height + 4 : height;
    }
} // namespace

// Uses the same sums as getContentHeight; if the two differed, the last part would be cut off or
// followed by blank space. A pre chain that prefers 40 under a minimum of 60 is drawn 40 high, but
// the next part starts at 64.
void ChannelScrollableSection::ContentContainer::resized()
{
    const auto w = juce::jmax (0, getWidth() - 8);
    auto y = 0;

    if (preInserts != nullptr)
    {
        const auto preferred = preInserts->getPreferredHeight();
        preInserts->setBounds (4, 0, w, preferred);
        y = withGap (juce::jmax (minPreHeight, preferred));
    }

    if (postInserts != nullptr)
    {
        const auto preferred = postInserts->getPreferredHeight();
        postInserts->setBounds (4, y, w, preferred);
        y += withGap (juce::jmax (minPostHeight, preferred));
    }

    if (auxSends != nullptr)
        auxSends->setBounds (0, y, getWidth(), auxSends->getPreferredHeight());
}

ChannelScrollableSection::ChannelScrollableSection (SharedScrollManager& manager)
    : scrollManager (manager)
{
    addAndMakeVisible (viewport);
    // The viewport must not delete the content, which is a member of this section.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, true, false);
    viewport.getVerticalScrollBar().addListener (this);
    scrollManager.addListener (this);
}

ChannelScrollableSection::~ChannelScrollableSection()
{
    viewport.getVerticalScrollBar().removeListener (this);
    scrollManager.removeListener (this);
    viewport.setViewedComponent (nullptr, false);
}

void ChannelScrollableSection::setSections (std::unique_ptr<InsertChainComponent> pre, std::unique_ptr<InsertChainComponent> post)
{
    if (content.preInserts != nullptr)
        content.removeChildComponent (content.preInserts.get());

    if (content.postInserts != nullptr)
        content.removeChildComponent (content.postInserts.get());

    content.preInserts = std::move (pre);
    content.postInserts = std::move (post);

    if (content.preInserts != nullptr)
        content.addAndMakeVisible (*content.preInserts);

    if (content.postInserts != nullptr)
        content.addAndMakeVisible (*content.postInserts);

    updateContentSize();
}

void ChannelScrollableSection::setAuxSendsPanel (std::unique_ptr<AuxSendsPanel> panel)
{
    if (content.auxSends != nullptr)
        content.removeChildComponent (content.auxSends.get());

    content.auxSends = std::move (panel);

    if (content.auxSends != nullptr)
        content.addAndMakeVisible (*content.auxSends);

    updateContentSize();
}

void ChannelScrollableSection::setMinimumSectionHeights (int pre, int post)
{
    if (pre == content.minPreHeight && post == content.minPostHeight)
        return;

    content.minPreHeight = juce::jmax (0, pre);
    content.minPostHeight = juce::jmax (0, post);
    updateContentSize();
}

int ChannelScrollableSection::getContentHeight() const
{
    auto total = 0;

    if (content.preInserts != nullptr)
        total = withGap (juce::jmax (content.minPreHeight, content.preInserts->getPreferredHeight()));

    if (content.postInserts != nullptr)
        total += withGap (juce::jmax (content.minPostHeight, content.postInserts->getPreferredHeight()));

    if (content.auxSends != nullptr)
        total += content.auxSends->getPreferredHeight();

    return total;
}

void ChannelScrollableSection::updateContentSize()
{
    content.setBounds (content.getX(), content.getY(), juce::jmax (1, viewport.getWidth()), juce::jmax (1, getContentHeight()));
    // setBounds calls resized only when the size changes, and new parts can add up to the same
    // height as the old ones.
    content.resized();

    // The shared position is applied again now that the content has its
    // height: a section built while the tab is scrolled starts aligned.
    scrollPositionChanged (scrollManager.getPosition());
}

void ChannelScrollableSection::resized()
{
    viewport.setBounds (getLocalBounds());
    updateContentSize();
}

void ChannelScrollableSection::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;

    // Content shorter than the view gives 0, so the wheel cannot move it. A deltaY of 0.2 is 10
    // pixels upwards: from 30 to 20.
    const auto maxY = juce::jmax (0, content.getHeight() - viewport.getViewHeight());
    const auto newY = juce::jlimit (0, maxY, viewport.getViewPositionY() - (int)(wheel.deltaY * (float)pixelsPerWheelUnit));

    if (viewport.getViewedComponent() != nullptr)
        viewport.setViewPosition (0, newY);

    appliedPosition = -1;
    scrollManager.setPosition (newY, this);
}

void ChannelScrollableSection::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    if (updatingFromManager)
        return;

    const auto y = (int)newRangeStart;

    // A late report of the applied position is swallowed once; after that, a user's move to the
    // same place counts again.
    if (y == appliedPosition)
    {
        appliedPosition = -1;
        return;
    }

    appliedPosition = -1;
    scrollManager.setPosition (y, this);
}

void ChannelScrollableSection::scrollPositionChanged (int newPosition)
{
    const juce::ScopedValueSetter<bool> applying (updatingFromManager, true);

    if (viewport.getViewedComponent() != nullptr)
    {
        viewport.setViewPosition (0, newPosition);
        // The position is read back because the viewport limits it: content of 300 in a view of
        // 200, asked for 150, lands at 100.
        appliedPosition = viewport.getViewPositionY();
    }
}
