/*
 * Declares the log's list component, which is the model of its own ListBox and a listener of the
 * manager. It holds rows in a vector of its own, apart from the manager's history, which other
 * threads may change at any moment. Of the two listener callbacks it overrides just
 * notificationsChanged.
 */
#pragma once

#include "ui/shell/NotificationManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The notification log's list, newest first, with Remove Selected and Clear All. */
class NotificationLogContent : public juce::Component,
                               public juce::ListBoxModel,
                               public Okari::NotificationManager::Listener
{
public:
    explicit NotificationLogContent (Okari::NotificationManager& manager = Okari::NotificationManager::getInstance());
    ~NotificationLogContent() override;

    /* Runs on the message thread after a post, a dismiss or a clearAll, even when dismiss matched
       no record. */
    void notificationsChanged() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    juce::ListBox& getList() noexcept { return list; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    const std::vector<Okari::Notification>& getRows() const noexcept { return rows; }

    /** The row's time as the list shows it, e.g. 3:07:09pm. */
    static juce::String formatTime (std::int64_t timestampMs);

private:
    void refresh();
    void removeSelected();

    /* Held by reference, so the manager must outlive this component. */
    Okari::NotificationManager& manager;
    juce::ListBox list;
    juce::TextButton removeButton{ "Remove Selected" }, clearButton{ "Clear All" };
    std::vector<Okari::Notification> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationLogContent)
};
