/*
 * Takes the place of the installed message box seam while an object lives, so code that opens a
 * box gets a recorded entry and an answer the test chose. Each request adds an entry to the shown
 * list and its callback at the same index of a second list; an answer goes to the first entry not
 * yet marked answered. Results queued beforehand are used up as boxes arrive. Callbacks are posted
 * to the message loop, so messages must be pumped before their effects show.
 */
#include "support/ScriptedMessageBoxes.h"

#include <gtest/gtest.h>

namespace OkariTest
{
    ScriptedMessageBoxes::ScriptedMessageBoxes()
        : previous (install (this))
    {
    }

    // Nested instances must end in reverse order of creation, as each reinstalls the one it found.
    ScriptedMessageBoxes::~ScriptedMessageBoxes()
    {
        install (previous);
    }

    void ScriptedMessageBoxes::answerNextWith (int result)
    {
        scripted.push_back (result);
    }

    void ScriptedMessageBoxes::showBox (const juce::MessageBoxOptions& options, std::function<void (int)> onResult)
    {
        Box box;
        box.title = options.getTitle();
        box.message = options.getMessage();
        for (int i = 0; i < options.getNumButtons(); ++i)
            box.buttons.add (options.getButtonText (i));
        box.icon = options.getIconType();
        box.associatedComponent = options.getAssociatedComponent();

        shown.push_back (box);
        callbacks.push_back (std::move (onResult));

        if (! scripted.empty())
        {
            auto result = scripted.front();
            scripted.pop_front();
            answer (result);
        }
    }

    void ScriptedMessageBoxes::answer (int result)
    {
        for (size_t i = 0; i < shown.size(); ++i)
        {
            if (shown[i].answered)
                continue;

            // Marked before the callback runs, so numberUnanswered() drops at once. The moved-from
            // callback keeps its slot, which keeps both lists' indexes matched.
            shown[i].answered = true;

            // The callback travels by value: it may run after this double is gone, as a real box's would.
            juce::MessageManager::callAsync ([callback = std::move (callbacks[i]), result]
                                             {
                                                 if (callback)
                                                     callback (result);
                                             });
            return;
        }

        ADD_FAILURE() << "no message box is waiting for an answer";
    }

    void ScriptedMessageBoxes::answerWithButton (const juce::String& buttonText)
    {
        for (auto& box : shown)
        {
            if (box.answered)
                continue;

            // With Save, Don't Save and Cancel, indexes 0, 1 and 2 become results 1, 2 and 0; a
            // lone button gives 0.
            auto index = box.buttons.indexOf (buttonText);

            if (index < 0)
            {
                ADD_FAILURE() << "the box \"" << box.title << "\" has no button \"" << buttonText << "\"";
                return;
            }

            // JUCE's numbering: the last button is 0, the others count from 1.
            answer (index == box.buttons.size() - 1 ? 0 : index + 1);
            return;
        }

        ADD_FAILURE() << "no message box is waiting for an answer";
    }

    int ScriptedMessageBoxes::numberUnanswered() const
    {
        return (int) std::count_if (shown.begin(), shown.end(), [] (auto& b) { return ! b.answered; });
    }
}
