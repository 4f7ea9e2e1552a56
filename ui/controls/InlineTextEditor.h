#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Okari
{
    /** A single-line editor laid over a name to rename it in place. Its
        events come down to one outcome, reported once: commit, cancel, or
        Tab (commit, then move on). */
    class InlineTextEditor : public juce::Component
    {
    public:
        class TabKeyListener : public juce::KeyListener
        {
        public:
            explicit TabKeyListener (InlineTextEditor& owner);
            bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

        private:
            InlineTextEditor& owner;
        };

        explicit InlineTextEditor (const juce::String& initialText);
        ~InlineTextEditor() override;

        /** Hides the editor at once and deletes it on a later turn of the
            message loop, so an owner may drop it from inside any of its
            callbacks. Nothing is reported after this. */
        static void dispose (std::unique_ptr<InlineTextEditor> inlineEditor);

        void commit();
        void cancel();
        bool isFinished() const noexcept { return finished; }

        void resized() override;

        std::function<void (const juce::String&)> onCommit;
        std::function<void()> onCancel;
        std::function<void (bool)> onTab;

        juce::TextEditor editor;

        /** The shortest trimmed text that commits. */
        int minLength = 1;

    private:
        bool finished = false;
        std::unique_ptr<TabKeyListener> tabKeyListener;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InlineTextEditor)
    };
} // namespace Okari
