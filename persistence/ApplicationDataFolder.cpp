/*
 * Looks up the per-user configuration folder in the environment afresh on each call; it only forms
 * a path and neither creates the folder nor checks that it exists.
 */
#include "persistence/ApplicationDataFolder.h"

#include <cstdlib>

namespace Okari
{
    juce::File getUserApplicationDataFolder()
    {
        // Relative values are ignored, as the base-directory convention asks.
        if (auto const* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
            return juce::File (juce::String::fromUTF8 (config));

        if (auto const* home = std::getenv ("HOME"); home != nullptr && *home == '/')
            return juce::File (juce::String::fromUTF8 (home)).getChildFile (".config");

        return {};
    }
}
