/*
 * Edits gain, pan, mute and solo on four channels and on the main bus, while a second thread keeps
 * summing the same values. The threads share the mixer and channel records and two atomics, one to
 * stop the reader and one to count its passes. The reader is joined before the final values are
 * compared.
 */
#include "commands/SetChannelGainCommand.h"
#include "commands/SetChannelMuteCommand.h"
#include "commands/SetChannelPanCommand.h"
#include "commands/SetChannelSoloCommand.h"
#include "commands/SetMainBusGainCommand.h"
#include "commands/SetMainBusMuteCommand.h"
#include "tests/commands/CommandTestSupport.h"

#include <thread>

using namespace CommandTestSupport;

namespace
{
    using AudioThread = CommandFixture;

    // The audio thread reads the live values without a lock while the message
    // thread runs value commands, undoes and redoes them; ThreadSanitizer
    // checks that every value it reads is one the rebuild stored atomically.
    TEST_F (AudioThread, ReadsLiveValuesWhileValueCommandsRun)
    {
        auto const mixer = session.mixers[0];
        // The reader walks this list of shared pointers instead of the session's own container,
        // and the list keeps each channel record alive until the test ends.
        std::vector<std::shared_ptr<Okari::ChannelConfig>> channels (mixer->channels.begin(), mixer->channels.end());
        std::atomic<bool> running{ true };
        std::atomic<long> blocks{ 0 };

        std::thread audio ([&]
                           {
                               while (running.load())
                               {
                                   float sum = mixer->mainBusGainDb.load() + (mixer->mainBusMute.load() ? 1.0f : 0.0f);

                                   for (auto const& channel : channels)
                                       sum += channel->gainDb.load() + channel->pan.load() + (channel->mute.load() ? 1.0f : 0.0f)
                                              + (channel->solo.load() ? 1.0f : 0.0f);

                                   // The comparison gives the sum a use; the values written below
                                   // stay far under the limit, so a pass counts.
                                   if (sum < 1.0e9f)
                                       blocks.fetch_add (1);
                               } });

        for (int i = 0; i < 200; ++i)
        {
            auto const c = static_cast<size_t> (i % 4);
            ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, c, -0.25f * static_cast<float> (i)));
            ASSERT_TRUE (run<Okari::SetChannelPanCommand> (0, c, (i % 3) - 1.0f));
            ASSERT_TRUE (run<Okari::SetChannelMuteCommand> (0, c, i % 2 == 0));
            ASSERT_TRUE (run<Okari::SetChannelSoloCommand> (0, c, i % 5 == 0));
            ASSERT_TRUE (run<Okari::SetMainBusGainCommand> (0, -0.1f * static_cast<float> (i)));
            ASSERT_TRUE (run<Okari::SetMainBusMuteCommand> (0, i % 7 == 0));

            // The last pass, i = 199, also comes here, so the values compared at the end have been
            // through an undo and a redo.
            if (i % 10 == 9)
            {
                ASSERT_TRUE (undoManager.undo());
                ASSERT_TRUE (undoManager.redo());
            }
        }

        // Let the reader see at least one block after the last edit.
        auto const seen = blocks.load();

        while (blocks.load() == seen)
            std::this_thread::yield();

        running = false;
        audio.join();

        // Pass 199 edits channel 199 % 4 = 3, which leaves its gain at -49.75 and the main bus at
        // -19.9.
        EXPECT_FLOAT_EQ (channels[3]->gainDb.load(), -0.25f * 199.0f);
        EXPECT_FLOAT_EQ (mixer->mainBusGainDb.load(), -0.1f * 199.0f);
        EXPECT_EQ (engineRebuilds, 0);
    }
} // namespace
