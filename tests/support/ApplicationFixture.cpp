/*
 * Creates the console application through JUCE's creation hook and drives its start and shutdown,
 * with the fixture installed as quit seam throughout.
 */
#include "support/ApplicationFixture.h"

#include "app/Okari_ConsoleApplication.h"

namespace OkariTest
{
    namespace
    {
        juce::JUCEApplicationBase* createConsoleApplication()
        {
            return new Okari_ConsoleApplication();
        }
    }

    void ApplicationFixture::installCreationHook()
    {
        juce::JUCEApplicationBase::createInstance = &createConsoleApplication;
    }

    ApplicationFixture::ApplicationFixture()
        : previousQuit (install (this))
    {
        jassert (juce::JUCEApplicationBase::createInstance != nullptr);
        app.reset (juce::JUCEApplicationBase::createInstance());
    }

    ApplicationFixture::~ApplicationFixture()
    {
        shutdown();
        app.reset();
        // Restored last, so a quit requested during shutdown or destruction still reaches this
        // fixture.
        install (previousQuit);
    }

    void ApplicationFixture::initialise (const juce::String& commandLine)
    {
        running = true;
        app->initialise (commandLine);
    }

    void ApplicationFixture::shutdown()
    {
        // The flag is cleared first, so the destructor's call after an explicit shutdown does
        // nothing.
        if (std::exchange (running, false))
            app->shutdown();
    }
}
