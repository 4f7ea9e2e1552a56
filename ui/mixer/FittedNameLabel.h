#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A strip's name label: paints an abbreviation that fits its width instead
    of squeezing or cutting the name, and keeps the full name as its tooltip. */
class FittedNameLabel : public juce::Label
{
public:
    using juce::Label::Label;

    void paint (juce::Graphics& g) override;

protected:
    void textWasChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FittedNameLabel)
};
