/*
 * Checks how value steps are grouped into undo steps when they pass through GestureTransactions.
 * Each step is a command executed between beforeStep and afterStep; a drag is further enclosed by
 * beginGesture and endGesture, while wheel steps come without them. Edits from elsewhere open a
 * transaction on the dispatcher or the undo manager directly, and must split a run of steps. The
 * tests count the undo steps and then undo, to see which values belonged together.
 */
#include "commands/RenameChannelCommand.h"
#include "commands/SetChannelGainCommand.h"
#include "commands/SetChannelMuteCommand.h"
#include "commands/SetChannelPanCommand.h"
#include "tests/ui/mixer/MixerTestSupport.h"
#include "ui/mixer/GestureTransactions.h"

namespace GestureTransactionsTests
{
    using namespace MixerTest;

    /** Value steps of two controls (a fader and a pan knob of channel 0)
        through the gesture helper, and other edits that open their own step. */
    struct Gestures : MixerFixture
    {
        // The history is cleared after start(), so that the step counts cover nothing but the
        // test's own edits.
        void SetUp() override
        {
            start();
            undoManager.clearUndoHistory();
            gestures = std::make_unique<GestureTransactions> (dispatcher.get(), &undoManager);
        }

        // The value is absolute, not an increment: steps of -1, -2 and -3 dB end at -3 dB. The
        // address of the fader member stands for the control; its int value is not used.
        void faderStep (float db)
        {
            gestures->beforeStep (&fader);
            dispatcher->execute (std::make_unique<Okari::SetChannelGainCommand> (tree, *session, undoManager, 0, 0, db));
            gestures->afterStep (&fader);
        }

        void panStep (float pan)
        {
            gestures->beforeStep (&pan);
            dispatcher->execute (std::make_unique<Okari::SetChannelPanCommand> (tree, *session, undoManager, 0, 0, pan));
            gestures->afterStep (&pan);
        }

        // Takes a factory instead of a finished command, so that the command is built after the
        // new transaction has been opened.
        void otherGesture (const std::function<std::unique_ptr<Okari::UICommand>()>& make)
        {
            dispatcher->beginNewTransaction();
            dispatcher->execute (make());
        }

        // These readers look at channel 0 of mixer 0 in the tree, the state that undo takes back.
        float gain() const { return (float)tree.getChannelTree (0, 0)[IDs::gainDb]; }
        float panValue() const { return (float)tree.getChannelTree (0, 0)[IDs::pan]; }
        juce::String name() const { return tree.getChannelTree (0, 0)[IDs::name].toString(); }

        int fader = 0;
        int pan = 0;
        std::unique_ptr<GestureTransactions> gestures;
    };

    TEST_F (Gestures, TenWheelStepsAfterARenameAreOneStepAndUndoLeavesTheRename)
    {
        otherGesture ([this]
                      { return std::make_unique<Okari::RenameChannelCommand> (tree, *session, undoManager, 0, 0, "Lead"); });

        // Ten steps from -1 to -10 dB without a begin or end, as a wheel sends them.
        for (int i = 1; i <= 10; ++i)
            faderStep (-1.0f * (float)i);

        // One step for the rename and one for the whole wheel run. Had the run joined the rename,
        // there would be 1 and the undo below would also lose the name.
        EXPECT_EQ (undoSteps(), 2);
        EXPECT_FLOAT_EQ (gain(), -10.0f);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_FLOAT_EQ (gain(), 0.0f);
        EXPECT_EQ (name(), "Lead");
    }

    TEST_F (Gestures, ADragIsOneStepAndAWheelStepAfterItStartsAnother)
    {
        gestures->beginGesture (&fader);

        // Twenty steps down to -0.5 * 20 = -10 dB, all inside the one gesture.
        for (int i = 1; i <= 20; ++i)
            faderStep (-0.5f * (float)i);

        gestures->endGesture (&fader);
        EXPECT_EQ (undoSteps(), 1);

        // Same control as the drag, but after its end: the two steps join each other and not the
        // drag, which makes 2.
        faderStep (-3.0f);
        faderStep (-2.0f);
        EXPECT_EQ (undoSteps(), 2);

        // A Ctrl+click reset is a gesture of its own too.
        gestures->beginGesture (&fader);
        faderStep (0.0f);
        gestures->endGesture (&fader);
        EXPECT_EQ (undoSteps(), 3);

        // Undone in reverse: the reset to 0 gives way to the wheel run's last value, -2, and the
        // wheel run to the drag's last value, -10.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_FLOAT_EQ (gain(), -2.0f);
        ASSERT_TRUE (undoManager.undo());
        EXPECT_FLOAT_EQ (gain(), -10.0f);
    }

    TEST_F (Gestures, AnythingElseInBetweenEndsAWheelRun)
    {
        struct Case
        {
            const char* what;
            std::function<void (Gestures&)> between;
            int stepsAfter;
        };

        // Each case runs between two fader steps. An edit that records a step of its own gives 3,
        // something that merely ends the run gives 2, and with nothing in between the two fader
        // steps stay 1.
        const Case cases[] = {
            { "nothing", [] (Gestures&) {}, 1 },
            { "a click on mute",
              [] (Gestures& f)
              {
                  f.otherGesture ([&f]
                                  { return std::make_unique<Okari::SetChannelMuteCommand> (f.tree, *f.session, f.undoManager, 0, 1, true); });
              },
              3 },
            { "a wheel step on another control", [] (Gestures& f)
              { f.panStep (0.25f); },
              3 },
            { "a transaction opened but left empty", [] (Gestures& f)
              { f.dispatcher->beginNewTransaction(); },
              2 },
            { "a named menu transaction", [] (Gestures& f)
              { f.undoManager.beginNewTransaction ("Menu"); },
              2 },
            { "an undo and a redo",
              [] (Gestures& f)
              {
                  // The history holds the same single step afterwards, yet the next fader step
                  // must not be merged into it.
                  f.undoManager.undo();
                  f.undoManager.redo();
              },
              2 },
        };

        for (auto& c : cases)
        {
            // History and helper are renewed for each case, so no run carries over. The gain is
            // not reset: it is still -2 dB from the case before, which makes the first step to -1
            // a real change again.
            undoManager.clearUndoHistory();
            gestures = std::make_unique<GestureTransactions> (dispatcher.get(), &undoManager);

            faderStep (-1.0f);
            c.between (*this);
            faderStep (-2.0f);

            EXPECT_EQ (undoSteps(), c.stepsAfter) << c.what;
        }
    }

    TEST_F (Gestures, AGestureWithoutAnEndNeverJoinsALaterEdit)
    {
        // A typed pan entry opens its gesture but never ends it.
        gestures->beginGesture (&pan);
        panStep (0.5f);
        otherGesture ([this]
                      { return std::make_unique<Okari::SetChannelMuteCommand> (tree, *session, undoManager, 0, 0, true); });
        panStep (0.25f);
        panStep (0.0f);

        // The three steps are the pan to 0.5, the mute, and the last two pans together. The undo
        // therefore goes from 0.0 past 0.25 back to 0.5 and leaves the mute on.
        EXPECT_EQ (undoSteps(), 3);
        ASSERT_TRUE (undoManager.undo());
        EXPECT_FLOAT_EQ (panValue(), 0.5f);
        EXPECT_TRUE ((bool)tree.getChannelTree (0, 0)[IDs::mute]);
    }

    TEST_F (Gestures, AFailedFirstStepLeavesNoStaleRun)
    {
        // Written out instead of calling faderStep, because the command has to fail: it names
        // channel 99, so nothing is recorded between beforeStep and afterStep.
        gestures->beforeStep (&fader);
        dispatcher->execute (std::make_unique<Okari::SetChannelGainCommand> (tree, *session, undoManager, 0, 99, -4.0f));
        gestures->afterStep (&fader);
        EXPECT_EQ (undoSteps(), 0);

        otherGesture ([this]
                      { return std::make_unique<Okari::RenameChannelCommand> (tree, *session, undoManager, 0, 0, "Lead"); });
        faderStep (-4.0f);

        // The rename and the fader step stay apart. If the failed step had left its run open, this
        // one would have continued it inside the rename's transaction and the count would be 1.
        EXPECT_EQ (undoSteps(), 2);
    }
} // namespace GestureTransactionsTests
