/*
 * Commits a label's open editor on Tab and posts one of two callbacks, chosen by Shift, provided
 * the control outlives the commit.
 */
#include "ui/controls/ValueLabelTabKeyListener.h"

ValueLabelTabKeyListener::ValueLabelTabKeyListener (juce::Component& controlToNotify, juce::Label& labelToCommit,
                                                    const std::function<void()>& tabCallback,
                                                    const std::function<void()>& shiftTabCallback)
    : control (&controlToNotify)
    , label (labelToCommit)
    , onTab (tabCallback)
    , onShiftTab (shiftTabCallback)
{
}

bool ValueLabelTabKeyListener::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() != juce::KeyPress::tabKey)
        return false;

    const bool backwards = key.getModifiers().isShiftDown();
    // A copy on the stack, since this listener may be deleted along with the control while the
    // text is set.
    const auto safeControl = control;
    auto* editor = label.getCurrentTextEditor();

    // Setting the text closes the editor and, when the text differs, runs the
    // control's typed-entry path, whose owner callbacks may delete the control.
    if (editor != nullptr)
        label.setText (editor->getText(), juce::sendNotificationSync);

    if (safeControl == nullptr)
        return true;

    label.hideEditor (true);

    // Copied because onTab and onShiftTab are references, which may no longer be valid when the
    // posted call runs.
    auto next = backwards ? onShiftTab : onTab;

    if (next == nullptr)
        return true;

    auto moveOn = [safeControl, next]
    {
        if (safeControl != nullptr)
            next();
    };

    juce::MessageManager::callAsync (std::move (moveOn));
    return true;
}
