#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PluginEditWatch;

namespace Okari
{
    class UIBridge;
}

/**
    A free-floating window showing the editor of one hosted plug-in instance.
    The window remembers its processor only as a key: the plug-in instance
    notice closes the window before the instance goes, so the key is never
    dereferenced. A change the user makes in the editor is read from the
    instance's edit watch, which the window shares but never attaches or
    removes (the plug-in may report to it from any thread at any time), and
    reported through onEdited, on the message thread.
*/
class PluginEditorWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    /** Every open editor window, owned; one list for the whole process. */
    class OpenWindowList
    {
    public:
        OpenWindowList();
        ~OpenWindowList();

        juce::OwnedArray<PluginEditorWindow> windows;
        // Lives exactly as long as the list; close callbacks hold it weakly.
        std::shared_ptr<int> liveness = std::make_shared<int> (0);

        /** Called when the user changed a plug-in in one of the editors (the
            shell marks the session modified). */
        std::function<void()> onPluginEdited;

        /** Opens a window for the editor and keeps it in the list: its close
            button removes it, and the edits its instance's watch sees from
            now on reach onPluginEdited. */
        PluginEditorWindow* show (std::unique_ptr<juce::AudioProcessorEditor> editor, const juce::String& pluginName,
                                  const juce::String& key, std::shared_ptr<PluginEditWatch> editWatch);

        /** Hands on every edit the windows hold now, before the session's
            modified mark is read. */
        void deliverEdits();

        /** Deletes every editor window, and closes the plug-in selectors still open. */
        void clear();

        /** Deletes the window of that processor, if one is open. */
        void closeWindowFor (const juce::AudioProcessor* processor);

        void removeWindow (const PluginEditorWindow* window);

    private:
        JUCE_DECLARE_NON_COPYABLE (OpenWindowList)
    };

    static OpenWindowList& getOpenWindows();

    /** Brings the instance's window to the front or opens a new one, which
        reads the instance's edit watch (none: edits go unseen); none for no
        instance or an instance without an editor. */
    static PluginEditorWindow* showForPlugin (OpenWindowList& list, juce::AudioProcessor* instance,
                                              const juce::String& pluginName, const juce::String& key,
                                              std::shared_ptr<PluginEditWatch> editWatch);

    /** Deletes the windows whose plug-in instance no running insert chain holds. */
    static void closeWindowsForInactivePlugins (OpenWindowList& list, Okari::UIBridge* bridge);

    PluginEditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editor, const juce::String& pluginName,
                        const juce::String& key, std::function<void()> onClose,
                        std::shared_ptr<PluginEditWatch> editWatch = {});
    ~PluginEditorWindow() override;

    void closeButtonPressed() override;

    /** The processor the editor was made for: an identity only, never dereferenced. */
    const void* getProcessorKey() const noexcept { return processorKey; }
    /** The same identity when that processor is a hosted plug-in instance, else none. */
    const juce::AudioPluginInstance* getPluginInstanceKey() const noexcept { return pluginInstanceKey; }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    /** Calls onEdited when the user changed the plug-in since the last call;
        the window's timer calls it. */
    void deliverEdits();

    std::function<void()> onClose;
    std::function<void()> onEdited;

private:
    void timerCallback() override;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::shared_ptr<PluginEditWatch> editWatch;
    const void* processorKey = nullptr;
    const juce::AudioPluginInstance* pluginInstanceKey = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorWindow)
};
