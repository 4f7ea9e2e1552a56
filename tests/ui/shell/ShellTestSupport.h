#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>

namespace OkariTest
{
    // Real windows need JUCE's X error handlers, which it installs only in a
    // program that can make an application object.
    inline const bool windowsAllowed = []
    {
        if (juce::JUCEApplicationBase::createInstance == nullptr)
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase*
            { return nullptr; };

        return true;
    }();

    /** Runs the message loop until condition holds or the time is up. */
    inline bool pumpUntilTrue (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    /** Runs every message queued so far: a later one arrives after them. */
    inline void drainMessages()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached]
                                         { reached = true; });
        pumpUntilTrue ([&reached]
                       { return reached; });
    }
} // namespace OkariTest

#include <gtest/gtest.h>

namespace OkariTest
{
    /** Saves an image as snapshots/<Suite>.<Test>[-suffix].png under the
        working folder (the build folder when run by ctest). */
    inline juce::File saveTestSnapshot (const juce::Image& image, const juce::String& suffix = {})
    {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto name = juce::String (info->test_suite_name()) + "." + info->name();

        if (suffix.isNotEmpty())
            name << "-" << suffix;

        auto const file = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots").getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    /** The component painted into an image (at scale 1), saved as a snapshot. */
    inline juce::Image snapshotOf (juce::Component& component, const juce::String& suffix = {})
    {
        auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        saveTestSnapshot (image, suffix);
        return image;
    }

    inline bool sameColour (juce::Colour a, juce::uint32 argb, int tolerance = 1)
    {
        juce::Colour const b (argb);
        return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** Asserts one pixel's colour, naming it and the colour found. */
    inline ::testing::AssertionResult pixelMatches (const juce::Image& image, int x, int y, juce::uint32 argb, int tolerance = 1)
    {
        auto const found = image.getPixelAt (x, y);

        if (sameColour (found, argb, tolerance))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << found.toDisplayString (true)
                                             << ", expected " << juce::Colour (argb).toDisplayString (true);
    }

    /** Whether any pixel in the area has the colour (for text and glyphs). */
    inline bool anyPixelIs (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb, int tolerance = 1)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (sameColour (image.getPixelAt (x, y), argb, tolerance))
                    return true;

        return false;
    }

    /** A left click delivered through the component's window, as a user's would be. */
    inline void clickThroughPeer (juce::Component& target)
    {
        auto* peer = target.getPeer();

        if (peer == nullptr)
        {
            ADD_FAILURE() << "no window for " << target.getName();
            return;
        }

        auto const position = peer->globalToLocal (target.getScreenBounds().getCentre().toFloat());
        auto const now = juce::Time::getMillisecondCounter();
        auto const source = juce::MouseInputSource::InputSourceType::mouse;
        peer->handleMouseEvent (source, position, {}, juce::MouseInputSource::defaultPressure, 0.0f, now);
        peer->handleMouseEvent (source, position, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, now + 1);
        peer->handleMouseEvent (source, position, {}, juce::MouseInputSource::defaultPressure, 0.0f, now + 2);
    }
} // namespace OkariTest
