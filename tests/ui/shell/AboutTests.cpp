/*
 * Checks the About box and the legal-text windows it opens, both as bare components and as dialogs
 * on the desktop. The component tests read exact texts and bounds or sample pixels of a snapshot.
 * The window tests launch dialogs, wait until the desktop lists the expected number under a title,
 * inspect their content and close them again. Dialogs are found by title and counted, so a test
 * that left one open would upset a later test that counts the same title.
 */
#include "ShellTestSupport.h"
#include "resources/AboutResources.h"
#include "support/TextContrast.h"
#include "ui/shell/AboutComponent.h"

#include <gtest/gtest.h>

namespace AboutTests
{
    using namespace OkariTest;

    // Walks the desktop's top-level components and keeps the dialogs whose name equals the title;
    // the result is empty when there is none. The pointers do not own the dialogs and are good
    // only until those are closed, so callers look them up afresh after closing or pumping
    // messages.
    std::vector<juce::DialogWindow*> dialogsNamed (const juce::String& title)
    {
        std::vector<juce::DialogWindow*> found;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                if (dialog->getName() == title)
                    found.push_back (dialog);

        return found;
    }

    // Dismisses all dialogs with this title, then waits until a new lookup finds none. The loop
    // runs over a list gathered beforehand, so a dialog leaving the desktop cannot disturb the
    // iteration.
    void closeAll (const juce::String& title)
    {
        for (auto* dialog : dialogsNamed (title))
            dialog->exitModalState (0); // dismissing deletes a launched dialog

        // The wait matters because a dismissed dialog goes away through the message loop; without
        // it the next count could still include it.
        pumpUntil ([&]
                   { return dialogsNamed (title).empty(); });
    }

    // Depth-first search below the parent: a child is tested before its own descendants, and the
    // parent itself is not tested. It reaches parts a component does not expose, such as the
    // viewport inside a text editor, and gives nullptr when nothing matches.
    template <typename Type>
    Type* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* match = dynamic_cast<Type*> (child))
                return match;

            if (auto* deeper = findChild<Type> (*child))
                return deeper;
        }

        return nullptr;
    }

    // Pins the fixed 480 by 472 layout. A margin of 20 on both sides leaves 440 for the content,
    // and the rows follow downwards: the name ends at 82 + 34 = 116, where the version starts.
    TEST (AboutComponent, TextsSizeAndLayout)
    {
        AboutComponent about;
        EXPECT_EQ (about.getWidth(), 480);
        EXPECT_EQ (about.getHeight(), 472);
        EXPECT_EQ (AboutComponent::getVersionText(), "v1.0.0 (142)");
        EXPECT_EQ (about.getNameLabel().getText(), "Okari Console");
        EXPECT_EQ (about.getVersionLabel().getText(), "v1.0.0 (142)");
        EXPECT_TRUE (about.getRightsLabel().getText().contains ("the Okari Console authors"));
        EXPECT_EQ (about.getTrademarkLabel().getText(),
                   "ASIO is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries.\n"
                   "VST is a trademark of Steinberg Media Technologies GmbH.\nBuilt with the JUCE framework.");
        EXPECT_TRUE (about.hasImages());

        EXPECT_EQ (about.getMarkArea(), juce::Rectangle<int> (20, 20, 440, 48));
        EXPECT_EQ (about.getNameLabel().getBounds(), juce::Rectangle<int> (20, 82, 440, 34));
        EXPECT_EQ (about.getVersionLabel().getBounds(), juce::Rectangle<int> (20, 116, 440, 20));
        EXPECT_EQ (about.getDescriptionLabel().getBounds(), juce::Rectangle<int> (20, 146, 440, 38));
        EXPECT_EQ (about.getRightsLabel().getBounds(), juce::Rectangle<int> (20, 192, 440, 36));
        EXPECT_EQ (about.getWordMarkArea(), juce::Rectangle<int> (20, 234, 440, 22));
        // The buttons stand on the bottom margin, at 472 - 20 - 32 = 420. Two widths of 215 and a
        // gap of 10 fill the 440, so the second starts at 20 + 215 + 10 = 245.
        EXPECT_EQ (about.getLicenceButton().getBounds(), juce::Rectangle<int> (20, 472 - 20 - 32, 215, 32));
        EXPECT_EQ (about.getNoticesButton().getBounds(), juce::Rectangle<int> (245, 472 - 20 - 32, 215, 32));
        // The trademark text takes what is left between the word mark and the buttons: from 266 to
        // 12 above 420, which is 142 high.
        EXPECT_EQ (about.getTrademarkLabel().getBounds(), juce::Rectangle<int> (20, 266, 440, 420 - 12 - 266));

        // A scale of 1.0 forbids squeezing the text horizontally to make it fit.
        EXPECT_EQ (about.getDescriptionLabel().getMinimumHorizontalScale(), 1.0f);
        EXPECT_EQ (about.getTrademarkLabel().getJustificationType(), juce::Justification (juce::Justification::centredTop));
    }

    TEST (AboutComponent, DescriptionRendersSlanted)
    {
        // How far right the ink of a tall glyph's top quarter lies from that of its
        // bottom quarter: a slanted face leans, an upright one does not.
        auto lean = [] (const juce::Font& font)
        {
            // The image starts fully transparent, so alpha alone tells ink from background.
            juce::Image image (juce::Image::ARGB, 60, 60, true);
            {
                // The inner scope ends the Graphics, and with it the drawing, before the pixels
                // are read.
                juce::Graphics g (image);
                g.setColour (juce::Colours::black);
                // Both fonts are measured at height 48, so their leans can be compared whatever
                // their own sizes.
                g.setFont (font.withHeight (48.0f));
                g.drawText ("l", image.getBounds(), juce::Justification::centred, false);
            }

            // These start values are crossed on purpose: with no ink they stay at 60 and -1, and
            // the height check below catches that.
            int top = image.getHeight(), bottom = -1;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > 128)
                    {
                        top = std::min (top, y);
                        bottom = std::max (bottom, y);
                    }

            // Mean x of the ink in rows from (included) to to (excluded), weighted by alpha so
            // that soft edges count in part. Rows without ink give 0 instead of a division by
            // zero.
            auto centre = [&] (int from, int to)
            {
                double sum = 0, weight = 0;
                for (int y = from; y < to; ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                    {
                        auto const a = image.getPixelAt (x, y).getAlpha();
                        sum += a * x;
                        weight += a;
                    }
                return weight > 0 ? sum / weight : 0.0;
            };

            // The value -100 lies far outside both expectations, so a blank glyph fails the test
            // instead of passing as upright.
            if (bottom - top < 8)
                return -100.0; // nothing drawn

            // For ink in rows 12 to 47 the quarter is 36 / 4 = 9, so rows 12 to 20 are compared
            // with rows 39 to 47. A positive result means the top lies further right.
            auto const quarter = (bottom - top + 1) / 4;
            return centre (top, top + quarter) - centre (bottom + 1 - quarter, bottom + 1);
        };

        AboutComponent about;
        auto const font = about.getDescriptionLabel().getFont();
        auto const typeface = font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr);
        // The style name alone does not prove what is drawn, so the lean of the rendered glyph is
        // measured as well.
        EXPECT_TRUE (typeface->getStyle().containsIgnoreCase ("italic") || typeface->getStyle().containsIgnoreCase ("oblique"))
            << typeface->getName() << " / " << typeface->getStyle();

        auto const upright = lean (juce::Font (13.0f, juce::Font::plain));
        EXPECT_NEAR (upright, 0.0, 0.75); // the measure itself sees an upright glyph as upright
        EXPECT_GT (lean (font), 2.0);
    }

    // The sizes are lower limits, so content larger than 660 by 540 passes too.
    TEST (AboutComponent, LegalTextViewerStartsAt660By540)
    {
        showLegalText ("Viewer Size", "text");
        ASSERT_TRUE (pumpUntil ([]
                                { return dialogsNamed ("Viewer Size").size() == 1; }));
        auto* content = dialogsNamed ("Viewer Size")[0]->getContentComponent();
        ASSERT_NE (content, nullptr);
        EXPECT_GE (content->getWidth(), 660);
        EXPECT_GE (content->getHeight(), 540);
        closeAll ("Viewer Size");
    }

    TEST (AboutComponent, LegalTextsAreOurs)
    {
        auto const licence = Okari::AboutResources::getLicenceText();
        auto const notices = Okari::AboutResources::getNoticesText();

        EXPECT_TRUE (licence.startsWith ("OKARI CONSOLE LICENCE AGREEMENT"));
        EXPECT_TRUE (notices.contains ("JUCE framework 7.0.5"));
        EXPECT_TRUE (notices.contains ("VST 3 SDK"));
        EXPECT_FALSE (notices.contains ("ASIO SDK"));
    }

    // A second call must not reuse or raise the first dialog, hence the wait for two under one
    // title.
    TEST (AboutWindow, EveryCallOpensAnotherFixedSizeDialog)
    {
        showAboutWindow();
        showAboutWindow();
        ASSERT_TRUE (pumpUntil ([]
                                { return dialogsNamed ("About Okari Console").size() == 2; }));

        for (auto* dialog : dialogsNamed ("About Okari Console"))
        {
            EXPECT_FALSE (dialog->isResizable());
            EXPECT_TRUE (dialog->isUsingNativeTitleBar());
            // Its size is the content's (480 by 472); without a window manager the
            // native frame is not known, so the window's own size is not checked.
            ASSERT_NE (dynamic_cast<AboutComponent*> (dialog->getContentComponent()), nullptr);
        }

        closeAll ("About Okari Console");
    }

    TEST (AboutWindow, LegalTextsOpenInResizableWindowsWithoutWrapping)
    {
        showAboutWindow();
        ASSERT_TRUE (pumpUntil ([]
                                { return dialogsNamed ("About Okari Console").size() == 1; }));
        auto* about = dynamic_cast<AboutComponent*> (dialogsNamed ("About Okari Console")[0]->getContentComponent());
        ASSERT_NE (about, nullptr);

        // The handlers are called directly, without a mouse event. Two calls for the licence must
        // give two windows, as with the About box itself.
        about->getLicenceButton().onClick();
        about->getLicenceButton().onClick();
        about->getNoticesButton().onClick();
        ASSERT_TRUE (pumpUntil ([]
                                { return dialogsNamed ("Licence Agreement").size() == 2 && dialogsNamed ("Third-Party Notices").size() == 1; }));

        auto* licence = dialogsNamed ("Licence Agreement")[0];
        EXPECT_TRUE (licence->isResizable());
        auto* content = licence->getContentComponent();
        auto* editor = findChild<juce::TextEditor> (*content);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getBounds(), content->getLocalBounds().reduced (12));

        // The text shows on the window's own background: the editor's is transparent.
        auto const picture = snapshot (*licence, "licence");
        // Editor bounds are relative to the content, while the picture covers the whole dialog;
        // adding this origin converts between them.
        auto const origin = content->getBoundsInParent().getTopLeft();
        auto const textColour = editor->findColour (juce::TextEditor::textColourId).getARGB();
        // The first point lies in the 12-pixel border outside the editor, the second 2 pixels
        // inside it. Both must show the window's background.
        EXPECT_TRUE (pixelIs (picture, origin.x + 6, origin.y + 100, licence->getBackgroundColour().getARGB()));
        EXPECT_TRUE (pixelIs (picture, origin.x + 14, origin.y + 14, licence->getBackgroundColour().getARGB(), 40));
        EXPECT_TRUE (anyPixelIs (picture, editor->getBounds().withHeight (40) + origin, textColour, 30));

        content->setSize (300, 200); // the viewer follows its window's size
        // The 12-pixel border stays on all sides: 300 - 24 = 276 and 200 - 24 = 176.
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (12, 12, 276, 176));
        EXPECT_TRUE (editor->isMultiLine());
        EXPECT_TRUE (editor->isReadOnly());
        EXPECT_FALSE (editor->isCaretVisible());
        EXPECT_EQ (editor->getText(), Okari::AboutResources::getLicenceText());
        EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId).getARGB(), 0x00000000u);

        // The longest line runs past the editor's width instead of wrapping.
        auto* viewport = findChild<juce::Viewport> (*editor);
        ASSERT_NE (viewport, nullptr);
        // With wrapping, the viewed text would be no wider than the visible part and there would
        // be nothing to scroll sideways.
        EXPECT_GT (viewport->getViewedComponent()->getWidth(), viewport->getMaximumVisibleWidth());
        EXPECT_TRUE (viewport->getHorizontalScrollBar().isVisible());

        // Closing the About box leaves the text windows open.
        closeAll ("About Okari Console");
        EXPECT_EQ (dialogsNamed ("Licence Agreement").size(), 2u);

        // Later tests wait for exactly one window with the licence title, so none may remain.
        closeAll ("Licence Agreement");
        closeAll ("Third-Party Notices");
    }

    TEST (AboutComponent, PaintsBackgroundMarkAndWordMark)
    {
        AboutComponent about;
        auto const image = snapshot (about);
        auto const background = about.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

        // This point lies within the 20-pixel margin, where nothing but the background is painted.
        EXPECT_TRUE (pixelIs (image, 5, 5, background.getARGB()));

        // The 27-unit square mark scaled into the 48-pixel area's middle.
        auto const mark = about.getMarkArea();
        // The area is centred on x = 20 + 220 = 240, so the 48-pixel mark begins at 216. The
        // sample is taken 3 pixels inside its left edge, at half its height.
        auto const markLeft = mark.getCentreX() - 24;
        EXPECT_TRUE (pixelIs (image, markLeft + 3, mark.getY() + 24, 0xffc2682c, 2));
        EXPECT_TRUE (anyPixelIs (image, about.getWordMarkArea(), 0xffffffff));
    }

    // The About box and its text windows are drawn on the theme's window colour.
    TEST (AboutComponent, TextsAndWordMarkReadInBothThemes)
    {
        // One component lives through both themes, so the test also covers colours that must
        // change after construction.
        AboutComponent about;

        for (bool dark : { true, false })
        {
            SCOPED_TRACE (dark ? "dark theme" : "light theme");
            ThemeScope theme (dark);
            auto const name = juce::String (dark ? "dark" : "light");
            auto const image = snapshot (about, name);

            EXPECT_GE (measuredTextContrast (image, about.getWordMarkArea()), 4.5);

            for (auto* label : { &about.getNameLabel(), &about.getVersionLabel(), &about.getDescriptionLabel(),
                                 &about.getRightsLabel(), &about.getTrademarkLabel() })
            {
                SCOPED_TRACE (label->getText());
                EXPECT_GE (measuredTextContrast (image, label->getBounds()), 4.5);
            }

            // The outer 4 pixels are left out so that the button's edge does not count as text.
            for (auto* button : { &about.getLicenceButton(), &about.getNoticesButton() })
                EXPECT_GE (measuredTextContrast (image, button->getBounds().reduced (4)), 4.5) << button->getButtonText();

            // The viewer is opened while this pass's theme is in force and closed at the end of
            // the pass, so the next pass again finds exactly one.
            showLegalText ("Licence Agreement", Okari::AboutResources::getLicenceText());
            ASSERT_TRUE (pumpUntil ([]
                                    { return dialogsNamed ("Licence Agreement").size() == 1; }));
            auto* licence = dialogsNamed ("Licence Agreement")[0];
            auto* content = licence->getContentComponent();
            auto* editor = findChild<juce::TextEditor> (*content);
            ASSERT_NE (editor, nullptr);
            auto const picture = snapshot (*licence, name + "_licence");
            auto const origin = content->getBoundsInParent().getTopLeft();
            EXPECT_GE (measuredTextContrast (picture, editor->getBounds().withHeight (40) + origin), 4.5);
            closeAll ("Licence Agreement");
        }

        // A switch back gives the dark theme's white word mark again.
        auto const again = snapshot (about, "again");
        EXPECT_TRUE (anyPixelIs (again, about.getWordMarkArea(), 0xffffffff));
    }
} // namespace AboutTests
