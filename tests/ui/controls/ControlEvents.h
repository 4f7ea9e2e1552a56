#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ControlEvents
{
    inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    inline const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
    inline const juce::ModifierKeys ctrlLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };
    inline const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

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
}

namespace ControlEvents
{
    /** Runs every message posted so far (messages run in the order posted). */
    inline void flushMessages()
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });

        while (! *done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    /** Paints the component into an image and keeps it under snapshots/ for
        people to look at. */
    inline juce::Image snapshot (juce::Component& c, const juce::String& suffix = {})
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto name = juce::String (info->test_suite_name()) + "." + info->name();

        if (suffix.isNotEmpty())
            name << "-" << suffix;

        auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }

    /** Every channel within tolerance. */
    inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::uint32 argb, int tolerance = 1)
    {
        const auto actual = image.getPixelAt (x, y);
        const auto expected = juce::Colour (argb);
        const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

        if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
            && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                             << actual.toDisplayString (true) << ", expected "
                                             << expected.toDisplayString (true);
    }
}

namespace ControlEvents
{
    /** Keeps an image under snapshots/ by a name of its own. */
    inline void saveSnapshotAs (const juce::Image& image, const juce::String& name)
    {
        auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
