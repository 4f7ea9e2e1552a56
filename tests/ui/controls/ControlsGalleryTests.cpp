/*
 * Builds one component holding faders, pan knobs, mute/solo pairs, mute buttons and input
 * selectors, brings them into chosen states and draws them into a single image. The constructor
 * fixes how many controls there are and where they sit, and the test then picks them by index, so
 * the two have to change together. States are reached by simulated mouse input, by setters or
 * both, and are asserted before the snapshot is taken. Several buttons are pressed without a
 * release, so their pressed cells are still showing in the image.
 */
#include "ControlEvents.h"

#include "ui/controls/Fader.h"
#include "ui/controls/FilmstripPanKnob.h"
#include "ui/controls/InputSelector.h"
#include "ui/controls/MuteButton.h"
#include "ui/controls/MuteSoloButtons.h"

#include <gtest/gtest.h>

namespace ControlsGalleryTests
{
    using namespace ControlEvents;

    /** Every control in every state worth looking at, on the strips' dark background. */
    struct ControlsGallery : juce::Component
    {
        // The arrays own the controls. As members they are destroyed before the Component base, so
        // each child detaches itself from a parent that still exists.
        juce::OwnedArray<Fader> faders;
        juce::OwnedArray<FilmstripPanKnob> knobs;
        juce::OwnedArray<MuteSoloButtons> pairs;
        juce::OwnedArray<MuteButton> muteButtons;
        juce::OwnedArray<InputSelector> selectors;

        ControlsGallery()
        {
            for (int i = 0; i < 3; ++i)
            {
                auto* f = faders.add (new Fader());
                addAndMakeVisible (f);
                f->setBounds (20 + 60 * i, 10, 40, 200);
            }

            for (int i = 0; i < 6; ++i)
            {
                auto* k = knobs.add (new FilmstripPanKnob());
                addAndMakeVisible (k);
                // Two rows of three: knob 4 has column 1 and row 1, which puts it at x 256, y 90.
                k->setBounds (200 + 56 * (i % 3), 10 + 80 * (i / 3), 52, 61);

                // The lower row, knobs 3 to 5, takes the aux style; the test's 3 * style indexing
                // relies on this split.
                if (i >= 3)
                    k->setAuxStyle();
            }

            for (int i = 0; i < 5; ++i)
            {
                auto* p = pairs.add (new MuteSoloButtons());
                addAndMakeVisible (p);
                p->setBounds (20 + 56 * i, 230, 52, 32);
            }

            for (int i = 0; i < 4; ++i)
            {
                auto* m = muteButtons.add (new MuteButton());
                addAndMakeVisible (m);
                m->setBounds (20 + 56 * i, 270, 52, 32);
            }

            for (int i = 0; i < 4; ++i)
            {
                auto* s = selectors.add (new InputSelector());
                addAndMakeVisible (s);
                s->setBounds (20 + 130 * i, 320, 120, 20);
            }

            // The last selector spans x 410 to 530 and ends at y 340, so 540 x 350 holds every
            // control with a 10-pixel margin.
            setSize (540, 350);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF303030)); }
    };

    TEST (ControlsGallery, EveryControlInEveryState)
    {
        ControlsGallery gallery;

        // Faders: -inf by dragging to the foot, 0 by Ctrl+click, +10 by the wheel.
        auto& low = *gallery.faders[0];
        // A press on the thumb's centre starts the drag without a jump. The drag to y 400 runs far
        // past the fader's 200 pixels, so the value clamps at -60 dB.
        press (low, 20.0f, (float)low.getThumbBounds().getCentreY());
        drag (low, 20.0f, 400.0f);
        release (low, 20.0f, 400.0f);
        press (*gallery.faders[1], 20.0f, 150.0f, ctrlLeft);
        // One wheel unit is 2.8 dB, so 30 units ask for +84 dB and clamp at +10.
        wheel (*gallery.faders[2], 20.0f, 50.0f, 0.0f, 30.0f);
        EXPECT_EQ (low.getValueText(), "-inf");
        EXPECT_EQ (gallery.faders[1]->getValueText(), "0.0");
        EXPECT_EQ (gallery.faders[2]->getValueText(), "10.0");

        // Knobs of both styles: L100 and R100 by the wheel, C by Ctrl+click.
        for (int style = 0; style < 2; ++style)
        {
            // A tenth of the range per wheel unit makes -20 units a pan of -2, clamped to -1.
            wheel (*gallery.knobs[3 * style], 26.0f, 20.0f, 0.0f, -20.0f);
            // Moved off centre first, so that the Ctrl+click has something to reset.
            gallery.knobs[3 * style + 1]->setPan (0.5f);
            press (*gallery.knobs[3 * style + 1], 26.0f, 20.0f, ctrlLeft);
            wheel (*gallery.knobs[3 * style + 2], 26.0f, 20.0f, 0.0f, 20.0f);
            EXPECT_EQ (gallery.knobs[3 * style]->getValueText(), "L100");
            EXPECT_EQ (gallery.knobs[3 * style + 1]->getValueText(), "C");
            EXPECT_EQ (gallery.knobs[3 * style + 2]->getValueText(), "R100");
        }

        // Mute/solo pairs showing mute cells 0-3 and solo cells 0, 5, 6, 7.
        const auto muteArea = [] (MuteSoloButtons& p)
        { return p.getMuteBounds().getCentre().toFloat(); };
        const auto soloArea = [] (MuteSoloButtons& p)
        { return p.getSoloBounds().getCentre().toFloat(); };
        auto& pairs = gallery.pairs;
        // The press itself turns mute on, and with no release the pair stays in its pressed cell
        // while solo is set separately.
        press (*pairs[1], muteArea (*pairs[1]).x, muteArea (*pairs[1]).y); // 1: pressed while on
        pairs[1]->setSoloed (true);                                        // 6
        pairs[2]->setMuted (true);                                         // 2
        press (*pairs[2], soloArea (*pairs[2]).x, soloArea (*pairs[2]).y); // 5
        pairs[3]->setMuted (true);
        press (*pairs[3], muteArea (*pairs[3]).x, muteArea (*pairs[3]).y); // 3: pressed while off
        pairs[4]->setSoloed (true);
        press (*pairs[4], soloArea (*pairs[4]).x, soloArea (*pairs[4]).y); // 7

        std::vector<std::pair<int, int>> cells;

        for (auto* p : pairs)
            cells.emplace_back (p->getMuteCellIndex(), p->getSoloCellIndex());

        // Each pair is mute cell, then solo cell. A lit or pressed solo cell is its mute
        // counterpart plus 4 (1 and 5, 2 and 6, 3 and 7), while off is 0 for both.
        EXPECT_EQ (cells, (std::vector<std::pair<int, int>>{ { 0, 0 }, { 1, 6 }, { 2, 5 }, { 3, 0 }, { 0, 7 } }));

        // Mute buttons in cells 0 to 3.
        auto& mutes = gallery.muteButtons;
        // Unlike the pairs, a press here does not turn the mute on: pressed alone is cell 3, and
        // cell 1 also needs setMuted.
        press (*mutes[1], 5.0f, 5.0f);
        mutes[1]->setMuted (true);
        mutes[2]->setMuted (true);
        press (*mutes[3], 5.0f, 5.0f);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (mutes[i]->getCellIndex(), i);

        // A selector of each kind, chosen through the menu's result.
        const std::vector<InputSource> sources{ { 0, "", "No Input" }, { 1, "hw_in_0", "HW In 1" }, { 2, "ipc_in_0", "DAW Return 1" }, { 3, "bus_2", "Mixer Bus 2" } };

        for (int i = 0; i < 4; ++i)
        {
            auto& selector = *gallery.selectors[i];
            selector.setAvailableSources (sources);
            // Filled while the menu is built and then used to turn the chosen item id back into a
            // source, so both calls must get the same map.
            InputSelector::SourcesById ids;
            selector.buildSourceMenu (ids);
            // Item ids start at 1 because a popup menu returns 0 when it is dismissed; id i + 1
            // therefore picks the source of kind i.
            selector.applyMenuResult (i + 1, ids);
            EXPECT_EQ (selector.getCurrentSource().kind, i);
        }

        const auto image = snapshot (gallery);
        OkariTest::saveSnapshot (image, "controls-gallery");

        // The point (2, 2) lies outside every child, since the nearest ones start at x 20 and y
        // 10, so it shows the bare background.
        EXPECT_TRUE (pixelIs (image, 2, 2, 0xFF303030));
    }
} // namespace ControlsGalleryTests
