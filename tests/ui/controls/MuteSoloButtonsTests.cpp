/*
 * Checks how the mute/solo pair and the single mute button turn mouse input into callbacks, state
 * and drawn image cells. The tests press and release at chosen points, then compare the ordered
 * text log that the callbacks write, the cell indexes and the repaint count. The pair toggles its
 * own state on the press, while the single button only reports and waits for setMuted. The drawing
 * tests swap in an image of known colours, or none, and look at pixels of a snapshot, so a wrong
 * source area shows up as a wrong colour.
 */
#include "ControlEvents.h"

#include "ui/controls/MuteButton.h"
#include "ui/controls/MuteSoloButtons.h"

#include <gtest/gtest.h>

namespace MuteSoloButtonsTests
{
    using namespace ControlEvents;

    // The first two callbacks capture this and write to the log member, so an instance has to stay
    // where it was built.
    struct LoggedPair
    {
        MuteSoloButtons buttons;
        CallLog log;

        LoggedPair()
        {
            // Hit areas scale with size / 256, so at 256 x 256 the scale is 1 and the press
            // positions in the tests can be read directly in the units of the layout.
            buttons.setSize (256, 256);
            buttons.onMuteChange = [this] (bool on)
            { log.add (on ? "mute on" : "mute off"); };
            buttons.onSoloChange = [this] (bool on)
            { log.add (on ? "solo on" : "solo off"); };
            buttons.onMuteCtrlClick = log.logs ("mute ctrl");
            buttons.onSoloCtrlClick = log.logs ("solo ctrl");
        }
    };

    /** Paints with a given image, so that the drawing of any source image
        (or of none) can be looked at. */
    template <typename Button>
    struct PaintedWith : Button
    {
        juce::Image image;
        // The this-> is required: paintWithImage comes from a base that depends on the template
        // parameter, so a bare name would not be looked up there. An image that was never assigned
        // is a null juce::Image and leads to the drawing without a picture.
        void paint (juce::Graphics& g) override { this->paintWithImage (g, image); }
    };

    // A stand-in of the 9-cell button image: inside the band that an 80 x 24
    // pair shows (source y 96 to 171) each half-cell has a colour of its own
    // (green 255 for mute halves, 128 for solo halves, blue 10 x cell); red
    // everywhere else, so any sampling outside the band shows.
    juce::Image makeCellImage()
    {
        // Nine cells of 256 columns side by side make the 2304.
        juce::Image image (juce::Image::ARGB, 2304, 256, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFFFF0000));

        for (int cell = 0; cell < 9; ++cell)
        {
            // Blue tells the cells apart. The mute half of cell 1 becomes 0xFF00FF0A (blue 10),
            // and the solo half of cell 0 becomes 0xFF008000 (green 128, blue 0).
            g.setColour (juce::Colour ((juce::uint8)0, (juce::uint8)255, (juce::uint8) (10 * cell)));
            g.fillRect (256 * cell, 96, 128, 76);
            g.setColour (juce::Colour ((juce::uint8)0, (juce::uint8)128, (juce::uint8) (10 * cell)));
            g.fillRect (256 * cell + 128, 96, 128, 76);
        }

        return image;
    }

    TEST (MuteSoloButtons, OverlapGoesToMuteAndTheTopDoesNothing)
    {
        LoggedPair p;
        // x 133 lies in the hit areas of both buttons, so exactly one entry in the log shows that
        // one press never toggles both.
        press (p.buttons, 133.0f, 100.0f);
        EXPECT_EQ (p.log.calls, (std::vector<std::string>{ "mute on" }));
        EXPECT_TRUE (p.buttons.isMuted());
        EXPECT_FALSE (p.buttons.isSoloed());
        release (p.buttons, 133.0f, 100.0f);

        p.log.clear();
        press (p.buttons, 200.0f, 100.0f);
        EXPECT_EQ (p.log.calls, (std::vector<std::string>{ "solo on" }));
        release (p.buttons, 200.0f, 100.0f);

        // The top 18.75 % (48 of 256), the bottom from 200 and the outer edges hold no button.
        p.log.clear();
        // Counting starts after the two presses that really toggled something, so their repaints
        // stay out of the expected 0.
        auto& repaints = countRepaints (p.buttons);

        for (auto [x, y] : { std::pair{ 100.0f, 47.0f }, { 200.0f, 10.0f }, { 100.0f, 200.0f }, { 31.0f, 100.0f }, { 240.0f, 100.0f } })
        {
            press (p.buttons, x, y);
            release (p.buttons, x, y);
        }

        EXPECT_TRUE (p.log.calls.empty());
        EXPECT_EQ (repaints.count, 0) << "no pressed flag was set";
        // Both buttons are still on from the presses above, and neither is drawn as pressed: 2 for
        // mute, 6 for solo.
        EXPECT_EQ (p.buttons.getMuteCellIndex(), 2);
        EXPECT_EQ (p.buttons.getSoloCellIndex(), 6);
    }

    TEST (MuteSoloButtons, HitAreasScaleWithTheComponent)
    {
        MuteSoloButtons buttons;
        buttons.setSize (52, 32);
        // s = 52 / 256, t = 32 / 256, truncated.
        EXPECT_EQ (buttons.getMuteBounds(), juce::Rectangle<int> (6, 6, 21, 19));
        // Mute covers columns 6 to 26 and solo starts at 26, so one shared column is left of the
        // overlap at this size. Vertically, rows 48 to 200 at 0.125 give top 6 and height 19.
        EXPECT_EQ (buttons.getSoloBounds(), juce::Rectangle<int> (26, 6, 22, 19));
    }

    TEST (MuteSoloButtons, CtrlPressOnlyReports)
    {
        LoggedPair p;
        auto& repaints = countRepaints (p.buttons);

        // A Ctrl press must neither toggle nor set the pressed flag; the repaint count of 0 at the
        // end covers the flag, which the state getters would not reveal.
        press (p.buttons, 60.0f, 100.0f, ctrlLeft);
        release (p.buttons, 60.0f, 100.0f);
        press (p.buttons, 200.0f, 100.0f, ctrlLeft);
        release (p.buttons, 200.0f, 100.0f);

        EXPECT_EQ (p.log.calls, (std::vector<std::string>{ "mute ctrl", "solo ctrl" }));
        EXPECT_FALSE (p.buttons.isMuted());
        EXPECT_FALSE (p.buttons.isSoloed());
        EXPECT_EQ (repaints.count, 0);
    }

    TEST (MuteSoloButtons, CellsFollowPressAndState)
    {
        LoggedPair p;
        // Mute uses cells 1 to 3 and solo the same order shifted by 4, as 5 to 7. Off and not
        // pressed is cell 0 for both, so solo does not show a cell 4 here.
        const auto cells = [&p]
        { return std::pair{ p.buttons.getMuteCellIndex(), p.buttons.getSoloCellIndex() }; };

        EXPECT_EQ (cells(), std::pair (0, 0));
        // The toggle happens on the press, not on the release. That is why the first press already
        // gives the "on" variant, cell 1, and the second one, which switches off, gives cell 3.
        press (p.buttons, 60.0f, 100.0f);
        EXPECT_EQ (cells(), std::pair (1, 0)); // pressed while on
        release (p.buttons, 60.0f, 100.0f);
        EXPECT_EQ (cells(), std::pair (2, 0)); // on
        press (p.buttons, 60.0f, 100.0f);
        EXPECT_EQ (cells(), std::pair (3, 0)); // pressed while off
        release (p.buttons, 60.0f, 100.0f);
        EXPECT_EQ (cells(), std::pair (0, 0));

        press (p.buttons, 200.0f, 100.0f);
        EXPECT_EQ (cells(), std::pair (0, 5));
        release (p.buttons, 200.0f, 100.0f);
        EXPECT_EQ (cells(), std::pair (0, 6));
        press (p.buttons, 200.0f, 100.0f);
        EXPECT_EQ (cells(), std::pair (0, 7));
        release (p.buttons, 200.0f, 100.0f);
        EXPECT_EQ (cells(), std::pair (0, 0));

        // Eight mouse events leave four entries: the releases report nothing.
        EXPECT_EQ (p.log.calls, (std::vector<std::string>{ "mute on", "mute off", "solo on", "solo off" }));
    }

    TEST (MuteSoloButtons, SettersShowWithoutReportingOrNeedlessRepaints)
    {
        LoggedPair p;
        auto& repaints = countRepaints (p.buttons);
        p.buttons.setMuted (false);
        p.buttons.setSoloed (false);
        // Both start as off, so setting false changes nothing and must not repaint. The two real
        // changes below cost one repaint each.
        EXPECT_EQ (repaints.count, 0);
        p.buttons.setMuted (true);
        p.buttons.setSoloed (true);
        EXPECT_EQ (repaints.count, 2);
        EXPECT_EQ (p.buttons.getMuteCellIndex(), 2);
        EXPECT_EQ (p.buttons.getSoloCellIndex(), 6);
        EXPECT_TRUE (p.log.calls.empty());
    }

    TEST (MuteSoloButtons, SmallPairDrawsEachHalfFromItsCellBand)
    {
        PaintedWith<MuteSoloButtons> pair;
        pair.image = makeCellImage();
        pair.setSize (80, 24);
        // x 10 of 80 corresponds to 32 of 256, just inside the mute area, whose outer side at 31
        // is dead in the hit test above.
        press (pair, 10.0f, 12.0f); // mute pressed and now on: cell 1; solo off: cell 0

        const auto image = snapshot (pair);

        for (int y = 0; y < 24; ++y)
        {
            // Each pixel is checked, so red leaking in from above or below the band, or the other
            // half bleeding over the seam at x 40, fails. ASSERT stops at the first bad pixel
            // instead of reporting up to 1920 of them.
            for (int x = 0; x < 40; ++x)
                ASSERT_TRUE (pixelIs (image, x, y, 0xFF00FF0A, 2));

            for (int x = 40; x < 80; ++x)
                ASSERT_TRUE (pixelIs (image, x, y, 0xFF008000, 2));
        }
    }

    TEST (MuteSoloButtons, MissingImageFillsGrey)
    {
        PaintedWith<MuteSoloButtons> pair;
        pair.setSize (52, 32);
        const auto image = snapshot (pair);
        // The corners lie outside both hit areas, so the grey has to cover the whole component and
        // not just the buttons.
        EXPECT_TRUE (pixelIs (image, 0, 0, 0xFF808080));
        EXPECT_TRUE (pixelIs (image, 30, 20, 0xFF808080));
        EXPECT_TRUE (pixelIs (image, 51, 31, 0xFF808080));
    }

    TEST (MuteButton, ReportsButLeavesTheStateToItsOwner)
    {
        MuteButton button;
        button.setSize (44, 32);
        CallLog log;
        button.onClick = log.logs ("click");

        press (button, 5.0f, 5.0f);
        // Unlike the pair, the press does not switch the state, so the cell is the "pressed while
        // off" one, and the release falls back to 0.
        EXPECT_EQ (button.getCellIndex(), 3); // pressed and not muted
        release (button, 5.0f, 5.0f);
        EXPECT_EQ (button.getCellIndex(), 0);
        EXPECT_FALSE (button.isMuted());

        // Ctrl without a Ctrl callback is a plain click.
        press (button, 5.0f, 5.0f, ctrlLeft);
        release (button, 5.0f, 5.0f);
        button.onCtrlClick = log.logs ("ctrl");
        press (button, 5.0f, 5.0f, ctrlLeft);
        // The owner answers while the button is still held. The Ctrl press did set the pressed
        // flag here, so the cell becomes 1 at once and 2 only after the release.
        button.setMuted (true);
        EXPECT_EQ (button.getCellIndex(), 1);
        release (button, 5.0f, 5.0f);
        EXPECT_EQ (button.getCellIndex(), 2);

        EXPECT_EQ (log.calls, (std::vector<std::string>{ "click", "click", "ctrl" }));

        auto& repaints = countRepaints (button);
        button.setMuted (true);
        // A release without a press before it finds no pressed flag to clear, so it must not
        // repaint either.
        release (button, 5.0f, 5.0f);
        EXPECT_EQ (repaints.count, 0);
    }

    TEST (MuteButton, DrawsTheCentredSquareOfItsCell)
    {
        PaintedWith<MuteButton> button;
        juce::Image cells (juce::Image::ARGB, 2304, 256, true);
        {
            juce::Graphics g (cells);
            g.fillAll (juce::Colour (0xFFFF0000));
            g.setColour (juce::Colour (0xFF00FF1E)); // cell 3, its centred 128 x 128
            g.fillRect (64 + 3 * 256, 64, 128, 128);
        }
        // Copies of a juce::Image share their pixels, so this hands over the picture drawn above
        // without duplicating it.
        button.image = cells;
        button.setSize (60, 32);
        // The press selects cell 3, the only one with green in it. x 5 is left of the drawn
        // square, so it also shows that the whole component takes the press.
        press (button, 5.0f, 5.0f);

        const auto image = snapshot (button);
        // A 32 x 32 square in the middle; nothing drawn beside it.
        EXPECT_TRUE (pixelIs (image, 14, 0, 0xFF00FF1E));
        // The side is the smaller dimension, 32, and the left edge is (60 - 32) / 2 = 14, so the
        // square ends at column 45 and row 31.
        EXPECT_TRUE (pixelIs (image, 45, 31, 0xFF00FF1E));
        EXPECT_TRUE (pixelIs (image, 30, 16, 0xFF00FF1E));
        EXPECT_TRUE (pixelIs (image, 13, 16, 0x00000000));
        EXPECT_TRUE (pixelIs (image, 46, 16, 0x00000000));
    }

    TEST (MuteButton, FallbackIsBrownWhenMutedAndDarkGreyOtherwise)
    {
        PaintedWith<MuteButton> button;
        button.setSize (60, 32);

        const auto off = snapshot (button, "off");
        // (3, 3) lies inside the border; the next three points are on its outermost pixels, whose
        // colour does not depend on the state.
        EXPECT_TRUE (pixelIs (off, 3, 3, 0xFF383838));
        EXPECT_TRUE (pixelIs (off, 0, 0, 0xFF626262));
        EXPECT_TRUE (pixelIs (off, 59, 16, 0xFF626262));
        EXPECT_TRUE (pixelIs (off, 30, 31, 0xFF626262));

        button.setMuted (true);
        const auto on = snapshot (button, "on");
        EXPECT_TRUE (pixelIs (on, 3, 3, 0xFF8B4513));
        EXPECT_TRUE (pixelIs (on, 0, 0, 0xFF626262));

        // The text: white on the dark button, black on the brown one.
        int white = 0, black = 0;

        // The margin of 8 pixels keeps the border out of the count.
        for (int y = 8; y < 24; ++y)
            for (int x = 8; x < 52; ++x)
            {
                white += off.getPixelAt (x, y) == juce::Colour (0xFFFFFFFF) ? 1 : 0;
                black += on.getPixelAt (x, y) == juce::Colour (0xFF000000) ? 1 : 0;
            }

        // Only pixels of the pure text colour count, and anti-aliased edges do not. A low
        // threshold therefore proves that text is there without depending on the font.
        EXPECT_GT (white, 5);
        EXPECT_GT (black, 5);
    }
} // namespace MuteSoloButtonsTests
