#pragma once

#include "model/SessionConfig.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/**
    Loads sessions from and saves them to session files: the file is the
    binary value-tree stream of the file tree, nothing else. A load is
    accepted only when the stream is well formed and ends exactly where the
    tree does, the tree reads as a session and the validator finds no error.
    A save never touches the previous file until the new one is completely
    written. Every failure leaves its text in lastError and in the log.

    Message thread only.
*/
class SessionManager
{
public:
    SessionManager() = default;
    virtual ~SessionManager() = default;

    std::optional<Okari::SessionConfig> loadSession (const juce::File& file);
    bool saveSession (const Okari::SessionConfig& session, const juce::File& file);

    /** Stores the text as lastError and logs it at level Error. */
    void setError (const std::string& message);

    /** True for the name of a temporary file that a save of the session
        file (or of one of its auto-saves) leaves while it writes. */
    static bool isStaleTemporaryName (const juce::String& name, const juce::File& session);

    /** Removes such files beside the session: a save that was killed
        leaves its temporary file behind. */
    static void removeStaleTemporaryFiles (const juce::File& session);

    /** The failure of the last load or save; empty after a success. */
    std::string lastError;

protected:
    /** Puts the completely written temporary file in place of the target in
        one step, so that the target is either the old or the new file. */
    virtual bool replaceTarget (const juce::File& temporary, const juce::File& target);

private:
    std::optional<Okari::SessionConfig> load (const juce::File& file);
    bool save (const Okari::SessionConfig& session, const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionManager)
};
