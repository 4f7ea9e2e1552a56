/*
 * Wraps a text editor whose Return, Escape, Tab and focus loss all end in commit or cancel. Both
 * check and set the finished flag before calling out, so whichever comes first decides the outcome
 * and later events are ignored. An owner that wants to drop the editor from one of its callbacks
 * hands it to dispose, which silences and hides it at once and deletes it later.
 */
#include "ui/controls/InlineTextEditor.h"

namespace Okari
{
    InlineTextEditor::TabKeyListener::TabKeyListener (InlineTextEditor& ownerToUse)
        : owner (ownerToUse)
    {
    }

    bool InlineTextEditor::TabKeyListener::keyPressed (const juce::KeyPress& key, juce::Component*)
    {
        if (key.getKeyCode() != juce::KeyPress::tabKey)
            return false;

        // The commit may lead the owner to drop the editor (and this listener),
        // so everything needed afterwards is copied first.
        auto next = owner.onTab;
        const bool backwards = key.getModifiers().isShiftDown();

        owner.commit();

        // Runs even when commit turned into a cancel because the text was too short; true means
        // forwards (Tab), false backwards (Shift+Tab).
        if (next != nullptr)
            next (! backwards);

        return true;
    }

    InlineTextEditor::InlineTextEditor (const juce::String& initialText)
    {
        editor.setText (initialText, false);
        editor.setFont (juce::Font (14.0f, juce::Font::plain));
        editor.setJustification (juce::Justification::centredLeft);
        editor.selectAll();
        editor.setEscapeAndReturnKeysConsumed (true);

        editor.onReturnKey = [this]
        { commit(); };
        editor.onEscapeKey = [this]
        { cancel(); };
        editor.onFocusLost = [this]
        {
            if (! finished)
                commit();
        };

        tabKeyListener = std::make_unique<TabKeyListener> (*this);
        editor.addKeyListener (tabKeyListener.get());
        addAndMakeVisible (editor);
    }

    InlineTextEditor::~InlineTextEditor()
    {
        // Destruction takes the focus away, which must report nothing.
        editor.onReturnKey = nullptr;
        editor.onEscapeKey = nullptr;
        editor.onFocusLost = nullptr;
        // The editor member outlives this destructor body, so it must let go of the listener
        // before the listener is deleted.
        editor.removeKeyListener (tabKeyListener.get());
        tabKeyListener.reset();
    }

    void InlineTextEditor::dispose (std::unique_ptr<InlineTextEditor> inlineEditor)
    {
        if (inlineEditor == nullptr)
            return;

        // Set before hiding, because hiding can take the focus away and the focus handler would
        // otherwise commit.
        inlineEditor->finished = true;
        inlineEditor->setVisible (false);

        // A std::function needs a copyable lambda, which one holding a unique_ptr is not, so a raw
        // pointer carries the ownership.
        auto* outgoing = inlineEditor.release();
        auto deleteLater = [outgoing]
        { delete outgoing; };

        if (! juce::MessageManager::callAsync (deleteLater))
            delete outgoing; // No message loop left to post to: nothing of it is running.
    }

    void InlineTextEditor::commit()
    {
        if (finished)
            return;

        // Set before the callbacks, since they may move the focus and so come back here.
        finished = true;
        const auto text = editor.getText().trim();

        // With the default minLength of 1, a text of blanks trims to length 0 and is reported as a
        // cancel.
        if (text.length() < minLength)
        {
            if (onCancel != nullptr)
                onCancel();
        }
        else if (onCommit != nullptr)
        {
            onCommit (text);
        }
    }

    void InlineTextEditor::cancel()
    {
        if (finished)
            return;

        finished = true;

        if (onCancel != nullptr)
            onCancel();
    }

    void InlineTextEditor::resized()
    {
        editor.setBounds (getLocalBounds());
    }
} // namespace Okari
