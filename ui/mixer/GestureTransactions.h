#pragma once

#include "commands/CommandDispatcher.h"

#include <juce_data_structures/juce_data_structures.h>

/** Opens the undo transactions of a strip's value controls so that every
    gesture is one undo step. A press, drag or typed entry opens its
    transaction when it starts; a wheel step has no start, so a run of wheel
    steps on one control opens one at its first step. Later steps of the
    same control join it only while it is still the undo manager's last
    transaction and ends with the control's own last step, so anything done
    in between (another edit, a menu action, an undo) starts a new step.
    Message thread only. */
class GestureTransactions
{
public:
    GestureTransactions (Okari::CommandDispatcher* dispatcher, juce::UndoManager* undoManager);

    /** A gesture of the control starts: opens its transaction. */
    void beginGesture (const void* control);

    /** The gesture of the control has ended; its next step starts a new one. */
    void endGesture (const void* control);

    /** Call before executing a value command of the control. */
    void beforeStep (const void* control);

    /** Call after executing it. */
    void afterStep (const void* control);

private:
    bool isRunStillCurrent() const;
    void startRun (const void* control);

    Okari::CommandDispatcher* dispatcher;
    juce::UndoManager* undoManager;
    const void* runControl = nullptr;
    const juce::UndoableAction* runLastAction = nullptr;
    int runActionCount = 0;

    JUCE_DECLARE_NON_COPYABLE (GestureTransactions)
};
