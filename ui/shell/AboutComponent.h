#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The About box's content: mark, name, version, description, rights, word
    mark, trademark notices and the two legal-text buttons. */
class AboutComponent : public juce::Component
{
public:
    static constexpr int buildNumber = 142;

    AboutComponent();
    ~AboutComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static juce::String getVersionText();

    juce::Label& getNameLabel() noexcept { return name; }
    juce::Label& getVersionLabel() noexcept { return version; }
    juce::Label& getDescriptionLabel() noexcept { return description; }
    juce::Label& getRightsLabel() noexcept { return rights; }
    juce::Label& getTrademarkLabel() noexcept { return trademarks; }
    juce::TextButton& getLicenceButton() noexcept { return licenceButton; }
    juce::TextButton& getNoticesButton() noexcept { return noticesButton; }
    juce::Rectangle<int> getMarkArea() const noexcept { return markArea; }
    juce::Rectangle<int> getWordMarkArea() const noexcept { return wordMarkArea; }
    bool hasImages() const noexcept { return mark != nullptr && wordMark != nullptr; }

private:
    juce::Label name, version, description, rights, trademarks;
    std::unique_ptr<juce::Drawable> mark;
    juce::Rectangle<int> markArea;
    std::unique_ptr<juce::Drawable> wordMark;
    juce::Colour wordMarkColour{ juce::Colours::white }; // the colour its text has now
    juce::Rectangle<int> wordMarkArea;
    juce::TextButton licenceButton{ "Licence Agreement" }, noticesButton{ "Third-Party Notices" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};

/** Opens a new About box (every call opens another). */
void showAboutWindow();

/** Opens a resizable window with the text, scrolling both ways. */
void showLegalText (const juce::String& title, const juce::String& text);
