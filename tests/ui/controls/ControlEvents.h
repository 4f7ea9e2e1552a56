#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/GuiTestSupport.h"
#include "ui/controls/InlineTextEditor.h"

#include <gtest/gtest.h>

#include <functional>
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

    /** The gesture log of the control tests: callbacks by name, in order,
        and the values they reported. A control's callbacks are pointed at it
        with the makers below, e.g. fader.onDragStart = log.logs ("start"). */
    struct CallLog
    {
        std::vector<std::string> calls;
        std::vector<float> values;

        void add (const std::string& call) { calls.push_back (call); }
        void clear() { calls.clear(); }

        /** Logs the name. */
        std::function<void()> logs (std::string name)
        {
            return [this, name]
            { add (name); };
        }

        /** "name value", the value to that many decimals. */
        static std::string entry (const std::string& name, float value, int decimals)
        {
            return name + " " + juce::String (value, decimals).toStdString();
        }

        /** Keeps the value and logs its entry. */
        std::function<void (float)> logsValue (std::string name, int decimals)
        {
            return [this, name, decimals] (float value)
            {
                values.push_back (value);
                add (entry (name, value, decimals));
            };
        }

        /** Logs "name id", for callbacks that say which of several controls moved. */
        std::function<void (const juce::String&)> logsFor (std::string name)
        {
            return [this, name] (const juce::String& id)
            { add (name + " " + id.toStdString()); };
        }

        /** Keeps the value and logs "name id value" to that many decimals. */
        std::function<void (const juce::String&, float)> logsValueFor (std::string name, int decimals)
        {
            return [this, name, decimals] (const juce::String& id, float value)
            {
                values.push_back (value);
                add (entry (name + " " + id.toStdString(), value, decimals));
            };
        }
    };

    /** Logs how an inline editor ends: "commit <text>", "cancel", "tab forward" or "tab back". */
    inline void logOutcomes (Okari::InlineTextEditor& editor, CallLog& log)
    {
        editor.onCommit = [&log] (const juce::String& text)
        { log.add ("commit " + text.toStdString()); };
        editor.onCancel = log.logs ("cancel");
        editor.onTab = [&log] (bool forward)
        { log.add (forward ? "tab forward" : "tab back"); };
    }

    /** Types a text into a value label's editor and commits it, as Return does. */
    inline void typeInto (juce::Label& label, const juce::String& text)
    {
        label.showEditor();
        ASSERT_NE (label.getCurrentTextEditor(), nullptr);
        label.getCurrentTextEditor()->setText (text, false);
        label.hideEditor (false);
    }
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
