#pragma once

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/target/TargetFixture.h"

namespace OkariTest
{
    /** The console wired as start-up wires it, with its main window on the
        (Xvfb) screen holding keyboard focus and the command shortcuts
        listened for on the window, as start-up adds them. Input goes in
        through the window's peer, as the window system delivers it. */
    class WindowFixture : public TargetFixture
    {
    protected:
        void SetUp() override
        {
            TargetFixture::SetUp();

            if (HasFatalFailure())
                return;

            // The application owns its command target, as after start-up.
            application().commandTarget = std::move (target);
            createWindow();
        }

        void createWindow()
        {
            application().mainWindow = std::make_unique<MainWindow> ("Okari Console", engine, *bridge, commandManager);
            window().addKeyListener (commandManager.getKeyMappings());
            focusWindow();
        }

        /** Opens the simulated interface; the engine overlay, which covers
            the content while no device runs, then steps aside. */
        void startDevice()
        {
            openDevice (2, 4);
            main().getOverlay().updateVisibility();
            ASSERT_FALSE (main().getOverlay().isVisible());
        }

        void focusWindow()
        {
            ASSERT_TRUE (pumpUntil ([this]
                                    {
                                        auto* peer = window().getPeer();
                                        if (peer == nullptr)
                                            return false;
                                        peer->grabFocus();
                                        return peer->isFocused(); },
                                    10000))
                << "the main window never got keyboard focus; is there an X display?";
        }

        Okari::OkariCommandTarget& commands() { return *application().commandTarget; }

        /** The target's description of a command now (the target lives in the application here). */
        juce::ApplicationCommandInfo info (juce::CommandID id)
        {
            juce::ApplicationCommandInfo result (id);
            commands().getCommandInfo (id, result);
            return result;
        }

        MainWindow& window() { return *application().mainWindow; }
        MainComponent& main() { return *window().getMainComponent(); }
        juce::ComponentPeer& peer() { return *window().getPeer(); }

        Okari::SettingsFile& settings() { return *application().getApplicationProperties().getUserSettings(); }

        /** A position local to component, in the window's (and its peer's) coordinates. */
        juce::Point<float> inWindow (juce::Component& component, juce::Point<float> position)
        {
            return window().getLocalPoint (&component, position);
        }

        /** A mouse event at a position of the window, through the peer. */
        void send (juce::Point<float> windowPosition, juce::ModifierKeys mods)
        {
            eventTime = juce::jmax (eventTime + 1, juce::Time::currentTimeMillis());
            juce::ModifierKeys::currentModifiers = mods;
            peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, windowPosition, mods,
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, eventTime);
        }

        /** Press at a position of component, move by dx in steps with the
            button held, release; the positions are fixed before the press,
            as a hand on the mouse would be, however the component moves. */
        void dragThroughPeer (juce::Component& component, juce::Point<float> from, float dx, int steps = 5)
        {
            auto const start = inWindow (component, from);
            auto const left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
            send (start, {});
            send (start, left);

            for (int i = 1; i <= steps; ++i)
                send (start.translated (dx * (float)i / (float)steps, 0.0f), left);

            send (start.translated (dx, 0.0f), {});
            juce::ModifierKeys::currentModifiers = {};
        }

        void clickThroughPeer (juce::Component& component, juce::Point<float> position)
        {
            auto const at = inWindow (component, position);
            send (at, {});
            send (at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
            send (at, {});
            juce::ModifierKeys::currentModifiers = {};
        }

        bool pressKey (const juce::KeyPress& key)
        {
            juce::ModifierKeys::currentModifiers = key.getModifiers();
            auto const used = peer().handleKeyPress (key);
            juce::ModifierKeys::currentModifiers = {};
            return used;
        }

        void TearDown() override
        {
            if (application().mainWindow != nullptr)
                application().mainWindow->removeKeyListener (commandManager.getKeyMappings());

            if (application().commandTarget != nullptr)
                target = std::move (application().commandTarget);

            TargetFixture::TearDown();
        }

    private:
        juce::int64 eventTime = 0;
    };
} // namespace OkariTest
