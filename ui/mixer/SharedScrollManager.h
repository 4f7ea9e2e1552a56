#pragma once

#include <vector>

/** The one vertical scroll position shared by the scrolling sections of a
    mixer tab, so their rows of inserts and send knobs stay aligned. */
class SharedScrollManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void scrollPositionChanged (int newPosition) = 0;
    };

    /** Appends a new listener and tells it the current position at once. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Stores a new position and tells every listener but the one that caused it. */
    void setPosition (int newPosition, Listener* cause);

    int getPosition() const noexcept { return position; }
    int getNumListeners() const noexcept { return (int)listeners.size(); }

private:
    std::vector<Listener*> listeners;
    int position = 0;
};
