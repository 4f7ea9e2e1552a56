#pragma once

// The kinds of structural edit made on a running console that leave one
// route alone. No gtest here: benchmark programs include it.

#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DuplicateChannelsToMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "model/RoutingConnection.h"
#include "model/SessionTree.h"
#include "support/RouteFixtures.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OkariTest
{
    /** Mixers of stereo channels. The first mixer's Ch 1 takes input 1 on its
        left side and its bus feeds outputs 1 and 2; its other channels take
        nothing, so adding or removing one leaves output 1 as it was. Every
        channel of the other mixers takes one of inputs 2..8 on both sides,
        and their buses feed outputs 3 and 4. */
    inline Okari::SessionConfig makeLiveEditSession (int mixers, int channelsPerMixer)
    {
        Okari::SessionConfig session;

        for (int m = 0; m < mixers; ++m)
        {
            auto const mixerId = "mixer" + std::to_string (m);
            auto mixer = std::make_shared<Okari::MixerConfig> (mixerId, mixerId);

            for (int c = 0; c < channelsPerMixer; ++c)
            {
                auto const id = mixerId + "_ch" + std::to_string (c);
                mixer->addChannel (std::make_shared<Okari::ChannelConfig> (id, id, 1, 0));

                if (m == 0 && c == 0)
                    addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, id, 0);
                else if (m > 0)
                    for (int side = 0; side < 2; ++side)
                        addRoute (session, Okari::HardwareInput, "hw_in_" + std::to_string (1 + (m + c) % 7), 0,
                                  Okari::MixerChannel, id, side);
            }

            for (int side = 0; side < 2; ++side)
                addRoute (session, Okari::MixerMainBus, mixerId, side, Okari::HardwareOutput, Okari::makeHwOutId ((m == 0 ? 0 : 2) + side), 0);

            session.mixers.push_back (std::move (mixer));
        }

        return session;
    }

    /** Where the edits act: the channel kinds on a silent channel of a mixer
        (new channels join that mixer), the mixer kinds on a mixer whose bus
        feeds none of the outputs watched; that mixer is made before the
        edits when the session has none to spare. */
    struct LiveEditTargets
    {
        std::size_t channelMixer = 0;
        std::size_t channel = 2;
        std::size_t mixer = 1;
        bool mixerMadeBefore = true;
    };

    /** One kind of structural edit. */
    struct LiveEdit
    {
        using Make = std::function<std::unique_ptr<Okari::UICommand> (SessionTree&, Okari::SessionConfig&, juce::UndoManager&)>;

        const char* name;
        Make make;
        /** Made before the edits so the edit has something to act on. */
        Make before;
    };

    /** New, delete and duplicate channel; new, duplicate and delete mixer. */
    inline std::vector<LiveEdit> liveEdits (const LiveEditTargets& at = {})
    {
        LiveEdit::Make newMixer = [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
        { return std::make_unique<Okari::CreateMixerCommand> (t, s, u, "Mix 2"); };

        auto const mixerBefore = at.mixerMadeBefore ? newMixer : LiveEdit::Make{};

        return {
            { "new channel",
              [at] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              { return std::make_unique<Okari::CreateChannelCommand> (t, s, u, at.channelMixer, "New", 0, 0); },
              {} },
            { "delete channel",
              [at] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              { return Okari::makeDeleteChannelCommand (t, s, u, at.channelMixer, at.channel); },
              {} },
            { "duplicate channel",
              [at] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              {
                  return std::make_unique<Okari::DuplicateChannelsToMixerCommand> (t, s, u, at.channelMixer, at.channelMixer,
                                                                                   std::vector<size_t>{ at.channel });
              },
              {} },
            { "new mixer", newMixer, {} },
            { "duplicate mixer",
              [at] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              { return Okari::makeDuplicateMixerCommand (t, s, u, at.mixer); },
              mixerBefore },
            { "delete mixer",
              [at] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              { return std::make_unique<Okari::DeleteMixerCommand> (t, s, u, at.mixer); },
              mixerBefore },
        };
    }
} // namespace OkariTest
