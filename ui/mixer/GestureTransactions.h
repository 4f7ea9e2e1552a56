#pragma once

#include "commands/CommandDispatcher.h"

#include <juce_data_structures/juce_data_structures.h>

/** Opens the undo transactions of a strip's value controls so that every
    gesture is one undo step. A press, drag or typed entry opens its
    transaction when it starts and its value steps join it. A wheel step has
    no start: a run of wheel steps on one control opens a transaction at its
    first step and joins it while that transaction is still the last one, so
    anything else the user does in between (another edit, an undo) ends the
    run. Message thread only. */
class GestureTransactions
{
public:
    GestureTransactions (Okari::CommandDispatcher* dispatcher, juce::UndoManager* undoManager);

    /** A gesture of the control starts: opens its transaction. */
    void beginGesture (const void* control);

    /** The gesture of the control has ended; later steps of it are wheel steps. */
    void endGesture (const void* control);

    /** Call before executing a value command of the control. */
    void beforeStep (const void* control);

    /** Call after executing it, so the next wheel step can tell whether its
        run's transaction is still the last one. */
    void afterStep (const void* control);

private:
    const juce::UndoableAction* lastActionOfCurrentTransaction (int& count) const;

    Okari::CommandDispatcher* dispatcher;
    juce::UndoManager* undoManager;
    const void* gestureControl = nullptr;
    const void* wheelControl = nullptr;
    const juce::UndoableAction* wheelRunLastAction = nullptr;
    int wheelRunActionCount = 0;

    JUCE_DECLARE_NON_COPYABLE (GestureTransactions)
};
