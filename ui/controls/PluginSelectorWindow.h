#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginSelectorContent;

/**
    The "Select Plugin" window. Not modal; hands the chosen plug-in to its
    callback and deletes itself on the next message-loop turn after a
    choice, a cancel or a close.
*/
class PluginSelectorWindow : public juce::DocumentWindow
{
public:
    explicit PluginSelectorWindow (std::function<void (const juce::PluginDescription&)> onPluginSelected);
    ~PluginSelectorWindow() override;

    void closeButtonPressed() override;

    PluginSelectorContent* getContent() const noexcept;

    /** Deletes every selector window still open (at shutdown and when the session is replaced). */
    static void closeAll();
    static int getNumOpenWindows();

    std::function<void (const juce::PluginDescription&)> onPluginSelected;

private:
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSelectorWindow)
};
