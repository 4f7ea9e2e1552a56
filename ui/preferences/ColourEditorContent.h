#pragma once

#include "ui/preferences/ColoursTab.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The content of the "Add Colour" / "Edit Colour" window: a name and an
    opaque colour. The result callback runs before the window closes. */
class PreferencesDialog::ColoursTab::ColourEditorContent : public juce::Component
{
public:
    using Result = std::function<void (const juce::String&, juce::Colour)>;

    /** Flags of the selector: current colour at the top, sliders, the colour
        space, no alpha. */
    static constexpr int selectorFlags = juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                                         | juce::ColourSelector::showColourspace;

    ColourEditorContent (const juce::String& name, juce::Colour colour, Result onResult);
    ~ColourEditorContent() override;

    void resized() override;
    void validate();

    juce::Label nameLabel;
    juce::TextEditor nameEditor;
    juce::ColourSelector colourSelector{ selectorFlags, 4 };
    juce::TextButton okButton{ "OK" }, cancelButton{ "Cancel" };
    Result onResult;

private:
    void close (int result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourEditorContent)
};
