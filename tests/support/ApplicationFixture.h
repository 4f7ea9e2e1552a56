#pragma once

#include "ui/common/QuitSeam.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace OkariTest
{
    /** The console's application object inside a test, made the way the
        program makes it (JUCE's creation hook, which the GUI test main sets),
        so juce::JUCEApplicationBase::getInstance finds it. Its quit requests
        are counted instead of stopping the test process's message loop.

            ApplicationFixture fixture;
            fixture.initialise();
            auto& app = fixture.applicationAs<Okari_ConsoleApplication>();
            ...
            EXPECT_EQ (fixture.quitRequests(), 1);
    */
    class ApplicationFixture : private Okari::QuitSeam
    {
    public:
        ApplicationFixture();
        ~ApplicationFixture() override;

        /** Sets JUCE's creation hook to make the console's application object. */
        static void installCreationHook();

        juce::JUCEApplicationBase& application() { return *app; }

        template <typename ApplicationClass>
        ApplicationClass& applicationAs() { return dynamic_cast<ApplicationClass&> (*app); }

        /** Starts the application as JUCE would after creating it. */
        void initialise (const juce::String& commandLine = {});

        /** Shuts it down (also done on destruction when started). */
        void shutdown();

        int quitRequests() const { return quits; }

    private:
        void quitRequested() override { ++quits; }

        Okari::QuitSeam* previousQuit = nullptr;
        std::unique_ptr<juce::JUCEApplicationBase> app;
        bool running = false;
        int quits = 0;
    };
}
