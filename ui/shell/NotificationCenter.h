#pragma once

#include "ui/shell/NotificationManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    Turns notifications into toasts: dark cards stacked in the bottom-right
    corner, newest lowest. Warnings and errors always pop up, information and
    success only when the poster asks. The centre itself is transparent and
    lets clicks through everywhere except on its toasts.
*/
class NotificationCenter : public juce::Component,
                           public Okari::NotificationManager::Listener
{
public:
    static constexpr int maxToasts = 5;
    static constexpr int toastWidth = 340;

    class Toast;

    explicit NotificationCenter (Okari::NotificationManager& manager = Okari::NotificationManager::getInstance());
    ~NotificationCenter() override;

    void notificationPosted (const Okari::Notification& notification) override;
    void resized() override;

    /** The accent of a level; values outside the four are shown as Info. */
    static juce::Colour getLevelColour (int level);

    /** The toasts on screen, oldest first. */
    int getNumToasts() const noexcept { return toasts.size(); }
    Toast* getToast (int index) const noexcept { return toasts[index]; }

    /** Every toast shown so far: a toast closes on its own timer, so this is
        how to tell one was shown however briefly it stayed. */
    int getNumToastsShown() const noexcept { return numToastsShown; }

private:
    void removeToast (Toast* toast);
    void layoutToasts();

    Okari::NotificationManager& manager;
    juce::OwnedArray<Toast> toasts;
    int numToastsShown = 0;

    // Toasts pushed out by the limit wait here for a later message, because
    // the one pushed out may be running its own button or timer callback.
    juce::OwnedArray<Toast> retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationCenter)
};

/** One card: title, optional wrapped message, close, action and "Copy". */
class NotificationCenter::Toast : public juce::Component,
                                  private juce::Timer
{
public:
    using CloseCallback = std::function<void (Toast&)>;

    Toast (const Okari::Notification& notification, CloseCallback onClose);
    ~Toast() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Height for the given message at the standard width. */
    static int heightFor (const juce::String& message);

    const Okari::Notification& getNotification() const noexcept { return notification; }
    juce::TextButton& getActionButton() noexcept { return actionButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    /** The running timer's interval in ms, 0 when none runs. */
    int getTimerIntervalMs() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

    /** Stops the timer without closing (when the limit pushes the toast out). */
    void retire();

private:
    void timerCallback() override;
    void close();

    static void layoutMessage (juce::TextLayout& layout, const juce::String& message, float width);

    juce::Rectangle<int> getTitleArea() const;
    juce::Rectangle<int> getMessageArea() const;

    Okari::Notification notification;
    CloseCallback onClose;
    juce::TextButton actionButton, copyButton{ "Copy" }, closeButton{ "X" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toast)
};
