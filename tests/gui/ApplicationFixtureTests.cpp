/*
 * Checks that an application fixture provides the JUCE application singleton while it lives, and
 * that a quit request is counted without stopping the message loop. Both tests run with the
 * working directory and the HOME and XDG_CONFIG_HOME variables pointing into a temporary folder.
 */
#include "support/ApplicationFixture.h"
#include "support/GuiTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include "app/Okari_ConsoleApplication.h"

#include <gtest/gtest.h>

namespace
{
    // The application writes its log into the working folder, and its
    // preferences, settings and lock into the per-user folders.
    struct InTempFolder : ::testing::Test
    {
        // Declared first because the two environment overrides below build their values from its
        // path; members are destroyed in reverse, so the folder outlives them.
        OkariTest::TempFolder folder;
        juce::File previous = juce::File::getCurrentWorkingDirectory();

        OkariTest::ScopedEnvironment home { "HOME", folder.get().c_str() };
        OkariTest::ScopedEnvironment config { "XDG_CONFIG_HOME", (folder / "config").c_str() };

        void SetUp() override { juce::File (folder.get().string()).setAsCurrentWorkingDirectory(); }
        void TearDown() override { previous.setAsCurrentWorkingDirectory(); }
    };

TEST_F (InTempFolder, ApplicationIsFoundAsInTheProgram)
{
    EXPECT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);
    {
        OkariTest::ApplicationFixture fixture;

        EXPECT_EQ (juce::JUCEApplicationBase::getInstance(), &fixture.application());
        EXPECT_TRUE (juce::JUCEApplicationBase::isStandaloneApp());
        EXPECT_EQ (fixture.applicationAs<Okari_ConsoleApplication>().getApplicationName(), "Okari Console");
        EXPECT_EQ (juce::JUCEApplication::getInstance()->getApplicationName(), "Okari Console");
    }
    // The inner scope has destroyed the fixture by now, so the singleton must be null again.
    EXPECT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);
}

TEST_F (InTempFolder, QuitIsRecordedAndTheMessageLoopGoesOn)
{
    OkariTest::ApplicationFixture fixture;
    fixture.initialise();
    // Taken after initialise(), so a quit requested during start-up can't disturb the count below.
    auto quitsAfterStart = fixture.quitRequests();

    fixture.application().systemRequestedQuit();
    EXPECT_EQ (fixture.quitRequests(), quitsAfterStart + 1);

    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    // callAsync only posts the lambda; the flag turns true once pumpUntil dispatches messages.
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    EXPECT_TRUE (OkariTest::pumpUntil ([&delivered] { return delivered; }));

    fixture.shutdown();
    EXPECT_TRUE (juce::File (folder.get().string()).getChildFile ("Okari_Console_Log.txt").existsAsFile());
}

} // namespace
