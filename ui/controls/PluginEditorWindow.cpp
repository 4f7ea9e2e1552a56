#include "ui/controls/PluginEditorWindow.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "plugins/PluginEditWatch.h"
#include "plugins/PluginInstanceNotice.h"
#include "ui/controls/PluginSelectorWindow.h"

#include <algorithm>

namespace
{
    constexpr juce::uint32 windowBackground = 0xff303030;

    // An edit reaches the session's modified mark this often: soon enough
    // for the title, and for a quit asked for right after the drag.
    constexpr int editPollHz = 20;

    /** Limits taken from the editor's constrainer; a limit below 1 is derived
        from the editor's size. */
    void limitsFor (const juce::ComponentBoundsConstrainer& c, int width, int height,
                    int& minW, int& minH, int& maxW, int& maxH)
    {
        minW = c.getMinimumWidth();
        minH = c.getMinimumHeight();
        maxW = c.getMaximumWidth();
        maxH = c.getMaximumHeight();

        if (minW < 1)
            minW = width / 2 <= 200 ? 200 : width / 2;
        if (minH < 1)
            minH = height / 2 <= 150 ? 150 : height / 2;
        if (maxW < 1)
            maxW = std::max (width, 2 * minW);
        if (maxH < 1)
            maxH = std::max (height, 2 * minH);

        maxW = std::max (maxW, minW);
        maxH = std::max (maxH, minH);
    }
    /** JUCE 7 gives every editor a constrainer of its own with untouched
        limits; an editor that never set limits counts as having none. */
    juce::ComponentBoundsConstrainer* realConstrainer (juce::AudioProcessorEditor& editor)
    {
        auto* c = editor.getConstrainer();
        const juce::ComponentBoundsConstrainer untouched;

        if (c == nullptr
            || (c->getMinimumWidth() == untouched.getMinimumWidth() && c->getMinimumHeight() == untouched.getMinimumHeight()
                && c->getMaximumWidth() == untouched.getMaximumWidth() && c->getMaximumHeight() == untouched.getMaximumHeight()))
            return nullptr;

        return c;
    }
} // namespace

//==============================================================================
PluginEditorWindow::OpenWindowList::OpenWindowList()
{
    // Whatever path destroys an instance, its window goes first.
    PluginInstanceNotice::addHandler (this, [this] (juce::AudioPluginInstance& instance)
                                      { closeWindowFor (&instance); });
}

PluginEditorWindow::OpenWindowList::~OpenWindowList()
{
    PluginInstanceNotice::removeHandler (this);
    windows.clear();
}

void PluginEditorWindow::OpenWindowList::deliverEdits()
{
    for (auto* window : windows)
        window->deliverEdits();
}

void PluginEditorWindow::OpenWindowList::clear()
{
    windows.clear();
    PluginSelectorWindow::closeAll();
}

void PluginEditorWindow::OpenWindowList::closeWindowFor (const juce::AudioProcessor* processor)
{
    for (int i = windows.size(); --i >= 0;)
        if (windows[i]->getProcessorKey() == processor)
            windows.remove (i);
}

void PluginEditorWindow::OpenWindowList::removeWindow (const PluginEditorWindow* window)
{
    for (int i = windows.size(); --i >= 0;)
        if (windows[i] == window)
            windows.remove (i);
}

PluginEditorWindow* PluginEditorWindow::OpenWindowList::show (std::unique_ptr<juce::AudioProcessorEditor> editor,
                                                              const juce::String& pluginName, const juce::String& key,
                                                              std::shared_ptr<PluginEditWatch> editWatch)
{
    // What the watch saw before is not this window's: the plug-in's own
    // doing, or already handed on by a window that closed. A window open on
    // the same instance keeps its edit for its own tick.
    const auto watchedElsewhere = std::any_of (windows.begin(), windows.end(), [&editWatch] (const PluginEditorWindow* other)
                                               { return editWatch != nullptr && other->editWatch == editWatch; });

    if (editWatch != nullptr && ! watchedElsewhere)
        editWatch->takeEdit();

    auto* window = new PluginEditorWindow (std::move (editor), pluginName, key, {}, std::move (editWatch));
    std::weak_ptr<int> weakLiveness = liveness;
    juce::Component::SafePointer<PluginEditorWindow> safeWindow (window);
    window->onClose = [weakLiveness, this, safeWindow]
    {
        if (auto alive = weakLiveness.lock(); alive != nullptr && safeWindow != nullptr)
            removeWindow (safeWindow.getComponent());
    };
    window->onEdited = [weakLiveness, this]
    {
        if (auto alive = weakLiveness.lock(); alive != nullptr && onPluginEdited)
            onPluginEdited();
    };

    windows.add (window);
    return window;
}

PluginEditorWindow::OpenWindowList& PluginEditorWindow::getOpenWindows()
{
    static OpenWindowList list;
    return list;
}

PluginEditorWindow* PluginEditorWindow::showForPlugin (OpenWindowList& list, juce::AudioProcessor* instance,
                                                       const juce::String& pluginName, const juce::String& key,
                                                       std::shared_ptr<PluginEditWatch> editWatch)
{
    if (instance == nullptr)
        return nullptr;

    for (auto* window : list.windows)
    {
        if (window->getProcessorKey() == instance)
        {
            window->setVisible (true);
            window->toFront (true);
            return window;
        }
    }

    juce::AudioProcessorEditor* created = nullptr;
    {
        const juce::ScopedLock lock (instance->getCallbackLock());
        created = instance->createEditorIfNeeded();
    }

    if (created == nullptr)
        return nullptr;

    return list.show (std::unique_ptr<juce::AudioProcessorEditor> (created), pluginName, key, std::move (editWatch));
}

void PluginEditorWindow::closeWindowsForInactivePlugins (OpenWindowList& list, Okari::UIBridge* bridge)
{
    if (bridge == nullptr)
        return;

    auto& engine = bridge->getAudioEngine();

    for (int i = list.windows.size(); --i >= 0;)
    {
        auto* window = list.windows[i];

        if (window->getEditor() == nullptr || window->getPluginInstanceKey() == nullptr)
            continue;

        // Compared by address only: the instance may be gone already.
        if (! engine.isPluginInstanceActive (window->getPluginInstanceKey()))
            list.windows.remove (i);
    }
}

//==============================================================================
PluginEditorWindow::PluginEditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editorToShow, const juce::String& pluginName,
                                        const juce::String& key, std::function<void()> closeCallback,
                                        std::shared_ptr<PluginEditWatch> watch)
    : juce::DocumentWindow (key.isEmpty() ? pluginName : pluginName + " - " + key, juce::Colour (windowBackground),
                            juce::DocumentWindow::allButtons, true)
    , onClose (std::move (closeCallback))
    , editor (std::move (editorToShow))
    , editWatch (std::move (watch))
{
    if (editor != nullptr)
    {
        auto* processor = editor->getAudioProcessor();
        processorKey = processor;
        pluginInstanceKey = dynamic_cast<juce::AudioPluginInstance*> (processor);
        startTimerHz (editPollHz);

        // Native title bar first: switching afterwards would grow the editor
        // into the space the frame's own title bar took.
        setUsingNativeTitleBar (true);
        setContentNonOwned (editor.get(), true);
        const int width = editor->getWidth();
        const int height = editor->getHeight();

        if (auto* editorConstrainer = realConstrainer (*editor))
        {
            int minW, minH, maxW, maxH;
            limitsFor (*editorConstrainer, width, height, minW, minH, maxW, maxH);
            setResizable (true, true);
            setResizeLimits (minW, minH, maxW, maxH);
        }
        else
        {
            const bool resizable = editor->isResizable();
            setResizable (resizable, false);

            if (resizable)
                setResizeLimits (200, 150, 2000, 1500);
        }
    }

    setUsingNativeTitleBar (true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

PluginEditorWindow::~PluginEditorWindow()
{
    stopTimer();
    clearContentComponent();
    onClose = nullptr;

    // The instance is alive here: the destruction notice closes windows first.
    if (editor != nullptr)
        editor->getAudioProcessor()->editorBeingDeleted (editor.get());

    editor.reset();

    // An edit made just before the window closes is still unsaved work, and
    // so is a value the editor committed as it was taken down (a text field
    // that commits on losing the focus): handed on once the editor is gone,
    // or the next window on the plug-in would discard it. The watch stays on
    // the plug-in: only the window's share of it goes with the window.
    deliverEdits();
}

void PluginEditorWindow::deliverEdits()
{
    if (editWatch != nullptr && editWatch->takeEdit() && onEdited)
        onEdited();
}

void PluginEditorWindow::timerCallback()
{
    deliverEdits();
}

void PluginEditorWindow::closeButtonPressed()
{
    setVisible (false);

    if (onClose)
        juce::MessageManager::callAsync (onClose);
}
