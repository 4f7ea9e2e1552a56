#pragma once

#include "model/SessionConfig.h"
#include "model/SessionTree.h"

#include <atomic>
#include <cstdint>

class AudioEngine;

namespace Okari
{
    /** Brings the live tree, routing included, and the engine's runtime state
        in line with the session after a structural change, and counts the
        syncs. Message thread only. */
    class SessionSyncManager
    {
    public:
        SessionSyncManager (SessionTree* sessionTree, SessionConfig* session, AudioEngine* engine);
        ~SessionSyncManager();

        /** The session file commands hand over the engine's new session here,
            since the old object is destroyed when it is replaced. */
        void setSession (SessionConfig* newSession);

        void syncNow();

        std::uint64_t getGeneration() const noexcept { return generation.load(); }

    private:
        SessionTree* sessionTree = nullptr;
        SessionConfig* session = nullptr;
        AudioEngine* engine = nullptr;
        std::atomic<std::uint64_t> generation{ 0 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionSyncManager)
    };
} // namespace Okari
