/*
 * Checks the colour dialog in two ways: the bounds its content gives the selector and the two
 * buttons, and a full run from launch() to a closed window. The run drives real clicks and pumps
 * messages until the window is gone, then looks at what the callback collected. Both dialogs
 * append to one vector, so the cancelled one is judged by the count that the accepted one left
 * behind.
 */
#include "support/GuiTestSupport.h"
#include "ui/mixer/ColourPickerContent.h"

#include <gtest/gtest.h>

namespace ColourPickerContentTests
{
    TEST (ColourPicker, LayoutPutsOkRightmost)
    {
        Okari::ColourPickerContent content ({});
        // The bounds below follow from this size: a row of 40 px under the selector, with 8 px
        // margins. OK starts at 300 - 8 - 80 = 212, Cancel at 212 - 8 - 80 = 124, and both are 40
        // - 16 = 24 high.
        EXPECT_EQ (content.getWidth(), 300);
        EXPECT_EQ (content.getHeight(), 440);
        EXPECT_EQ (content.okButton.getBounds(), juce::Rectangle<int> (212, 408, 80, 24));
        EXPECT_EQ (content.cancelButton.getBounds(), juce::Rectangle<int> (124, 408, 80, 24));
        EXPECT_EQ (content.selector.getBounds(), juce::Rectangle<int> (0, 0, 300, 400));
        EXPECT_EQ (content.okButton.getButtonText(), "OK");

        // Too narrow for both: OK keeps its margin, Cancel gets what is left.
        content.setSize (120, 30);
        // At width 120 OK starts at 120 - 8 - 80 = 32. Cancel must end 8 px before that, at 24,
        // and start at the left margin of 8, which leaves 16. The height is 30 - 16 = 14.
        EXPECT_EQ (content.okButton.getBounds(), juce::Rectangle<int> (32, 8, 80, 14));
        EXPECT_EQ (content.cancelButton.getBounds(), juce::Rectangle<int> (8, 8, 16, 14));
    }

    TEST (ColourPicker, OkChoosesTheSelectorsColourOnceAndCancelNothing)
    {
        std::vector<juce::Colour> chosen;
        // The window deletes itself on closing, so it is held by a SafePointer, which turns null
        // at that moment.
        juce::Component::SafePointer<juce::DialogWindow> window (Okari::ColourPickerContent::launch (juce::Colour (0xff6495ed), [&] (juce::Colour c)
                                                                                                     { chosen.push_back (c); }));
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Select Channel Colour");
        EXPECT_FALSE (window->isResizable());
        auto* content = dynamic_cast<Okari::ColourPickerContent*> (window->getContentComponent());
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->selector.getCurrentColour(), juce::Colour (0xff6495ed));

        auto image = OkariTest::snapshot (*window);
        OkariTest::saveSnapshot (image, "channel-colour-dialog");
        const auto background = window->getBackgroundColour().getARGB();
        EXPECT_TRUE (OkariTest::pixelIs (image, 4, 436, background)); // the button row's margin
        // The selector's current-colour swatch shows the initial colour.
        bool swatchFound = false;

        // Every second pixel of the 300 x 400 selector area is enough to hit a filled swatch. Both
        // loop conditions stop the search at the first exact match.
        for (int y = 0; y < 400 && ! swatchFound; y += 2)
            for (int x = 0; x < 300 && ! swatchFound; x += 2)
                swatchFound = image.getPixelAt (x, y).getARGB() == 0xff6495ed;

        EXPECT_TRUE (swatchFound);

        // A colour other than the initial one, so that the callback can't pass by returning what
        // launch() was given.
        content->selector.setCurrentColour (juce::Colour (0xff112233));
        OkariTest::click (content->okButton, { 5.0f, 5.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return window == nullptr; }));
        // Stops here on a wrong count, because chosen[0] is read next.
        ASSERT_EQ (chosen.size(), 1u);
        EXPECT_EQ (chosen[0], juce::Colour (0xff112233));

        juce::Component::SafePointer<juce::DialogWindow> cancelled (Okari::ColourPickerContent::launch (juce::Colours::red, [&] (juce::Colour c)
                                                                                                        { chosen.push_back (c); }));
        ASSERT_NE (cancelled, nullptr);
        auto* second = dynamic_cast<Okari::ColourPickerContent*> (cancelled->getContentComponent());
        ASSERT_NE (second, nullptr);
        OkariTest::click (second->cancelButton, { 5.0f, 5.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return cancelled == nullptr; }));
        // Still the one entry from the first dialog: red was not added.
        EXPECT_EQ (chosen.size(), 1u);
    }
} // namespace ColourPickerContentTests
