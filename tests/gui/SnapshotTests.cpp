/*
 * Checks the picture helpers against components with known colours, then the default font and the
 * message pump that GUI tests rely on. A snapshot both returns an image and leaves a PNG named
 * after the running test, so the tests delete the expected file first, take the picture, and then
 * probe the image or look for the file. The probe tests use small images set by hand, where each
 * channel's distance from the expected colour is known.
 */
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // Left half one colour, right half another, so a probe shows which was painted where.
    struct TwoTone : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colour (0xff4488cc));
            g.fillRect (0, 0, getWidth() / 2, getHeight());
            g.setColour (juce::Colour (0xffcc8844));
            // The right half takes the remainder, so an odd width leaves no gap: 41 splits into 20
            // and 21.
            g.fillRect (getWidth() / 2, 0, getWidth() - getWidth() / 2, getHeight());
        }
    };
}

TEST (Snapshot, ProbesReadThePaintedColoursAndThePictureIsKept)
{
    TwoTone view;
    view.setSize (40, 20);

    // Repeats the suite and test name, so renaming the test means changing this string as well.
    auto file = OkariTest::snapshotFolder().getChildFile ("Snapshot.ProbesReadThePaintedColoursAndThePictureIsKept.png");
    // A picture left by an earlier run would satisfy the existence check even if nothing were
    // written now.
    file.deleteFile();

    auto image = OkariTest::snapshot (view);

    EXPECT_EQ (image.getWidth(), 40);
    EXPECT_EQ (image.getHeight(), 20);
    // With a width of 40 the colours meet at x = 20; 5 and 35 lie well inside their halves.
    EXPECT_TRUE (OkariTest::pixelIs (image, 5, 10, 0xff4488cc));
    EXPECT_TRUE (OkariTest::pixelIs (image, 35, 10, 0xffcc8844));

    ASSERT_TRUE (file.existsAsFile());
    auto reloaded = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (reloaded.isValid());
    EXPECT_TRUE (OkariTest::pixelIs (reloaded, 5, 10, 0xff4488cc));
    EXPECT_TRUE (OkariTest::pixelIs (reloaded, 35, 10, 0xffcc8844));
}

TEST (Snapshot, SuffixNamesASecondPictureOfTheSameTest)
{
    TwoTone view;
    view.setSize (10, 10);
    // The suffix follows the test name after a hyphen.
    auto file = OkariTest::snapshotFolder().getChildFile ("Snapshot.SuffixNamesASecondPictureOfTheSameTest-after.png");
    file.deleteFile();

    OkariTest::snapshot (view, "after");

    EXPECT_TRUE (file.existsAsFile());
}

TEST (Snapshot, ChildrenAreInThePicture)
{
    juce::Component parent;
    TwoTone child;
    parent.setSize (30, 30);
    parent.addAndMakeVisible (child);
    // The child covers x 10 to 19 of the parent and changes colour at 15, so the probes at 12 and
    // 18, in the parent's coordinates, hit one half each.
    child.setBounds (10, 10, 10, 10);

    auto image = OkariTest::snapshot (parent);

    EXPECT_TRUE (OkariTest::pixelIs (image, 12, 15, 0xff4488cc));
    EXPECT_TRUE (OkariTest::pixelIs (image, 18, 15, 0xffcc8844));
    EXPECT_TRUE (OkariTest::pixelIs (image, 2, 2, 0x00000000)); // nothing painted there
}

TEST (PixelProbe, AllowsOneStepPerChannelByDefault)
{
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    image.setPixelAt (1, 1, juce::Colour (0xff102030));

    EXPECT_TRUE (OkariTest::pixelIs (image, 1, 1, 0xff102030));
    // All three colour channels are off by one at once and it still passes: the tolerance holds
    // for each channel, not for their sum.
    EXPECT_TRUE (OkariTest::pixelIs (image, 1, 1, 0xff112131));
    EXPECT_TRUE (OkariTest::pixelIs (image, 1, 1, 0xff0f1f2f));

    struct Case { juce::uint32 expected; int tolerance; };
    // The first four differ by two in a single channel, alpha included; the last differs by one
    // where no difference is allowed.
    for (auto c : { Case { 0xff122030, 1 }, Case { 0xff102230, 1 }, Case { 0xff102032, 1 },
                    Case { 0xfd102030, 1 }, Case { 0xff112030, 0 } })
        EXPECT_FALSE (OkariTest::pixelIs (image, 1, 1, c.expected, c.tolerance))
            << juce::String::toHexString ((juce::int64) c.expected);

    // The limit is inclusive: a difference of two passes with a tolerance of two.
    EXPECT_TRUE (OkariTest::pixelIs (image, 1, 1, 0xff122030, 2));
}

TEST (PixelProbe, OutsideTheImageFailsWithAMessage)
{
    juce::Image image (juce::Image::ARGB, 4, 4, true);

    // Valid positions run from 0 to 3, so each point is one step beyond a different edge. The
    // expected colour is transparent, which JUCE also returns for pixels out of range, so a colour
    // comparison alone would pass.
    for (auto point : { juce::Point<int> (-1, 0), { 0, -1 }, { 4, 0 }, { 0, 4 } })
    {
        auto result = OkariTest::pixelIs (image, point.x, point.y, 0);
        EXPECT_FALSE (result);
        EXPECT_NE (std::string (result.message()).find ("outside"), std::string::npos);
    }

    // A default image has no pixels, so even its origin is outside.
    EXPECT_FALSE (OkariTest::pixelIs (juce::Image(), 0, 0, 0));
}

TEST (Fonts, DefaultSansSerifIsPinned)
{
    // Text widths and pixels depend on the typeface, so another default would shift what GUI tests
    // measure.
    auto typeface = juce::Font (14.0f).getTypefacePtr();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "DejaVu Sans");
}

TEST (MessagePump, WaitsForPostedWork)
{
    bool ran = false;
    juce::MessageManager::callAsync ([&ran] { ran = true; });

    // callAsync only posts the work; it runs once the loop is pumped.
    EXPECT_FALSE (ran);
    EXPECT_TRUE (OkariTest::pumpUntil ([&ran] { return ran; }));
}

TEST (MessagePump, GivesUpOnAConditionThatNeverHolds)
{
    // The second argument bounds the wait, so a condition that stays false ends in a result and
    // not a hang.
    EXPECT_FALSE (OkariTest::pumpUntil ([] { return false; }, 50));
}
