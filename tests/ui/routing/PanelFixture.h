/*
 * Gives panel tests a working engine, a tree built from its session and a bridge joining them,
 * without the application's main window. SetUp starts the engine first, because the session, the
 * tree and the bridge all depend on it, and TearDown takes things down in the opposite order.
 * Derived fixtures put their views in between by overriding destroyViews. The remaining helpers
 * open the simulated device and find or close dialogs.
 */
#pragma once

#include "support/GuiTestSupport.h"
#include "support/RunningDeviceFixture.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "ui/routing/ChannelColourPicker.h"

#include <memory>
#include <vector>

namespace OkariTest
{
    /** The engine (device closed until a test opens the simulated
        interface), the live tree and the UI bridge, with the bridge's
        callbacks counted. */
    class PanelFixture : public RunningEngineFixture
    {
    protected:
        void SetUp() override
        {
            RunningEngineFixture::SetUp();
            ASSERT_TRUE (engine->initialize (Okari::createDefaultSession()));
            session = engine->getSession();
            ASSERT_NE (session, nullptr);
            // Set before the tree is built, so the tree starts out with this hardware
            // configuration.
            session->hwConfig.configure ("Test Interface", 48000, 256, 8, 6);
            tree.buildTreeFromSession (*session);
            bridge = std::make_unique<Okari::UIBridge> (*engine, nullptr, &tree, nullptr, nullptr, &undoManager);
            bridge->onModifiedChanged = [this] (bool modified)
            { modifiedCalls.push_back (modified); };
            bridge->onChannelNamesChanged = [this]
            { ++nameChanges; };
        }

        void TearDown() override
        {
            // Dialogs and menus go first, while the views and the bridge they may call back into
            // still exist.
            closeDialogs();
            destroyViews();
            bridge.reset();
            RunningEngineFixture::TearDown();
        }

        /** Deletes the test's views before the bridge they point to. */
        virtual void destroyViews() {}

        /** Opens the simulated interface as the shell does. */
        void openDevice (const std::string& extraSettings = {})
        {
            writeSettings (std::string (realTimeSettings) + extraSettings);
            ASSERT_TRUE (openDeviceOn (*engine));
        }

        /** The open channel colour dialog with this title, or nullptr. */
        static juce::DialogWindow* findDialog (const juce::String& title)
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    if (dialog->getName() == title)
                        return dialog;

            return nullptr;
        }

        static ChannelColourPicker* pickerOf (juce::DialogWindow* dialog)
        {
            return dialog != nullptr ? dynamic_cast<ChannelColourPicker*> (dialog->getContentComponent()) : nullptr;
        }

        static void closeDialogs()
        {
            // Counts down because closing a window can shorten the list being walked.
            for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
                if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    dialog->exitModalState (0);

            juce::PopupMenu::dismissAllActiveMenus();
            // Leaving a modal state finishes through the message loop, so pending callbacks are
            // run here.
            OkariTest::pumpMessages (20);
        }

        /** The n-th child of that type, in tree order. */
        static juce::ValueTree nthOfType (const juce::ValueTree& parent, const juce::Identifier& type, int n)
        {
            for (const auto& child : parent)
                if (child.hasType (type) && n-- == 0)
                    return child;

            return {};
        }

        juce::UndoManager undoManager;
        // Points into the engine, which owns the session, so it must not be deleted or used after
        // the engine is gone.
        Okari::SessionConfig* session = nullptr;
        // Keeps a pointer to undoManager, which is declared first so that it is built before the
        // tree and destroyed after it.
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::UIBridge> bridge;
        std::vector<bool> modifiedCalls;
        int nameChanges = 0;
    };
} // namespace OkariTest
