/*
 * Builds the About box and opens both it and the plain legal texts in dialog windows. The
 * constructor fills the labels, decodes the two SVG images and sets the size last, which runs the
 * layout; the layout stores the image areas that painting later draws into. The two buttons fetch
 * their text when clicked and pass it to the same launcher the About box uses. Painting also keeps
 * the word mark legible by recolouring the drawable whenever the theme calls for another colour.
 */
#include "ui/shell/AboutComponent.h"

#include "resources/AboutResources.h"
#include "ui/common/ColourArithmetic.h"

namespace
{
    const char* const trademarkNotice = "ASIO is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries.\n"
                                        "VST is a trademark of Steinberg Media Technologies GmbH.\n"
                                        "Built with the JUCE framework.";

    juce::Colour aboutBackground()
    {
        return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }

    // Takes ownership of content, which the dialog deletes when it goes away, so callers pass a
    // fresh object and keep no pointer. The call returns without waiting for the window to close.
    void launch (const juce::String& title, juce::Component* content, bool resizable)
    {
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = title;
        options.dialogBackgroundColour = aboutBackground();
        options.content.setOwned (content);
        options.componentToCentreAround = nullptr;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = resizable;
        options.useBottomRightCornerResizer = false;
        options.launchAsync();
    }

    /** One legal text in a read-only editor that scrolls both ways. */
    class LegalTextViewer : public juce::Component
    {
    public:
        explicit LegalTextViewer (const juce::String& text)
        {
            // Word wrap is off, so the line breaks of the legal text are kept and long lines
            // scroll sideways.
            editor.setMultiLine (true, false);
            editor.setReadOnly (true);
            editor.setScrollbarsShown (true);
            editor.setCaretVisible (false);
            editor.setPopupMenuEnabled (true);
            // Set before the text goes in, because a TextEditor applies a new font only to text
            // inserted afterwards.
            editor.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.5f, juce::Font::plain));
            editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
            editor.setText (text, false);
            addAndMakeVisible (editor);
            // Setting the size runs resized(), which gives the editor 636 x 516 inside its 12 px
            // margins.
            setSize (660, 540);
        }

        ~LegalTextViewer() override = default;

        void resized() override
        {
            editor.setBounds (12, 12, juce::jmax (getWidth() - 24, 0), juce::jmax (getHeight() - 24, 0));
        }

    private:
        juce::TextEditor editor;
    };

    // With neverSqueeze the minimum horizontal scale is 1, so text that is too wide wraps or is
    // cut short instead of having its letters narrowed.
    void setUpLabel (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Font font,
                     juce::Justification justification, bool neverSqueeze)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (justification);

        if (neverSqueeze)
            label.setMinimumHorizontalScale (1.0f);

        parent.addAndMakeVisible (label);
    }

    /** The sans-serif face's slanted style. Families name it differently
        ("Italic", "Oblique") and a style that is not there falls back to the
        upright face, so the style is looked up in the family itself. */
    juce::Font slantedFont (float height)
    {
        juce::Font upright (height, juce::Font::plain);

        // The default font carries only a placeholder family name, so the real family is read from
        // the typeface it resolves to.
        if (auto const typeface = upright.getTypefacePtr())
        {
            auto const family = typeface->getName();
            auto const styles = juce::Font::findAllTypefaceStyles (family);

            // Exact style names win over the looser search below.
            for (auto const* wanted : { "Italic", "Oblique" })
                if (styles.contains (wanted))
                    return juce::Font (family, wanted, height);

            // Accepts names such as "Light Italic" but passes over "Bold Oblique", which would
            // make the description too heavy.
            for (auto const& style : styles)
                if ((style.containsIgnoreCase ("italic") || style.containsIgnoreCase ("oblique")) && ! style.containsIgnoreCase ("bold"))
                    return juce::Font (family, style, height);
        }

        // Reached when there is no typeface or no slanted style was found; this leaves the choice
        // to JUCE's italic flag.
        return juce::Font (height, juce::Font::italic);
    }

    // Returns null when the data can't be decoded; drawInto() then draws nothing and hasImages()
    // reports false.
    std::unique_ptr<juce::Drawable> drawableFrom (const juce::MemoryBlock& svg)
    {
        return juce::Drawable::createFromImageData (svg.getData(), svg.getSize());
    }

    void drawInto (juce::Graphics& g, juce::Drawable* drawable, juce::Rectangle<int> area)
    {
        if (drawable != nullptr && area.getWidth() > 0 && area.getHeight() > 0)
            drawable->drawWithin (g, area.toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
} // namespace

AboutComponent::AboutComponent()
{
    setUpLabel (*this, name, "Okari Console", juce::Font (24.0f, juce::Font::bold), juce::Justification::centred, false);
    setUpLabel (*this, version, getVersionText(), juce::Font (13.0f, juce::Font::plain), juce::Justification::centred, false);
    setUpLabel (*this, description, "A live mixing console between your audio interface and your DAW.",
                slantedFont (13.0f), juce::Justification::centred, true);
    setUpLabel (*this, rights, "Copyright (C) 2026 the Okari Console authors.\nSee the licence agreement for your rights.",
                juce::Font (12.0f, juce::Font::plain), juce::Justification::centred, true);
    setUpLabel (*this, trademarks, trademarkNotice, juce::Font (11.5f, juce::Font::plain), juce::Justification::centredTop, true);

    // Captures nothing, so the handler doesn't depend on this component's lifetime.
    licenceButton.onClick = []
    { showLegalText ("Licence Agreement", Okari::AboutResources::getLicenceText()); };
    addAndMakeVisible (licenceButton);

    noticesButton.onClick = []
    { showLegalText ("Third-Party Notices", Okari::AboutResources::getNoticesText()); };
    addAndMakeVisible (noticesButton);

    wordMark = drawableFrom (Okari::AboutResources::getWordMarkSvg());
    mark = drawableFrom (Okari::AboutResources::getMarkSvg());

    // Comes last so that resized() runs with every child in place; the dialog takes its size from
    // this too.
    setSize (480, 472);
}

AboutComponent::~AboutComponent() = default;

// Version 1.2.0, for example, would read "v1.2.0 (142)".
juce::String AboutComponent::getVersionText()
{
    return "v" + juce::String (JUCE_APPLICATION_VERSION_STRING) + " (" + juce::String (buildNumber) + ")";
}

void AboutComponent::resized()
{
    // At 480 x 472 this leaves 440 x 432. The fixed rows down to the word mark and its gap use
    // 246, the buttons 32 and the gap above them 12, so the trademarks get the remaining 142. A
    // taller line in the notices has to fit in that remainder.
    juce::Rectangle<int> area (20, 20, juce::jmax (getWidth() - 40, 0), juce::jmax (getHeight() - 40, 0));

    markArea = area.removeFromTop (48);
    area.removeFromTop (14);
    name.setBounds (area.removeFromTop (34));
    version.setBounds (area.removeFromTop (20));
    area.removeFromTop (10);
    description.setBounds (area.removeFromTop (38));
    area.removeFromTop (8);
    rights.setBounds (area.removeFromTop (36));
    area.removeFromTop (6);
    wordMarkArea = area.removeFromTop (22);
    area.removeFromTop (10);

    auto row = area.removeFromBottom (32);
    auto const w = row.getWidth();
    // A 440 px row gives two buttons of 215 with 10 between them. With an odd width the second
    // button takes the spare pixel.
    auto const buttonWidth = juce::jmin (w, (w - 10) / 2);
    licenceButton.setBounds (row.getX(), row.getY(), buttonWidth, row.getHeight());
    noticesButton.setBounds (row.getX() + buttonWidth + 10, row.getY(), juce::jmax (0, w - buttonWidth - 10), row.getHeight());

    area.removeFromBottom (12);
    trademarks.setBounds (area);
}

void AboutComponent::paint (juce::Graphics& g)
{
    auto& laf = getLookAndFeel();
    auto const background = laf.findColour (juce::ResizableWindow::backgroundColourId);
    g.fillAll (background);
    drawInto (g, mark.get(), markArea);

    // The word mark is white text, made for the dark theme.
    if (auto const wanted = Okari::readableTextColour (juce::Colours::white, background, laf.findColour (juce::Label::textColourId));
        wordMark != nullptr && wanted != wordMarkColour)
    {
        // replaceColour() looks for the colour the drawable has now, so wordMarkColour must change
        // along with it. If it stayed white after a switch to dark text, a later return to white
        // would find nothing to do and leave the text dark.
        wordMark->replaceColour (wordMarkColour, wanted);
        wordMarkColour = wanted;
    }

    drawInto (g, wordMark.get(), wordMarkArea);
}

void showAboutWindow()
{
    launch ("About Okari Console", new AboutComponent(), false);
}

// The text is copied into the viewer's editor, and the window is resizable because the lines don't
// wrap.
void showLegalText (const juce::String& title, const juce::String& text)
{
    launch (title, new LegalTextViewer (text), true);
}
