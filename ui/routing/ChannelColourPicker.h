#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

/** The content of the custom channel colour dialog: a colour selector above
    "OK" and "Cancel" ("Cancel" rightmost). "OK" reports the colour, then
    either button closes the dialog holding the picker. */
class ChannelColourPicker : public juce::Component
{
public:
    explicit ChannelColourPicker (std::function<void (juce::Colour)> onChosen);
    ~ChannelColourPicker() override;

    void resized() override;

    juce::ColourSelector selector;
    juce::TextButton okButton{ "OK" };
    juce::TextButton cancelButton{ "Cancel" };
    std::function<void (juce::Colour)> onColourChosen;

private:
    void closeDialog (int result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelColourPicker)
};
