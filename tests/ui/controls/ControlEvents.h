#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ControlEvents
{
    inline const juce::ModifierKeys left{ juce::ModifierKeys::leftButtonModifier };
    inline const juce::ModifierKeys right{ juce::ModifierKeys::rightButtonModifier };
    inline const juce::ModifierKeys ctrlLeft{ juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };
    inline const juce::ModifierKeys shiftLeft{ juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

    /** A mouse event at a point of the component, as the component receives it. */
    inline juce::MouseEvent at (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = left,
                                int clicks = 1, juce::Point<float> downPosition = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downPosition, now, clicks, false);
    }

    inline void press (juce::Component& c, float x, float y, juce::ModifierKeys mods = left)
    {
        c.mouseDown (at (c, { x, y }, mods));
    }

    inline void drag (juce::Component& c, float x, float y, juce::ModifierKeys mods = left)
    {
        c.mouseDrag (at (c, { x, y }, mods));
    }

    inline void release (juce::Component& c, float x, float y, juce::ModifierKeys mods = {})
    {
        c.mouseUp (at (c, { x, y }, mods));
    }

    inline void wheel (juce::Component& c, float x, float y, float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        c.mouseWheelMove (at (c, { x, y }, {}), details);
    }

    /** Counts repaint requests of a visible component without a window. */
    struct RepaintCounter : juce::CachedComponentImage
    {
        int count = 0;

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            ++count;
            return false;
        }
        bool invalidate (const juce::Rectangle<int>&) override
        {
            ++count;
            return false;
        }
        void releaseResources() override {}
    };

    /** Installs a counter on the component (made visible) and returns it; the
        component owns it. */
    inline RepaintCounter& countRepaints (juce::Component& c)
    {
        c.setVisible (true);
        auto* counter = new RepaintCounter();
        c.setCachedComponentImage (counter);
        counter->count = 0;
        return *counter;
    }

    /** Records callbacks by name, in order. */
    struct CallLog
    {
        std::vector<std::string> calls;

        void add (const std::string& call) { calls.push_back (call); }
        void clear() { calls.clear(); }
    };
} // namespace ControlEvents

namespace ControlEvents
{
    using OkariTest::pixelIs;
    using OkariTest::snapshot;

    /** Runs every message posted so far (messages run in the order posted). */
    inline void flushMessages()
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done]
                                         { *done = true; });

        while (! *done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
} // namespace ControlEvents
