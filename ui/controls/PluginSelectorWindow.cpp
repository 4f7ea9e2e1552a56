/*
 * Shows a plug-in selector and disposes of it. Choice, cancel and the title bar button all end in
 * closeButtonPressed, which hides the window at once and posts its deletion. Each window is in
 * openSelectors from its constructor to its destructor, and closeAll and getNumOpenWindows work
 * from that list.
 */
#include "ui/controls/PluginSelectorWindow.h"

#include "ui/controls/PluginSelectorContent.h"

namespace
{
    constexpr juce::uint32 selectorWindowBackground = 0xff303030;

    /** The selector windows alive now, so shutdown can close those still open. */
    juce::Array<PluginSelectorWindow*>& openSelectors()
    {
        static juce::Array<PluginSelectorWindow*> open;
        return open;
    }
} // namespace

PluginSelectorWindow::PluginSelectorWindow (std::function<void (const juce::PluginDescription&)> callback)
    : juce::DocumentWindow ("Select Plugin", juce::Colour (selectorWindowBackground), juce::DocumentWindow::closeButton, true)
    , onPluginSelected (std::move (callback))
{
    openSelectors().add (this);

    auto* content = new PluginSelectorContent (
        [this] (const juce::PluginDescription& description)
        {
            if (onPluginSelected)
                onPluginSelected (description);

            closeButtonPressed();
        },
        [this]
        { closeButtonPressed(); });

    setContentOwned (content, false);
    setResizable (true, true);
    setSize (500, 400);
    setUsingNativeTitleBar (true);
}

PluginSelectorWindow::~PluginSelectorWindow()
{
    openSelectors().removeAllInstancesOf (this);
}

PluginSelectorContent* PluginSelectorWindow::getContent() const noexcept
{
    return dynamic_cast<PluginSelectorContent*> (getContentComponent());
}

void PluginSelectorWindow::closeButtonPressed()
{
    setVisible (false);

    // A second press before the deletion runs must not post a second one.
    if (closing)
        return;

    closing = true;
    juce::Component::SafePointer<PluginSelectorWindow> self (this);
    // The press may come from a button inside this window, so deleting here would destroy it
    // during its own callback. The SafePointer is null if closeAll got there first, and deleting
    // null does nothing.
    juce::MessageManager::callAsync ([self]
                                     { delete self.getComponent(); });
}

void PluginSelectorWindow::closeAll()
{
    // A copy, because each destructor takes its window out of the shared list during the loop.
    const auto open = openSelectors();

    for (auto* window : open)
        delete window;
}

int PluginSelectorWindow::getNumOpenWindows()
{
    return openSelectors().size();
}
