/*
 * Runs the application object in a private home folder and checks what it reports and keeps: its
 * settings file, the default look and feel and the last session folder. The fixture creates a new
 * application for each of its tests, while the preferences manager is reached through getInstance,
 * so the tests that use it call createDefaults first. The tests written with plain TEST have no
 * application object. The window test pumps the message loop, because repaints are delivered
 * there.
 */
#include "AppTestSupport.h"
#include "persistence/PreferencesManager.h"

using namespace OkariTest;

TEST_F (AppFixture, IdentityAndOverrides)
{
    EXPECT_EQ (app->getApplicationName(), "Okari Console");
    EXPECT_EQ (app->getApplicationVersion(), "1.0.0");
    // The per-user lock taken by initialise stands in for JUCE's machine-wide one.
    EXPECT_TRUE (app->moreThanOneInstanceAllowed());
    EXPECT_FALSE (app->backButtonPressed());
    EXPECT_EQ (Okari_ConsoleApplication::getRunningInstance(), app);
}

TEST_F (AppFixture, SettingsFileLivesInTheApplicationDataFolder)
{
    auto* settings = app->getApplicationProperties().getUserSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getFile(), path ("config/Okari/Okari_Console.settings"));

    settings->setValue ("probe", 1);
    EXPECT_TRUE (settings->saveIfNeeded());
    EXPECT_TRUE (path ("config/Okari/Okari_Console.settings").existsAsFile());
}

TEST_F (AppFixture, DarkThemeAfterLightStaysTheDefault)
{
    Okari_ConsoleApplication::applyTheme (false);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &app->getLightLookAndFeel());

    // Coming from light, this call has to switch the default back; on a fresh start a call that
    // did nothing could pass unnoticed.
    Okari_ConsoleApplication::applyTheme (true);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &app->getDarkLookAndFeel());
    EXPECT_EQ (app->getDarkLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff323232u);
    EXPECT_EQ (app->getDarkLookAndFeel().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff262626u);
}

TEST (ApplicationThemes, LightSchemeIsJucesAndDarkSchemeIsTheConsoles)
{
    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    auto const light = Okari_ConsoleApplication::getLightColourScheme();
    auto const juceLight = juce::LookAndFeel_V4::getLightColourScheme();
    auto const dark = Okari_ConsoleApplication::getDarkColourScheme();
    // Indexed by the value of UIColour, so the entries must keep the order of that enum: i = 0 is
    // windowBackground (0xff323232), i = 7 is highlightedFill (0xffc2682c).
    const juce::uint32 darkColours[] = { 0xff323232, 0xff262626, 0xff323232, 0xff8e989b, 0xffffffff,
                                         0xffa2a2a2, 0xffffffff, 0xffc2682c, 0xffffffff };

    for (int i = 0; i < Scheme::numColours; ++i)
    {
        auto const which = (Scheme::UIColour)i;
        EXPECT_EQ (light.getUIColour (which), juceLight.getUIColour (which)) << i;
        EXPECT_EQ (dark.getUIColour (which).getARGB(), darkColours[i]) << i;
    }
}

// Has to stay a plain TEST: with AppFixture an application would be running, and neither the null
// instance nor the unchanged look and feel could be seen.
TEST (ApplicationStatics, DoNothingWithoutTheApplication)
{
    auto& before = juce::LookAndFeel::getDefaultLookAndFeel();
    Okari_ConsoleApplication::applyTheme (true);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &before);
    EXPECT_EQ (Okari_ConsoleApplication::getRunningInstance(), nullptr);
}

TEST_F (AppFixture, LastSessionDirectoryIsStoredAndSaved)
{
    auto& preferences = PreferencesManager::getInstance();
    preferences.createDefaults();
    auto const sessions = path ("sessions");
    ASSERT_TRUE (sessions.createDirectory());

    // The session file itself is not created. What gets stored is its parent folder, here
    // "sessions".
    Okari_ConsoleApplication::setLastSessionDirectory (sessions.getChildFile ("show.okari"));

    EXPECT_EQ (preferences.getPreferences().getChildWithName ("Session").getProperty ("lastSessionDirectory").toString(),
               sessions.getFullPathName());
    EXPECT_TRUE (PreferencesManager::getPreferencesFile().existsAsFile());
    EXPECT_EQ (Okari_ConsoleApplication::getLastSessionDirectory(), sessions);

    // A folder deleted since gives Documents.
    ASSERT_TRUE (sessions.deleteRecursively());
    EXPECT_EQ (Okari_ConsoleApplication::getLastSessionDirectory(), path ("Documents"));
}

TEST_F (AppFixture, WithoutSessionPreferencesNothingIsStored)
{
    auto& preferences = PreferencesManager::getInstance();
    preferences.createDefaults();
    preferences.save();
    auto const file = PreferencesManager::getPreferencesFile();
    auto const saved = file.loadFileAsString();
    ASSERT_TRUE (saved.contains ("Session"));
    // Removed in memory only, after the save above, so the file still has the branch and any later
    // save would show as a difference.
    preferences.getPreferences().removeChild (preferences.getPreferences().getChildWithName ("Session"), nullptr);

    Okari_ConsoleApplication::setLastSessionDirectory (path ("x/show.okari"));

    EXPECT_EQ (file.loadFileAsString(), saved); // a save would have dropped "Session"
    EXPECT_FALSE (preferences.getPreferences().getChildWithName ("Session").isValid());
    EXPECT_EQ (Okari_ConsoleApplication::getLastSessionDirectory(), path ("Documents"));
    // The manager may be used by later tests, so the branch removed above is put back.
    preferences.createDefaults();
}

namespace
{
    /** A window that notes the background colour it last painted with. */
    struct PaintProbe : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            painted = findColour (juce::ResizableWindow::backgroundColourId).getARGB();
            g.fillAll (juce::Colour (painted));
            ++paints;
        }

        // 0 is transparent black, which equals neither theme's background, so a wait for a theme
        // colour cannot end before a paint has happened.
        juce::uint32 painted = 0;
        int paints = 0;
    };
} // namespace

TEST_F (AppFixture, ApplyThemeRepaintsOpenWindows)
{
    PaintProbe window;
    window.setBounds (50, 50, 200, 100);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    // The window must have painted once before the theme changes; from here on a new value in
    // painted shows a repaint.
    ASSERT_TRUE (pumpUntil ([&]
                            { return window.paints > 0; }));

    Okari_ConsoleApplication::applyTheme (false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return window.painted == 0xffefefefu; }));

    Okari_ConsoleApplication::applyTheme (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return window.painted == 0xff323232u; }));

    // The snapshot renders the component again, and the pixel in the middle of its 200 x 100 area
    // shows the colour as drawn, not just as noted.
    auto const image = window.createComponentSnapshot (window.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (100, 50).getARGB(), 0xff323232u);
    window.removeFromDesktop();
}
