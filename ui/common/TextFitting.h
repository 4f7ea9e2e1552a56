#pragma once

#include <juce_graphics/juce_graphics.h>

/** Width of the text laid out as one line in the font, whitespace included. */
float measureTextWidth (const juce::Font& font, const juce::String& text);

/** Shortens a text to at most budget characters: leading zeros of numbers
    go first, then vowels that do not start a word, then separators, then
    other letters; each word keeps its first character (upper-case words and
    the significant digit of a number keep more). Texts within the budget
    come back unchanged. */
juce::String abbreviateToBudget (const juce::String& text, int budget);

/** The text itself when it fits the width, else the longest abbreviation
    that fits, else the 1-character abbreviation. Never empty for a
    non-empty text. Results are cached, since names are painted often. */
juce::String fitTextToWidth (const juce::String& text, float width, const juce::Font& font);
