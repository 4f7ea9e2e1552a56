#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace Okari
{
    /** The content of the "Select Channel Colour" dialog: a colour selector
        with "OK" and "Cancel". */
    class ColourPickerContent : public juce::Component
    {
    public:
        explicit ColourPickerContent (std::function<void (juce::Colour)> onColourChosen);

        /** Opens the dialog, not blocking, in a window that owns the content. */
        static juce::DialogWindow* launch (juce::Colour initial, std::function<void (juce::Colour)> onColourChosen);

        void resized() override;

        std::function<void (juce::Colour)> onColourChosen;

        juce::ColourSelector selector;
        juce::TextButton okButton{ "OK" }, cancelButton{ "Cancel" };

    private:
        void close (int result);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourPickerContent)
    };
} // namespace Okari
