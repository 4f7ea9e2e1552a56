/*
 * Listens to the notification manager and shows chosen notifications as a stack of cards that
 * close by timer or button. A posted notification becomes a Toast, the stack is trimmed to its
 * limit and everything is laid out again from the bottom up. A closing toast never deletes itself:
 * it calls back, and the centre removes it in a later message, once the toast's own callback has
 * returned. The toast's height, text areas and button row share the same constants and margins, so
 * they have to be changed together.
 */
#include "ui/shell/NotificationCenter.h"

namespace
{
    constexpr int edgeMargin = 12;
    constexpr int stackGap = 8;
    constexpr int heightWithoutMessage = 66;
    constexpr int contentLeft = 16;
    constexpr int contentTop = 10;
    constexpr int buttonRowHeight = 26;
    constexpr int titleHeight = 20;
    constexpr int titleGap = 4;
    constexpr float messageMaxHeight = 90.0f;

    int timerIntervalFor (int level)
    {
        switch (level)
        {
            case Okari::Info:
            case Okari::Success:
                return 4000;
            case Okari::Warning:
                return 7000;
            default:
                return 0; // errors stay until closed
        }
    }
} // namespace

//==============================================================================
NotificationCenter::NotificationCenter (Okari::NotificationManager& m)
    : manager (m)
{
    // The centre itself ignores the mouse while its child toasts still receive it.
    setInterceptsMouseClicks (false, true);
    manager.addListener (this);
}

NotificationCenter::~NotificationCenter()
{
    // Unregistered first, so that no notification can arrive while the toasts are being deleted.
    manager.removeListener (this);
    toasts.clear();
    retired.clear();
}

juce::Colour NotificationCenter::getLevelColour (int level)
{
    switch (level)
    {
        case Okari::Success:
            return juce::Colour (0xff3c8c4a);
        case Okari::Warning:
            return juce::Colour (0xffc9962b);
        case Okari::Error:
            return juce::Colour (0xffb23b3b);
        default:
            return juce::Colour (0xff3a6ea5);
    }
}

void NotificationCenter::notificationPosted (const Okari::Notification& notification)
{
    if (notification.level != Okari::Warning && notification.level != Okari::Error && ! notification.showToast)
        return;

    // Both pointers are weak because the queued call may run after the centre or the toast is
    // gone. A second close of the same toast, for instance, finds a null toast and does nothing.
    juce::Component::SafePointer<NotificationCenter> safeCentre (this);

    auto* toast = new Toast (notification, [safeCentre] (Toast& closing)
                             {
                                 juce::Component::SafePointer<Toast> safeToast (&closing);
                                 juce::MessageManager::callAsync ([safeCentre, safeToast]
                                                                  {
                                                                      if (safeCentre != nullptr && safeToast != nullptr)
                                                                          safeCentre->removeToast (safeToast.getComponent());
                                                                  }); });

    // Needed because new components start hidden and addChildComponent(), unlike
    // addAndMakeVisible(), leaves that as it is.
    toast->setVisible (true);
    addChildComponent (toast);
    toasts.add (toast);
    ++numToastsShown;

    bool retiredAny = false;

    while (toasts.size() > maxToasts)
    {
        // Index 0 is the oldest toast, so a sixth one pushes out the first. removeAndReturn()
        // hands it over without deleting it, and the retired list becomes its owner.
        auto* oldest = toasts.removeAndReturn (0);
        oldest->retire();
        oldest->setVisible (false);
        removeChildComponent (oldest);
        retired.add (oldest);
        retiredAny = true;
    }

    if (retiredAny)
        juce::MessageManager::callAsync ([safeCentre]
                                         {
                                             if (safeCentre != nullptr)
                                                 safeCentre->retired.clear(); });

    layoutToasts();
}

void NotificationCenter::resized()
{
    layoutToasts();
}

void NotificationCenter::removeToast (Toast* toast)
{
    // A toast the limit already pushed out is no longer listed: skip it.
    if (! toasts.contains (toast))
        return;

    // Deletes the toast, which also takes it out of the component tree; the ones above it then
    // move down.
    toasts.removeObject (toast);
    layoutToasts();
}

// Walks from the newest toast up. In a centre 600 high, two toasts without a message (66 each) sit
// at y = 522 and, after the 8 px gap, y = 448.
void NotificationCenter::layoutToasts()
{
    auto bottom = getHeight() - edgeMargin;

    for (int i = toasts.size(); --i >= 0;)
    {
        auto* toast = toasts.getUnchecked (i);
        auto const height = Toast::heightFor (toast->getNotification().message);
        toast->setBounds (getWidth() - toastWidth - edgeMargin, bottom - height, toastWidth, height);
        bottom -= height + stackGap;
    }
}

//==============================================================================
NotificationCenter::Toast::Toast (const Okari::Notification& n, CloseCallback closeCallback)
    : notification (n)
    , onClose (std::move (closeCallback))
{
    closeButton.onClick = [this]
    { close(); };
    addAndMakeVisible (closeButton);

    // Both a callback and a label are required; otherwise the button stays hidden and resized()
    // gives it no space.
    if (notification.action != nullptr && notification.actionLabel.isNotEmpty())
    {
        actionButton.setButtonText (notification.actionLabel);
        actionButton.onClick = [this]
        {
            auto action = notification.action; // the action may post and reshuffle the toasts
            action();
            close();
        };
        addAndMakeVisible (actionButton);
    }

    // Warnings and errors can be copied even with just a title; other levels need a message.
    if (notification.level == Okari::Warning || notification.level == Okari::Error || notification.message.isNotEmpty())
    {
        copyButton.onClick = [this]
        {
            auto text = notification.title;

            if (notification.message.isNotEmpty())
                text << "\n"
                     << notification.message;

            juce::SystemClipboard::copyTextToClipboard (text);
        };
        addAndMakeVisible (copyButton);
    }

    // An interval of 0 means no timer, so the toast stays until it is closed or pushed out.
    if (auto const interval = timerIntervalFor (notification.level); interval > 0)
        startTimer (interval);
}

NotificationCenter::Toast::~Toast()
{
    stopTimer();
}

void NotificationCenter::Toast::retire()
{
    stopTimer();
}

// Stops the timer first so that it can't ask for a second close while the removal is still queued.
void NotificationCenter::Toast::close()
{
    stopTimer();

    if (onClose != nullptr)
        onClose (*this);
}

void NotificationCenter::Toast::timerCallback()
{
    close();
}

// Used for both measuring and painting, so the lines wrap alike in each. The widths must match
// too: heightFor() uses 340 - 26 = 314 and paint() gets the same from the toast's width.
void NotificationCenter::Toast::layoutMessage (juce::TextLayout& layout, const juce::String& message, float width)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (message, juce::Font (12.0f, juce::Font::plain), juce::Colour (0xffcccccc));
    layout.createLayout (text, juce::jmax (10.0f, width), messageMaxHeight);
}

int NotificationCenter::Toast::heightFor (const juce::String& message)
{
    if (message.isEmpty())
        return heightWithoutMessage;

    juce::TextLayout layout;
    layoutMessage (layout, message, (float)(toastWidth - 26));
    // The additions come to 70: 20 of vertical margin, 20 for the title, 4 for the gap and 26 for
    // the buttons. A message 14 px high gives a toast of 84, and getMessageArea() gets back
    // exactly 14.
    return (int)(layout.getHeight() + 34.0f) + 36;
}

juce::Rectangle<int> NotificationCenter::Toast::getTitleArea() const
{
    auto const contentHeight = juce::jmax (0, getHeight() - 20);
    // Taking 46 off the width ends the title at 310 on a 340 px toast, clear of the close button
    // at 316.
    return { contentLeft, contentTop, juce::jmax (0, getWidth() - 46), juce::jmin (titleHeight, contentHeight) };
}

juce::Rectangle<int> NotificationCenter::Toast::getMessageArea() const
{
    auto const contentWidth = juce::jmax (0, getWidth() - 26);
    auto const contentHeight = juce::jmax (0, getHeight() - 20);
    auto const title = juce::jmin (titleHeight, contentHeight);
    auto const gap = juce::jmin (titleGap, contentHeight - title);
    auto const row = juce::jmin (buttonRowHeight, contentHeight);
    auto const height = juce::jmax (0, contentHeight - title - gap - row);
    return { contentLeft, contentTop + title + gap, contentWidth, height };
}

void NotificationCenter::Toast::resized()
{
    auto const w = getWidth();
    auto const h = getHeight();
    closeButton.setBounds (w - 24, 4, 20, 20);

    juce::Rectangle<int> content (contentLeft, contentTop, juce::jmax (0, w - 26), juce::jmax (0, h - 20));
    auto row = content.removeFromBottom (juce::jmin (buttonRowHeight, content.getHeight()));

    // Visibility was settled in the constructor. The action button takes the right end and "Copy"
    // goes to its left, or to the right end itself when there is no action.
    if (actionButton.isVisible())
        actionButton.setBounds (row.removeFromRight (72).reduced (2));

    if (copyButton.isVisible())
        copyButton.setBounds (row.removeFromRight (60).reduced (2));
}

void NotificationCenter::Toast::paint (juce::Graphics& g)
{
    auto const w = (float)getWidth();
    auto const h = (float)getHeight();

    g.setColour (juce::Colour (0xff2b2b2b));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    g.setColour (juce::Colour (0x66000000));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 6.0f, 1.0f);

    g.setColour (getLevelColour (notification.level));
    g.fillRoundedRectangle (0.0f, 2.0f, juce::jmin (w, 6.0f) + 3.0f, juce::jmax (0.0f, h - 4.0f), 3.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (notification.title, getTitleArea(), juce::Justification::centredLeft, true);

    if (notification.message.isNotEmpty())
    {
        juce::TextLayout layout;
        layoutMessage (layout, notification.message, (float)juce::jmax (0, getWidth() - 26));
        layout.draw (g, getMessageArea().toFloat());
    }
}
