/*
 * Checks that an inline editor reports one outcome, commit or cancel, however many ending events
 * it receives, and that its owner may drop it from within those callbacks. The send function plays
 * one user event and then runs the message queue, because the text editor reports some events
 * later. The first tests listen with a plain log; the later ones use DisposingOwner, which gives
 * the editor up as soon as it hears an outcome. Disposal hides and finishes the editor at once but
 * deletes it on a later message, so raw pointers to it hold only until the queue is run.
 */
#include "ControlEvents.h"

#include "ui/controls/InlineTextEditor.h"

#include <gtest/gtest.h>

namespace InlineTextEditorTests
{
    using namespace ControlEvents;
    using Okari::InlineTextEditor;

    enum class Event
    {
        returnKey,
        escapeKey,
        focusLost,
        tab,
        shiftTab
    };

    // Plays one event into the editor and waits for its effects. If the owner disposes of the
    // editor in a callback, the reference is dangling once this returns.
    void send (InlineTextEditor& ed, Event event)
    {
        switch (event)
        {
            case Event::returnKey: ed.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); break;
            case Event::escapeKey: ed.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case Event::focusLost: ed.editor.focusLost (juce::Component::focusChangedByMouseClick); break;
            case Event::tab:
            case Event::shiftTab:
            {
                // The listener the editor was given, reached as the key dispatch reaches it.
                const auto mods = event == Event::shiftTab ? juce::ModifierKeys::shiftModifier : 0;
                // A second listener on the same editor gives the same result as the installed one,
                // since the outcome is kept in the editor itself. Returning true marks Tab as
                // used, so it does not also move the focus.
                InlineTextEditor::TabKeyListener listener (ed);
                EXPECT_TRUE (listener.keyPressed (juce::KeyPress (juce::KeyPress::tabKey, mods, 0), &ed.editor));
                break;
            }
        }

        // The editor reports Return, Escape and focus loss on a later message.
        flushMessages();
    }

    TEST (InlineTextEditor, OutcomeTable)
    {
        const struct
        {
            // Text is trimmed, and blank text cancels whatever the ending event was. The first
            // ending event decides and later ones add no outcome, but Tab still reports its
            // direction after the outcome, even when Escape came first.
            const char* text;
            std::vector<Event> events;
            std::vector<std::string> outcomes;
        } cases[] = {
            { "   ", { Event::returnKey }, { "cancel" } },
            { "  Drums  ", { Event::returnKey }, { "commit Drums" } },
            { "Drums", { Event::returnKey, Event::escapeKey, Event::focusLost }, { "commit Drums" } },
            { "Drums", { Event::escapeKey, Event::focusLost, Event::returnKey }, { "cancel" } },
            { "Drums", { Event::focusLost, Event::returnKey }, { "commit Drums" } },
            { " ", { Event::focusLost }, { "cancel" } },
            { "Bass", { Event::shiftTab }, { "commit Bass", "tab back" } },
            { "", { Event::tab }, { "cancel", "tab forward" } },
            { "Keys", { Event::escapeKey, Event::tab }, { "cancel", "tab forward" } },
            { "Keys", { Event::tab, Event::focusLost }, { "commit Keys", "tab forward" } },
        };

        for (const auto& c : cases)
        {
            CallLog log;
            InlineTextEditor ed ("Old name");
            ed.setSize (120, 24);
            logOutcomes (ed, log);
            // The false suppresses the change notification, so the log holds outcomes alone.
            ed.editor.setText (c.text, false);

            for (auto event : c.events)
                send (ed, event);

            EXPECT_EQ (log.calls, c.outcomes) << "'" << c.text << "'";
            EXPECT_TRUE (ed.isFinished());
        }
    }

    TEST (InlineTextEditor, StartsWithTheInitialTextSelectedAndFillsItself)
    {
        InlineTextEditor ed ("Mixer 1");
        ed.setSize (100, 22);
        EXPECT_EQ (ed.editor.getText(), "Mixer 1");
        // All seven characters are selected, so the first key typed replaces the old name.
        EXPECT_EQ (ed.editor.getHighlightedRegion(), juce::Range<int> (0, 7));
        EXPECT_EQ (ed.editor.getBounds(), juce::Rectangle<int> (0, 0, 100, 22));
        EXPECT_FALSE (ed.isFinished());

        CallLog log;
        logOutcomes (ed, log);
        // Return without any edit still commits the unchanged text; it is not treated as a cancel.
        send (ed, Event::returnKey);
        EXPECT_EQ (log.calls, (std::vector<std::string>{ "commit Mixer 1" }));
    }

    /** An owner that drops its editor from whichever callback arrives, as the
        list and table views do. */
    struct DisposingOwner : juce::Component
    {
        // Sole owner of the editor; adding it as a child component does not transfer ownership.
        std::unique_ptr<InlineTextEditor> editor;
        // Becomes null when the editor is deleted, so a test can check for deletion without
        // touching freed memory.
        juce::Component::SafePointer<InlineTextEditor> watch;
        CallLog log;

        explicit DisposingOwner (const juce::String& text)
        {
            setSize (200, 40);
            editor = std::make_unique<InlineTextEditor> (text);
            editor->setBounds (10, 10, 120, 24);
            addAndMakeVisible (*editor);
            watch = editor.get();

            editor->onCommit = [this] (const juce::String& t)
            {
                log.add ("commit " + t.toStdString());
                // Moving the pointer out leaves the owner's member null at once. The editor must
                // outlive this call, because the running callback is stored inside it.
                InlineTextEditor::dispose (std::move (editor));
            };
            editor->onCancel = [this]
            {
                log.add ("cancel");
                InlineTextEditor::dispose (std::move (editor));
            };
            editor->onTab = [this] (bool forward)
            {
                log.add (forward ? "tab forward" : "tab back");
                // Tab reports its outcome first, so by now the move in onCommit or onCancel has
                // emptied the pointer. The editor still exists, waiting for its deletion message,
                // which is why this callback can run at all.
                EXPECT_EQ (editor, nullptr) << "the commit came first and dropped the editor";
            };
        }
    };

    TEST (InlineTextEditor, OwnerMayDisposeItFromEveryCallback)
    {
        const struct
        {
            const char* text;
            Event event;
            std::vector<std::string> outcomes;
        } cases[] = {
            { "Vocals", Event::returnKey, { "commit Vocals" } },
            { "  ", Event::returnKey, { "cancel" } },
            { "Vocals", Event::escapeKey, { "cancel" } },
            { "Vocals", Event::focusLost, { "commit Vocals" } },
            { "Vocals", Event::tab, { "commit Vocals", "tab forward" } },
            { "", Event::shiftTab, { "cancel", "tab back" } },
        };

        for (const auto& c : cases)
        {
            DisposingOwner owner ("Old");
            owner.editor->editor.setText (c.text, false);
            // Needed because the owner's pointer is emptied during send. It must not be used after
            // that call, so the checks below go through watch.
            auto* raw = owner.editor.get();

            send (*raw, c.event);
            flushMessages();

            EXPECT_EQ (owner.log.calls, c.outcomes) << c.text;
            EXPECT_EQ (owner.watch, nullptr) << "deleted on a later message";
            // Deleting a component also removes it from its parent, so the owner keeps no stale
            // child.
            EXPECT_EQ (owner.getNumChildComponents(), 0);
        }
    }

    TEST (InlineTextEditor, DisposedEditorIsHiddenAtOnceAndReportsNothingMore)
    {
        DisposingOwner owner ("Old");
        owner.editor->editor.setText ("New", false);
        auto* raw = owner.editor.get();

        // Dropped by the owner without an outcome (a rebuild, say).
        InlineTextEditor::dispose (std::move (owner.editor));
        // Still valid to read here, since the queue has not run since the disposal.
        EXPECT_FALSE (raw->isVisible());
        EXPECT_TRUE (raw->isFinished());
        // These three calls cover each way an outcome could still arise: lost focus, a direct
        // commit and a direct cancel.
        raw->editor.focusLost (juce::Component::focusChangedByMouseClick);
        raw->commit();
        raw->cancel();
        EXPECT_TRUE (owner.log.calls.empty());

        flushMessages();
        EXPECT_EQ (owner.watch, nullptr);
        // Checked again after the queue has run, because the focus loss would report on a later
        // message and could slip past the first check.
        EXPECT_TRUE (owner.log.calls.empty());
    }
} // namespace InlineTextEditorTests
