#include "commands/DeleteChannelCommand.h"
#include "model/InsertChain.h"
#include "tests/ui/mixer/StripTestSupport.h"
#include "ui/inserts/InsertChainComponent.h"
#include "ui/mixer/ChainBypassWriter.h"

#include <gtest/gtest.h>

namespace ChainBypassWriterTests
{
    using ChainBypass = MixerTest::StripFixture;
    namespace IDs = Okari::IDs;

    TEST_F (ChainBypass, AHeaderBypassReachesTheLiveTreeAndSurvivesDeleteAndUndo)
    {
        auto& shown = strip (1);
        ASSERT_NE (shown.scrollSection, nullptr);
        auto* pre = shown.scrollSection->getPreInserts();
        auto* post = shown.scrollSection->getPostInserts();
        ASSERT_NE (pre, nullptr);
        ASSERT_NE (post, nullptr);
        const int before = undoSteps();

        OkariTest::click (*post, { 20.0f, 3.0f }); // the header
        EXPECT_TRUE ((bool)ChainBypassWriter::findChainNode (channelNode (1), false)[IDs::chainBypassed]);
        EXPECT_FALSE ((bool)ChainBypassWriter::findChainNode (channelNode (1), true)[IDs::chainBypassed]);
        EXPECT_TRUE (bridge->isSessionModified());
        EXPECT_EQ (undoSteps(), before); // a direct toggle, not an undo step

        // The strip goes with its channel; undo rebuilds the chain from the tree.
        strips.clear();
        undoManager.beginNewTransaction ("Delete Channel");
        ASSERT_TRUE (dispatcher->execute (Okari::makeDeleteChannelCommand (tree, *session, undoManager, 0, 1)));
        ASSERT_TRUE (undoManager.undo());
        ASSERT_EQ (channelNode (1)[IDs::name].toString(), "Keys");
        EXPECT_TRUE ((bool)ChainBypassWriter::findChainNode (channelNode (1), false)[IDs::chainBypassed]);

        // What a save writes and a reload reads: the session rebuilt from the tree.
        tree.rebuildSessionFromTree (*session);
        auto keys = session->mixers[0]->channels[1];
        ASSERT_NE (keys->postFaderInserts, nullptr);
        EXPECT_TRUE (keys->postFaderInserts->isBypassed());
        EXPECT_FALSE (keys->preFaderInserts->isBypassed());

        // A rebuilt strip shows it and a second click clears it.
        auto& again = strip (1);
        OkariTest::click (*again.scrollSection->getPostInserts(), { 20.0f, 3.0f });
        EXPECT_FALSE ((bool)ChainBypassWriter::findChainNode (channelNode (1), false)[IDs::chainBypassed]);
    }
} // namespace ChainBypassWriterTests
