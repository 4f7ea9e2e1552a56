/*
 * Turns gains in dB into label text, and passes typed text to the fader's own parser to read back.
 */
#include "ui/mixer/StripGainText.h"

#include "ui/controls/Fader.h"

juce::String StripGainText::format (float db)
{
    if (db <= Fader::minDb)
        return "-inf";

    if (std::abs (db) < 0.05f)
        return "0.0";

    return juce::String (db, 1);
}

std::optional<float> StripGainText::parse (const juce::String& text)
{
    return Fader::parseGainText (text);
}
