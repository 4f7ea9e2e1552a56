#pragma once

#include "model/SessionConfig.h"

#include <string>
#include <unordered_set>
#include <vector>

/** The findings of one validation: any error makes the session unusable,
    warnings are only reported. */
struct ValidationResult
{
    bool valid = true;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

    /** The errors joined by line feeds, none at the end. */
    std::string errorsText() const;
    std::string warningsText() const;

    void addError (std::string text);
    void addWarning (std::string text);
};

/**
    Checks a session read from a file before it is accepted: ids, value
    ranges, routes and their cycles, hardware and DAW channel references and
    the global settings. Changes nothing in the session; logs its start and
    its verdict.
*/
class SessionValidator
{
public:
    static ValidationResult validate (const Okari::SessionConfig& session);

    /** Gains and send levels outside this range (inclusive) are errors. */
    static constexpr float minGainDb = -100.0f;
    static constexpr float maxGainDb = 10.0f;

private:
    explicit SessionValidator (const Okari::SessionConfig& sessionToCheck)
        : session (sessionToCheck)
    {
    }

    bool validateIds (const std::string& id);
    void validateMixers (const Okari::MixerConfig& mixer);
    void validateChannels (const Okari::ChannelConfig& channel, const Okari::MixerConfig& mixer);
    void validateRouting();
    void validateHardwareReferences();
    void validateIPCReferences();
    void validateGlobalSettings();

    const Okari::SessionConfig& session;
    ValidationResult result;
    std::unordered_set<std::string> seenIds;
};
