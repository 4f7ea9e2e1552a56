/*
 * Keeps a list of listeners and one scroll position, and passes each change on to the others so
 * that they scroll together.
 */
#include "ui/mixer/SharedScrollManager.h"

#include <algorithm>

void SharedScrollManager::addListener (Listener* listener)
{
    if (listener == nullptr || std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
        return;

    listeners.push_back (listener);
    listener->scrollPositionChanged (position);
}

void SharedScrollManager::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void SharedScrollManager::setPosition (int newPosition, Listener* cause)
{
    // Stops the echo: a listener that reports the position it was just given causes no second
    // round.
    if (newPosition == position)
        return;

    position = newPosition;

    // A copy: a listener may leave the list while being told.
    const auto toTell = listeners;

    for (auto* listener : toTell)
        if (listener != cause)
            listener->scrollPositionChanged (newPosition);
}
