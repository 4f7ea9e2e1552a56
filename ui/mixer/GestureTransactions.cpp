/*
 * Decides when a control's value command opens a new undo transaction. beforeStep() and
 * afterStep() bracket each command: the first compares the undo manager with the remembered run,
 * the second records what the run now ends with.
 */
#include "ui/mixer/GestureTransactions.h"

GestureTransactions::GestureTransactions (Okari::CommandDispatcher* commandDispatcher, juce::UndoManager* manager)
    : dispatcher (commandDispatcher)
    , undoManager (manager)
{
}

void GestureTransactions::startRun (const void* control)
{
    if (dispatcher != nullptr)
        dispatcher->beginNewTransaction();

    runControl = control;
    runLastAction = nullptr;
    runActionCount = 0;
}

void GestureTransactions::beginGesture (const void* control)
{
    startRun (control);
}

void GestureTransactions::endGesture (const void* control)
{
    if (runControl == control)
        runControl = nullptr;
}

void GestureTransactions::beforeStep (const void* control)
{
    // Another control's step always ends the current run, even if nothing else was edited.
    if (runControl != control || ! isRunStillCurrent())
        startRun (control);
}

void GestureTransactions::afterStep (const void* control)
{
    if (runControl != control || undoManager == nullptr)
        return;

    juce::Array<const juce::UndoableAction*> actions;
    undoManager->getActionsInCurrentTransaction (actions);
    runLastAction = actions.getLast();
    runActionCount = actions.size();
}

bool GestureTransactions::isRunStillCurrent() const
{
    if (undoManager == nullptr)
        return false;

    // The action list is empty while a begun transaction waits for its first action.
    juce::Array<const juce::UndoableAction*> actions;
    undoManager->getActionsInCurrentTransaction (actions);
    // A fresh run holds null and 0, which equals an empty action list, so its first step joins the
    // transaction just begun. The pointer is only compared, not dereferenced.
    return actions.size() == runActionCount && actions.getLast() == runLastAction;
}
