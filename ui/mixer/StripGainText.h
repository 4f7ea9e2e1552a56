#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The gain texts of the strips' value labels. */
class StripGainText
{
public:
    /** "-inf" at or below -60 dB, "0.0" within 0.05 dB of unity (never
        "-0.0"), otherwise one decimal and no sign for positive values. */
    static juce::String format (float db);

    /** The gain a typed text asks for, clamped to -60..+10 dB; nothing for a
        text without a number, which is refused rather than read as unity. */
    static std::optional<float> parse (const juce::String& text);
};
