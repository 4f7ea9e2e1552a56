#pragma once

// The kinds of structural edit made on a running console that leave one
// route alone. No gtest here: benchmark programs include it.

#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DuplicateChannelsToMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "model/SessionTree.h"

#include <functional>
#include <memory>
#include <vector>

namespace OkariTest
{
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
