#pragma once

#include <juce_core/juce_core.h>

namespace Okari
{
    /** The per-user application-data folder ($XDG_CONFIG_HOME, else
        ~/.config); an empty file when neither can be determined. Every
        per-user file of the console lives in its subfolder "Okari". */
    juce::File getUserApplicationDataFolder();
}
