/*
 * Checks a level meter's scale, tooltip, copied levels and painted pixels. Levels take two steps:
 * a test stores them in MeterState records, then updateLevels copies the bound records into the
 * display, and tooltip and painting use that copy. By default the scale runs from -60 to 10 dB, so
 * a level sits at (dB + 60) / 70 of the height, measured from the bottom, and expected pixel rows
 * are worked out from that. Layout constants are shared, so the test that changes them restores
 * them before it checks anything.
 */
#include "model/MeterState.h"
#include "support/GuiTestSupport.h"
#include "ui/controls/MeterDisplay.h"
#include "ui/common/LayoutConstants.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace MeterDisplayTests
{
    using OkariTest::pixelIs;

    constexpr juce::uint32 frame = 0xFF555555;

    void setLevels (MeterState& record, float peakDb, float holdDb, float rmsDb)
    {
        record.peakDb.store (peakDb);
        record.holdDb.store (holdDb);
        record.rmsDb.store (rmsDb);
    }

    /** colour at the given alpha painted over an opaque base. */
    juce::uint32 over (juce::uint32 base, juce::uint32 colour, juce::uint8 alpha)
    {
        return juce::Colour (base).overlaidWith (juce::Colour (colour).withAlpha (alpha)).getARGB();
    }

    // The colour of a zone no bar reaches: the zone at alpha 0x33, 51 of 255 or a fifth, over the
    // meter's background.
    juce::uint32 unlit (juce::uint32 zone)
    {
        return over (MeterDisplay::background, zone, 0x33);
    }

    /** A display of the given size showing fixed levels, painted without a window. */
    struct ShownMeter
    {
        ShownMeter (int width, int height)
        {
            display.setSize (width, height);
        }

        void mono (float peakDb, float holdDb, float rmsDb)
        {
            // Store, bind, copy: updateLevels reads only the bound record, so it has to come last.
            setLevels (leftRecord, peakDb, holdDb, rmsDb);
            display.setSource (&leftRecord);
            display.updateLevels();
        }

        void stereo (float leftPeakDb, float rightPeakDb)
        {
            setLevels (leftRecord, leftPeakDb, MeterState::silentDb, MeterState::silentDb);
            setLevels (rightRecord, rightPeakDb, MeterState::silentDb, MeterState::silentDb);
            display.setSources (&leftRecord, &rightRecord);
            display.updateLevels();
        }

        // Declared before the display, so they are destroyed after it and its pointers never
        // dangle.
        MeterState leftRecord, rightRecord;
        MeterDisplay display;
    };

    /** Counts the repaints a component asks for. */
    struct RepaintCounter : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        // JUCE calls this for a repaint of the whole component and invalidate for a part, so both
        // count. Returning true lets the request carry on to the parent as usual.
        bool invalidateAll() override
        {
            ++repaints;
            return true;
        }
        bool invalidate (const juce::Rectangle<int>&) override
        {
            ++repaints;
            return true;
        }
        void releaseResources() override {}

        int repaints = 0;
    };

    //==============================================================================
    TEST (MeterDisplayScale, ZonesAndProportionsFollowTheDefaultConstants)
    {
        struct ZoneCase
        {
            float db;
            juce::uint32 colour;
        };

        // A threshold belongs to the zone above it: 0 dB is red and -0.01 orange, -6 is orange and
        // -6.1 yellow, -18 is yellow and -18.1 green.
        for (auto const& c : std::vector<ZoneCase>{
                 { 10.0f, MeterDisplay::red },
                 { 0.0f, MeterDisplay::red },
                 { -0.01f, MeterDisplay::orange },
                 { -6.0f, MeterDisplay::orange },
                 { -6.1f, MeterDisplay::yellow },
                 { -18.0f, MeterDisplay::yellow },
                 { -18.1f, MeterDisplay::green },
                 { -100.0f, MeterDisplay::green },
             })
            EXPECT_EQ (MeterDisplay::zoneColour (c.db).getARGB(), c.colour) << c.db << " dB";

        struct ProportionCase
        {
            float db;
            float proportion;
        };

        // Inside the range the result is (dB + 60) / 70, so -25 gives 35 / 70 = 0.5 and 3 gives 63
        // / 70. Levels outside are clamped to 0 or 1, and NaN has to give 0 so that it never
        // reaches the bar geometry.
        for (auto const& c : std::vector<ProportionCase>{
                 { -60.0f, 0.0f },
                 { -100.0f, 0.0f },
                 { -1000.0f, 0.0f },
                 { 10.0f, 1.0f },
                 { 40.0f, 1.0f },
                 { -25.0f, 0.5f },
                 { -59.9f, 0.1f / 70.0f },
                 { 3.0f, 63.0f / 70.0f },
                 { std::numeric_limits<float>::quiet_NaN(), 0.0f },
             })
            EXPECT_NEAR (MeterDisplay::dbToProportion (c.db), c.proportion, 1.0e-6f) << c.db << " dB";
    }

    TEST (MeterDisplayScale, ConstantsAreReadAtEveryUse)
    {
        // One instance is shared by the tests, so a change left behind would carry over into later
        // ones.
        auto& constants = LayoutConstants::getInstance();
        constants.meterDisplay.orangeToRedDb = -3;
        constants.meterDisplay.meterMinDb = -40;

        // With red now starting at -3 and the scale at -40, a level of -3 turns from orange to red
        // and -15 sits at 25 / 50 = 0.5.
        auto const zone = MeterDisplay::zoneColour (-3.0f).getARGB();
        auto const proportion = MeterDisplay::dbToProportion (-15.0f);

        ShownMeter meter (16, 200);
        meter.mono (-3.0f, MeterState::silentDb, MeterState::silentDb);
        // Painting reads the constants too, so the picture has to be taken before they are reset.
        auto const image = OkariTest::snapshot (meter.display);
        constants.resetToDefaults();

        EXPECT_EQ (zone, MeterDisplay::red);
        EXPECT_FLOAT_EQ (proportion, 0.5f);
        EXPECT_TRUE (pixelIs (image, 8, 150, MeterDisplay::red));
    }

    //==============================================================================
    TEST (MeterDisplayTooltip, ShowsThePeaksWithOneDecimal)
    {
        MeterDisplay unbound;
        EXPECT_EQ (unbound.getTooltip(), "-100.0 dB");

        MeterDisplay stereoUnbound;
        MeterState a, b;
        stereoUnbound.setSources (&a, &b);
        EXPECT_EQ (stereoUnbound.getTooltip(), "L: -100.0 dB    R: -100.0 dB");

        struct Case
        {
            float leftDb, rightDb;
            bool stereo;
            const char* text;
        };

        for (auto const& c : std::vector<Case>{
                 { -3.04f, -12.0f, true, "L: -3.0 dB    R: -12.0 dB" },
                 { 0.0f, 6.0f, true, "L: 0.0 dB    R: 6.0 dB" },
                 { -59.96f, 0.0f, false, "-60.0 dB" },
                 { 4.56f, 0.0f, false, "4.6 dB" },
             })
        {
            MeterDisplay display;
            MeterState left, right;
            setLevels (left, c.leftDb, 0.0f, 0.0f);
            setLevels (right, c.rightDb, 0.0f, 0.0f);

            if (c.stereo)
                display.setSources (&left, &right);
            else
                display.setSource (&left);

            // The tooltip shows what the display shows: nothing until it copies.
            EXPECT_TRUE (display.getTooltip().startsWith (c.stereo ? "L: -100.0 dB" : "-100.0 dB"));
            display.updateLevels();
            EXPECT_EQ (display.getTooltip(), c.text);
        }
    }

    //==============================================================================
    TEST (MeterDisplayLevels, CopiesOnlyBoundSidesAndRepaintsOnEveryUpdate)
    {
        MeterDisplay display;
        display.setSize (16, 100);
        // An invisible component drops its repaint requests, and nothing would be counted.
        display.setVisible (true);
        // The display takes ownership of the counter, so there is no delete here and the pointer
        // is good while the display lives.
        auto* counter = new RepaintCounter();
        display.setCachedComponentImage (counter);

        // Installing the image asks for a repaint itself, hence the baseline instead of counting
        // from zero.
        auto const initial = counter->repaints;
        display.updateLevels();
        EXPECT_EQ (counter->repaints, initial + 1);
        EXPECT_EQ (display.getLeftLevels().peakDb, -100.0f);

        MeterState left, right;
        setLevels (left, -3.0f, -1.0f, -9.0f);
        setLevels (right, -20.0f, -15.0f, -30.0f);
        display.setSources (&left, &right);
        EXPECT_TRUE (display.isStereo());
        display.updateLevels();
        display.updateLevels();
        // One repaint from the unbound update and one from each of the two after binding:
        // setSources asks for none, and the second copy of equal levels still counts.
        EXPECT_EQ (counter->repaints, initial + 3);
        EXPECT_EQ (display.getLeftLevels().holdDb, -1.0f);
        EXPECT_EQ (display.getLeftLevels().rmsDb, -9.0f);
        EXPECT_EQ (display.getRightLevels().peakDb, -20.0f);
        EXPECT_EQ (display.getRightLevels().holdDb, -15.0f);

        // Going mono leaves the right copy alone and never reads the old record again.
        display.setSource (&left);
        EXPECT_FALSE (display.isStereo());
        // The old right record now holds 1 dB; the right copy staying at -20 shows that it is no
        // longer read.
        setLevels (right, 1.0f, 1.0f, 1.0f);
        setLevels (left, -4.0f, -2.0f, -10.0f);
        display.updateLevels();
        EXPECT_EQ (display.getLeftLevels().peakDb, -4.0f);
        EXPECT_EQ (display.getRightLevels().peakDb, -20.0f);
        EXPECT_EQ (counter->repaints, initial + 4);

        display.reset();
        EXPECT_EQ (display.getLeftLevels().peakDb, -100.0f);
        EXPECT_EQ (display.getLeftLevels().holdDb, -100.0f);
        EXPECT_EQ (display.getLeftLevels().rmsDb, -100.0f);
        EXPECT_EQ (display.getRightLevels().peakDb, -100.0f);
        EXPECT_EQ (display.getTooltip(), "-100.0 dB");
    }

    TEST (MeterDisplayLevels, AResetDisplayOutlivesItsFreedRecords)
    {
        // At 9 pixels wide a stereo meter would have its gap at x 4, which makes that column tell
        // mono from stereo below.
        ShownMeter meter (9, 120);
        auto left = std::make_unique<MeterState>();
        auto right = std::make_unique<MeterState>();
        setLevels (*left, -3.0f, 0.0f, -6.0f);
        setLevels (*right, -3.0f, 0.0f, -6.0f);
        meter.display.setSources (left.get(), right.get());
        meter.display.updateLevels();

        meter.display.reset();
        left.reset();
        right.reset();

        // The sanitizer build reports any read of the freed records here.
        meter.display.updateLevels();
        EXPECT_EQ (meter.display.getTooltip(), "-100.0 dB");
        auto const image = OkariTest::snapshot (meter.display);
        // Reset means unbound, hence mono: no gap, only unlit zones inside the outline.
        EXPECT_TRUE (pixelIs (image, 0, 60, frame));
        // At 120 high the bar area spans 1 to 119: green begins at 119 - 118 * 42 / 70 = 48.2 and
        // red ends at 119 - 118 * 60 / 70 = 17.9, so rows 60 and 10 fall in them.
        EXPECT_TRUE (pixelIs (image, 4, 60, unlit (MeterDisplay::green)));
        EXPECT_TRUE (pixelIs (image, 4, 10, unlit (MeterDisplay::red)));
    }

    //==============================================================================
    TEST (MeterDisplayPaint, MonoOutlineAndUnlitZones)
    {
        ShownMeter meter (16, 200);
        auto const image = OkariTest::snapshot (meter.display);

        // Outline on every edge.
        for (auto const& p : std::vector<juce::Point<int>>{
                 { 0, 0 },
                 { 8, 0 },
                 { 15, 0 },
                 { 0, 100 },
                 { 15, 100 },
                 { 8, 199 },
                 { 15, 199 },
             })
            EXPECT_TRUE (pixelIs (image, p.x, p.y, frame)) << p.x << ", " << p.y;

        // Bar area 1..199 (198 high): red to 29.3, orange to 46.3, yellow to 80.2, green below.
        struct Probe
        {
            int y;
            juce::uint32 colour;
        };

        // Rows 29, 46 and 80 are left out, since a zone boundary runs through each and blends two
        // colours. The boundaries follow from the thresholds, for example 199 - 198 * 60 / 70 =
        // 29.3 for 0 dB.
        for (auto const& p : std::vector<Probe>{
                 { 1, unlit (MeterDisplay::red) },
                 { 28, unlit (MeterDisplay::red) },
                 { 30, unlit (MeterDisplay::orange) },
                 { 45, unlit (MeterDisplay::orange) },
                 { 47, unlit (MeterDisplay::yellow) },
                 { 79, unlit (MeterDisplay::yellow) },
                 { 81, unlit (MeterDisplay::green) },
                 { 198, unlit (MeterDisplay::green) },
             })
        {
            EXPECT_TRUE (pixelIs (image, 1, p.y, p.colour)) << "y " << p.y;
            EXPECT_TRUE (pixelIs (image, 14, p.y, p.colour)) << "y " << p.y;
        }
    }

    TEST (MeterDisplayPaint, PeakRmsAndHold)
    {
        {
            // -3 dB: opaque orange from 199 - 198 * 57/70 = 37.8 down to the bottom.
            ShownMeter meter (16, 200);
            meter.mono (-3.0f, MeterState::silentDb, MeterState::silentDb);
            auto const image = OkariTest::snapshot (meter.display, "peak");

            EXPECT_TRUE (pixelIs (image, 8, 36, unlit (MeterDisplay::orange)));
            // The bar takes the colour of its level from top to bottom; it isn't split by zone.
            // Row 37 is only partly covered and isn't checked.
            for (int y : { 38, 60, 100, 198 })
                EXPECT_TRUE (pixelIs (image, 8, y, MeterDisplay::orange)) << "y " << y;
            EXPECT_TRUE (pixelIs (image, 8, 199, frame));
        }
        {
            // RMS above the peak: the RMS shows above the peak bar, in its own zone colour at half alpha.
            ShownMeter meter (16, 200);
            meter.mono (-30.0f, MeterState::silentDb, -3.0f);
            auto const image = OkariTest::snapshot (meter.display, "rms");

            EXPECT_TRUE (pixelIs (image, 8, 36, unlit (MeterDisplay::orange)));
            // The RMS bar reaches up to 37.8. Its colour is the same orange throughout, but half
            // transparent, so the result changes with the unlit zone behind it: orange at row 40,
            // yellow at 60, green at 100.
            EXPECT_TRUE (pixelIs (image, 8, 40, over (unlit (MeterDisplay::orange), MeterDisplay::orange, 0x80), 2));
            EXPECT_TRUE (pixelIs (image, 8, 60, over (unlit (MeterDisplay::yellow), MeterDisplay::orange, 0x80), 2));
            EXPECT_TRUE (pixelIs (image, 8, 100, over (unlit (MeterDisplay::green), MeterDisplay::orange, 0x80), 2));
            // The -30 dB peak tops out at 199 - 198 * 3/7 = 114.1 and covers the RMS below.
            EXPECT_TRUE (pixelIs (image, 8, 115, MeterDisplay::green));
            EXPECT_TRUE (pixelIs (image, 8, 198, MeterDisplay::green));
        }
        {
            // A hold at the top of the scale sits one pixel above the bar area, two pixels high.
            ShownMeter meter (16, 200);
            // 10 dB is proportion 1, so the line starts at 199 - 198 - 1 = 0 and covers rows 0 and
            // 1, the top outline included.
            meter.mono (MeterState::silentDb, 10.0f, MeterState::silentDb);
            auto const image = OkariTest::snapshot (meter.display, "hold");
            auto const brightRed = juce::Colour (MeterDisplay::red).brighter (0.3f).getARGB();

            // brighter (0.3f) maps a channel c to 255 - (255 - c) / 1.3, so 0 becomes 58.8, cut to
            // 58 or 0x3A.
            EXPECT_EQ (brightRed, 0xFFFF3A3Au);
            EXPECT_TRUE (pixelIs (image, 8, 0, brightRed, 0));
            EXPECT_TRUE (pixelIs (image, 8, 1, brightRed, 0));
            EXPECT_TRUE (pixelIs (image, 8, 2, unlit (MeterDisplay::red)));
        }
        {
            // A -20 dB hold (green) on a -40 dB peak: the line is 2 px high around 199 - 198 * 4/7 - 1.
            ShownMeter meter (16, 200);
            meter.mono (-40.0f, -20.0f, MeterState::silentDb);
            auto const image = OkariTest::snapshot (meter.display, "hold-green");
            auto const brightGreen = juce::Colour (MeterDisplay::green).brighter (0.3f).getARGB();

            // The line runs from 84.9 to 86.9, so row 85 is the only one fully covered. The -40 dB
            // peak starts at 142.4, well below, and leaves unlit green around the line.
            EXPECT_TRUE (pixelIs (image, 8, 85, brightGreen, 2));
            EXPECT_TRUE (pixelIs (image, 8, 83, unlit (MeterDisplay::green)));
            EXPECT_TRUE (pixelIs (image, 8, 88, unlit (MeterDisplay::green)));
        }
    }

    TEST (MeterDisplayPaint, TheBottomOfTheScaleDrawsNothing)
    {
        ShownMeter silent (16, 200);
        // Exactly -60 dB is proportion 0, which must suppress peak, RMS and hold alike; a hold
        // line drawn there would sit on row 198.
        silent.mono (-60.0f, -60.0f, -60.0f);
        auto const nothing = OkariTest::snapshot (silent.display, "at-minimum");

        ShownMeter barely (16, 200);
        barely.mono (-59.9f, MeterState::silentDb, MeterState::silentDb);
        auto const sliver = OkariTest::snapshot (barely.display, "just-above");

        EXPECT_TRUE (pixelIs (nothing, 8, 198, unlit (MeterDisplay::green)));
        EXPECT_TRUE (pixelIs (nothing, 8, 1, unlit (MeterDisplay::red)));

        // 198 * 0.1/70 = 0.28 px: a partly covered bottom row, nothing above it.
        auto const bottom = sliver.getPixelAt (8, 198);
        auto const unlitGreen = juce::Colour (unlit (MeterDisplay::green));
        // Bounds instead of an exact colour, since coverage of about a quarter row depends on the
        // renderer's anti-aliasing.
        EXPECT_GT (bottom.getGreen(), unlitGreen.getGreen() + 15);
        EXPECT_LT (bottom.getGreen(), 0x80 - 40);
        EXPECT_TRUE (pixelIs (sliver, 8, 197, unlitGreen.getARGB()));
    }

    TEST (MeterDisplayPaint, StereoBarsAndGap)
    {
        // 9 px: left bar 0..3.5, gap 3.5..5.5, right bar 5.5..9, all full height.
        ShownMeter meter (9, 200);
        // At row 150 both bars are lit: -3 dB starts at 200 - 200 * 57 / 70 = 37.1 and -30 dB at
        // 200 - 200 * 30 / 70 = 114.3.
        meter.stereo (-3.0f, -30.0f);
        auto const image = OkariTest::snapshot (meter.display);

        struct Probe
        {
            int x;
            juce::uint32 colour;
        };

        // Edges are anti-aliased, each fill covering half of pixels 3 and 5 in turn.
        auto const layers = [] (std::initializer_list<juce::Colour> halfCovering)
        {
            // Halving a layer's alpha stands for covering half the pixel. The list is in painting
            // order, because later layers weigh more.
            auto colour = juce::Colour (MeterDisplay::background);
            for (auto const layer : halfCovering)
                colour = colour.overlaidWith (layer.withMultipliedAlpha (0.5f));
            return colour.getARGB();
        };
        auto const zone = juce::Colour (MeterDisplay::green).withAlpha ((juce::uint8)0x33);

        // Pixel 3 is shared by the left bar and the gap, pixel 5 by the gap and the right bar;
        // each gets the unlit zone first, then its bar, then the gap.
        for (auto const& p : std::vector<Probe>{
                 { 0, MeterDisplay::orange },
                 { 2, MeterDisplay::orange },
                 { 3, layers ({ zone, juce::Colour (MeterDisplay::orange), juce::Colour (frame) }) },
                 { 4, frame },
                 { 5, layers ({ zone, juce::Colour (MeterDisplay::green), juce::Colour (frame) }) },
                 { 6, MeterDisplay::green },
                 { 8, MeterDisplay::green },
             })
            EXPECT_TRUE (pixelIs (image, p.x, 150, p.colour, 2)) << "x " << p.x;

        // Full height: the gap reaches both ends and the zones cover the outline's rows.
        EXPECT_TRUE (pixelIs (image, 4, 0, frame));
        EXPECT_TRUE (pixelIs (image, 4, 199, frame));
        // The zone lies over the outline colour, not the background, which shows that the outline
        // is painted first.
        EXPECT_TRUE (pixelIs (image, 1, 0, over (frame, MeterDisplay::red, 0x33)));
        EXPECT_TRUE (pixelIs (image, 7, 60, unlit (MeterDisplay::yellow)));
    }

    TEST (MeterDisplayPaint, ATickRepaintsOnlyTheMeterNeverItsOwner)
    {
        struct Strip : juce::Component
        {
            void paint (juce::Graphics& g) override
            {
                ++paints;
                g.fillAll (juce::Colours::white);
            }
            int paints = 0;
        };

        Strip strip;
        strip.setSize (60, 220);
        ShownMeter meter (16, 200);
        // JUCE leaves out a parent's paint where opaque children cover the whole area to be drawn,
        // so the count stays 0 only if the display is opaque and fills its bounds.
        strip.addAndMakeVisible (meter.display);
        meter.display.setTopLeftPosition (40, 10);
        meter.mono (-3.0f, MeterState::silentDb, MeterState::silentDb);

        // What the window does for the area a tick invalidates.
        auto const image = strip.createComponentSnapshot (meter.display.getBounds());
        OkariTest::saveSnapshot (image, OkariTest::snapshotName ("meter-area"));
        EXPECT_EQ (strip.paints, 0);
        EXPECT_TRUE (pixelIs (image, 8, 150, MeterDisplay::orange));
    }

    //==============================================================================
    TEST (MeterDisplayGallery, SilenceAndFourLevelsMonoAndStereo)
    {
        struct Gallery : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF303030)); }
        };

        Gallery gallery;
        // Held by pointer, since each display points at records inside its own ShownMeter and must
        // not move as the vector grows. Destroyed before the gallery, being declared after it.
        std::vector<std::unique_ptr<ShownMeter>> meters;
        const float levels[] = { MeterState::silentDb, -30.0f, -12.0f, -3.0f, 6.0f };
        int x = 10;

        for (auto const peak : levels)
        {
            // Silence stays silent for all three values; otherwise 6 dB, for example, gets a hold
            // at 8 and an RMS at -2.
            auto const silent = peak <= MeterState::silentDb;
            auto const hold = silent ? MeterState::silentDb : peak + 2.0f;
            auto const rms = silent ? MeterState::silentDb : peak - 8.0f;

            auto mono = std::make_unique<ShownMeter> (16, 200);
            mono->mono (peak, hold, rms);
            gallery.addAndMakeVisible (mono->display);
            mono->display.setTopLeftPosition (x, 10);
            meters.push_back (std::move (mono));

            auto stereo = std::make_unique<ShownMeter> (16, 200);
            setLevels (stereo->leftRecord, peak, hold, rms);
            setLevels (stereo->rightRecord, silent ? peak : peak - 4.0f, silent ? hold : hold - 4.0f, silent ? rms : rms - 4.0f);
            stereo->display.setSources (&stereo->leftRecord, &stereo->rightRecord);
            stereo->display.updateLevels();
            gallery.addAndMakeVisible (stereo->display);
            stereo->display.setTopLeftPosition (x + 20, 10);
            meters.push_back (std::move (stereo));

            x += 50;
        }

        gallery.setSize (x, 220);
        auto const image = gallery.createComponentSnapshot (gallery.getLocalBounds());
        OkariTest::saveSnapshot (image, "meters");

        // Silent mono: only unlit zones; +6 mono: red up to 11 + 198 * (1 - 66/70) = 22.3.
        EXPECT_TRUE (pixelIs (image, 18, 160, unlit (MeterDisplay::green)));
        // The last mono meter sits at x 210, so 218 is its middle; y counts from the gallery's
        // top, 10 above the meter.
        EXPECT_TRUE (pixelIs (image, 218, 24, MeterDisplay::red));
        EXPECT_TRUE (pixelIs (image, 218, 150, MeterDisplay::red));
        // +8 hold on the +6 mono meter: 11 + 198 * 2/70 - 1 = 15.7 .. 17.7.
        EXPECT_TRUE (pixelIs (image, 218, 16, juce::Colour (MeterDisplay::red).brighter (0.3f).getARGB(), 2));
    }
} // namespace MeterDisplayTests
