#pragma once

#include "ui/common/MessageBoxSeam.h"

#include <deque>
#include <vector>

namespace OkariTest
{
    /** Stands in for every message box while it lives: records what was
        asked and answers later on the message thread, as a real box would.

            ScriptedMessageBoxes boxes;
            boxes.answerNextWith (2);                       // or answer after the box is shown
            view.closeSession();                            // shows "Save Changes?"
            ASSERT_EQ (boxes.shown.size(), 1u);
            EXPECT_EQ (boxes.shown[0].buttons, juce::StringArray ({ "Save", "Don't Save", "Cancel" }));
            OkariTest::pumpUntil ([&] { return view.closed; });
    */
    class ScriptedMessageBoxes : public Okari::MessageBoxSeam
    {
    public:
        struct Box
        {
            juce::String title;
            juce::String message;
            juce::StringArray buttons;
            juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
            juce::Component* associatedComponent = nullptr;
            bool answered = false;
        };

        ScriptedMessageBoxes();
        ~ScriptedMessageBoxes() override;

        /** Every box shown so far, oldest first. */
        std::vector<Box> shown;

        /** Boxes shown from now on are answered with these results, in order
            (a message after they were shown). */
        void answerNextWith (int result);

        /** Answers the oldest unanswered box with result, on a later message. */
        void answer (int result);

        /** Answers the oldest unanswered box by pressing the button with this
            text (numbered as JUCE does); fails the test when there is none. */
        void answerWithButton (const juce::String& buttonText);

        int numberUnanswered() const;

    protected:
        void showBox (const juce::MessageBoxOptions& options, std::function<void (int)> onResult) override;

    private:
        Okari::MessageBoxSeam* previous;
        std::vector<std::function<void (int)>> callbacks;
        std::deque<int> scripted;
    };
}
