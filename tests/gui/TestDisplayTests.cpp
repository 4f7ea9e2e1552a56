#include <gtest/gtest.h>

// JUCE's X11 declarations, which this file alone needs (CMakeLists.txt keeps
// it out of the unity batches and defines JUCE_GUI_BASICS_INCLUDE_XHEADERS);
// after GoogleTest, whose names Xlib's macros would replace.
#include <juce_gui_basics/juce_gui_basics.h>

// The test display answers JUCE's desktop questions (theme, scale) from the X
// server, read by JUCE's own parser: with them there, its window system starts
// no helper program, in the test program or in any program a test starts.
TEST (TestDisplay, JuceReadsALightThemeAndScaleOneFromTheServer)
{
    auto const* settings = juce::XWindowSystem::getInstance()->getXSettings();
    ASSERT_NE (settings, nullptr) << "the display has no settings owner";

    EXPECT_EQ (settings->getSetting ("Net/ThemeName").stringValue, "Adwaita");
    EXPECT_EQ (settings->getSetting ("Gdk/WindowScalingFactor").integerValue, 1);
    EXPECT_FALSE (juce::Desktop::getInstance().isDarkModeActive());
    EXPECT_DOUBLE_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale, 1.0);
}
