#pragma once

#include "ui/controls/InputSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

/** The box at the top of a channel strip that shows the channel's input and,
    when pressed, offers the available sources in a menu grouped by kind. */
class InputSelector : public juce::Component,
                      public juce::TooltipClient
{
public:
    using SourcesById = std::map<int, InputSource>;

    InputSelector();

    void setAvailableSources (std::vector<InputSource> sources);
    const std::vector<InputSource>& getAvailableSources() const noexcept { return availableSources; }

    /** Shows a model value (identity is the source id); fires no callback. */
    void setCurrentSource (const InputSource& source);
    const InputSource& getCurrentSource() const noexcept { return currentSource; }

    bool isHovered() const noexcept { return hovered; }

    /** The source menu and, through sourcesById, what each item id stands for. */
    juce::PopupMenu buildSourceMenu (SourcesById& sourcesById) const;

    /** Acts on a menu result: below 1 or unknown ids do nothing. */
    void applyMenuResult (int result, const SourcesById& sourcesById);

    /** The callback given to the shown menu; it does nothing once this
        selector is gone. */
    std::function<void (int)> makeMenuResultHandler (SourcesById sourcesById);

    void showSourceMenu();

    static juce::Colour getBadgeColour (int kind);
    static juce::String getBadgeLetter (int kind);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

    /** The input's name: the strip is too narrow to show it beside the badge and arrow. */
    juce::String getTooltip() override { return currentSource.displayName; }

    std::function<void (const InputSource&)> onSourceSelected;

private:
    InputSource currentSource{ 0, {}, "No Input" };
    std::vector<InputSource> availableSources;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputSelector)
};
