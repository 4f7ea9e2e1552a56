#include "ui/mixer/GestureTransactions.h"

GestureTransactions::GestureTransactions (Okari::CommandDispatcher* commandDispatcher, juce::UndoManager* manager)
    : dispatcher (commandDispatcher)
    , undoManager (manager)
{
}

void GestureTransactions::beginGesture (const void* control)
{
    if (dispatcher != nullptr)
        dispatcher->beginNewTransaction();

    gestureControl = control;
    wheelControl = nullptr;
}

void GestureTransactions::endGesture (const void* control)
{
    if (gestureControl == control)
        gestureControl = nullptr;
}

void GestureTransactions::beforeStep (const void* control)
{
    if (gestureControl == control)
        return;

    gestureControl = nullptr;

    if (wheelControl == control && wheelRunLastAction != nullptr)
    {
        int count = 0;

        if (lastActionOfCurrentTransaction (count) == wheelRunLastAction && count == wheelRunActionCount)
            return;
    }

    if (dispatcher != nullptr)
        dispatcher->beginNewTransaction();

    wheelControl = control;
    wheelRunLastAction = nullptr;
}

void GestureTransactions::afterStep (const void* control)
{
    if (wheelControl == control)
        wheelRunLastAction = lastActionOfCurrentTransaction (wheelRunActionCount);
}

const juce::UndoableAction* GestureTransactions::lastActionOfCurrentTransaction (int& count) const
{
    count = 0;

    if (undoManager == nullptr)
        return nullptr;

    juce::Array<const juce::UndoableAction*> actions;
    undoManager->getActionsInCurrentTransaction (actions);
    count = actions.size();
    return actions.getLast();
}
