/*
 * Drives a two-sided channel table panel with simulated mouse and key input and checks selection,
 * geometry, painted pixels and renaming. The panel's factory overrides supply tables whose names,
 * colours and levels a test sets directly, then the test reads back the selection, the open editor
 * or a rendered image. Expected positions rest on a 40 pixel header, 32 pixel rows and a name
 * column at x 50..249, so a layout change moves many of the numbers here. Tab commits a name at
 * once but opens the next editor later, so tests that follow the editor must pump messages first.
 */
#include "support/GuiTestSupport.h"

#include "ui/common/LayoutConstants.h"
#include "ui/routing/BaseChannelTablePanel.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace ChannelTableTests
{
    using Table = BaseChannelTablePanel::ChannelTable;

    /** Rows whose names, colours and levels the test sets. */
    class FakeTable : public Table
    {
    public:
        // Rows count from zero but names from one: row 1 of an input table is "In 2", and row 0 of
        // an output table is "Out 1".
        FakeTable (bool isInputTable, BaseChannelTablePanel* owner, int count)
            : Table (isInputTable, owner)
        {
            for (int i = 0; i < count; ++i)
                names.add ((isInputTable ? "In " : "Out ") + juce::String (i + 1));

            // A default colour has zero alpha, which the table paints without a stripe, and -100
            // dB paints no bar, so a row that a test leaves alone shows neither.
            colours.resize ((size_t)count);
            levels.resize ((size_t)count, -100.0f);
        }

        int getNumRows() override { return names.size(); }
        juce::String getChannelName (int i) override { return names[i]; }
        void setChannelName (int i, const juce::String& name) override
        {
            // Each call is also logged as "index=name", so a test can tell how often and in what
            // order names were written, and that a cancelled edit wrote nothing.
            names.set (i, name);
            renames.add (juce::String (i) + "=" + name);
        }
        // The index must be zero or more. One past the end of the vector reads as silence, -100
        // dB; the vector keeps its size when a test clears the names.
        float getMeterLevelDb (int i) override { return i < (int)levels.size() ? levels[(size_t)i] : -100.0f; }
        juce::Colour getRowColour (int i) override { return i < (int)colours.size() ? colours[(size_t)i] : juce::Colour(); }
        // Must equal the width in FakeHeader, or the column titles no longer stand over their
        // cells.
        int getNameColumnWidth() override { return 200; }

        juce::StringArray names;
        juce::StringArray renames;
        std::vector<juce::Colour> colours;
        std::vector<float> levels;
    };

    class FakeHeader : public BaseChannelTablePanel::TableHeader
    {
    public:
        using TableHeader::TableHeader;
        int getNameColumnWidth() override { return 200; }
    };

    class FakePanel : public BaseChannelTablePanel
    {
    public:
        FakePanel (int inputs, int outputs)
            : BaseChannelTablePanel (nullptr)
            , inputCount (inputs)
            , outputCount (outputs)
        {
            // Runs in this body, not in the base constructor, because virtual calls made there
            // would not reach the factories below. The factories read the two counts, so those
            // have to be set by now.
            initialise();
            inputTable->refreshRows();
            outputTable->refreshRows();
        }

        // The casts are valid only as long as both table factories below create a FakeTable; with
        // another type they would be undefined behaviour.
        FakeTable& in() { return static_cast<FakeTable&> (*inputTable); }
        FakeTable& out() { return static_cast<FakeTable&> (*outputTable); }

    protected:
        std::unique_ptr<TableHeader> createInputHeader() override { return std::make_unique<FakeHeader> (true, "Left Things"); }
        std::unique_ptr<TableHeader> createOutputHeader() override { return std::make_unique<FakeHeader> (false, "Right Things"); }
        std::unique_ptr<ChannelTable> createInputTable() override { return std::make_unique<FakeTable> (true, this, inputCount); }
        std::unique_ptr<ChannelTable> createOutputTable() override { return std::make_unique<FakeTable> (false, this, outputCount); }

    private:
        int inputCount, outputCount;
    };

    // A number of its own, not read from the table: if the table's row height changes, clicks and
    // pixel probes here land in the wrong place and the tests fail.
    constexpr int rowHeight = 32;

    juce::Point<float> rowPoint (int row, float x = 60.0f)
    {
        // Middle of the row in the table's own coordinates, without the header: row 2 gives y = 2
        // * 32 + 16 = 80. The default x of 60 lies in the name column.
        return { x, (float)(row * rowHeight + rowHeight / 2) };
    }

    const juce::ModifierKeys none{};
    const juce::ModifierKeys ctrl{ juce::ModifierKeys::ctrlModifier };
    const juce::ModifierKeys shift{ juce::ModifierKeys::shiftModifier };
    const juce::ModifierKeys shiftCtrl{ juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier };

    juce::Colour background (juce::Component& c)
    {
        return c.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }

    /** Channel arithmetic written out, so that a wrong factor shows. */
    juce::uint32 brightened (juce::Colour c, float k)
    {
        // Divides the distance to 255 by 1 + k and cuts off the fraction. For v = 40 and k = 0.05:
        // 215 / 1.05 = 204.76, cut to 204, gives 51. A channel at 255 stays there.
        const auto up = [k] (juce::uint8 v)
        { return (juce::uint32) (255 - (int)((255 - v) / (1.0f + k))); };
        return ((juce::uint32)c.getAlpha() << 24) | (up (c.getRed()) << 16) | (up (c.getGreen()) << 8) | up (c.getBlue());
    }

    juce::uint32 darkened (juce::Colour c, float k)
    {
        // Divides the value itself and cuts off the fraction: v = 50 and k = 0.1 give 45.45, so
        // 45. Alpha is carried over unchanged.
        const auto down = [k] (juce::uint8 v)
        { return (juce::uint32) (int)(v / (1.0f + k)); };
        return ((juce::uint32)c.getAlpha() << 24) | (down (c.getRed()) << 16) | (down (c.getGreen()) << 8) | down (c.getBlue());
    }

    /** True when some pixel of the area differs from the colour. */
    bool hasInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour paper)
    {
        // Right and bottom edges are exclusive, and an empty area has no ink. The area has to lie
        // inside the image: JUCE returns a transparent colour for pixels outside, which would
        // count as ink on opaque paper.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != paper)
                    return true;

        return false;
    }

    struct Click
    {
        int row; // -1: below the last row
        juce::ModifierKeys mods;
        // Left is the default, so a case names the button only for a right press.
        bool left = true;
    };

    TEST (ChannelTable, SelectionFollowsClicksAndModifiers)
    {
        // The anchor is the fixed end of a shift range. Clicking 1, then 4 with ctrl, moves the
        // anchor to 4; shift on 6 then drops row 1 and selects 4 to 6, while shift+ctrl would have
        // kept row 1 as well.
        const struct
        {
            const char* what;
            std::vector<Click> clicks;
            std::set<int> selected;
            // Can be a row that is not selected: click 1, ctrl 3, ctrl 1 leaves { 3 } selected
            // with the anchor on 1. The value -1 means no anchor.
            int anchor;
        } cases[] = {
            { "plain click", { { 2, none } }, { 2 }, 2 },
            { "plain click replaces", { { 1, none }, { 4, none } }, { 4 }, 4 },
            { "ctrl adds and anchors", { { 1, none }, { 3, ctrl } }, { 1, 3 }, 3 },
            { "ctrl on a selected row removes it and anchors", { { 1, none }, { 3, ctrl }, { 1, ctrl } }, { 3 }, 1 },
            { "shift selects the range", { { 5, none }, { 2, shift } }, { 2, 3, 4, 5 }, 5 },
            { "shift replaces, anchor stays", { { 1, none }, { 4, ctrl }, { 6, shift } }, { 4, 5, 6 }, 4 },
            { "shift+ctrl adds the range", { { 0, none }, { 5, ctrl }, { 7, shiftCtrl } }, { 0, 5, 6, 7 }, 5 },
            { "shift without anchor is a plain click", { { 3, shift } }, { 3 }, 3 },
            { "shift+ctrl without anchor is ctrl", { { 3, shiftCtrl }, { 5, shiftCtrl } }, { 3, 4, 5 }, 3 },
            { "right press on a row changes nothing", { { 1, none }, { 4, none, false } }, { 1 }, 1 },
            { "right press below the rows clears", { { 1, none }, { 2, ctrl }, { -1, none, false } }, {}, -1 },
            { "left press below the rows clears", { { 1, none }, { -1, none } }, {}, -1 },
        };

        for (const auto& c : cases)
        {
            // A new panel for each case, because selection and anchor carry over from one click to
            // the next.
            FakePanel panel (8, 8);
            panel.setSize (800, 40 + 8 * rowHeight);
            auto& table = panel.in();

            for (const auto& click : c.clicks)
            {
                // 8.5 * 32 = 272 is half a row past the eighth row, which ends at 256, so the
                // press hits no row.
                const auto at = click.row < 0 ? juce::Point<float> (60.0f, 8.5f * rowHeight) : rowPoint (click.row);

                if (click.left)
                    OkariTest::click (table, at, click.mods);
                else
                    OkariTest::rightMouseDown (table, at, click.mods);
            }

            EXPECT_EQ (table.getSelectedRows(), c.selected) << c.what;
            EXPECT_EQ (table.getAnchorRow(), c.anchor) << c.what;
            // The two sides keep separate selections: clicks on the inputs must leave the outputs
            // alone.
            EXPECT_TRUE (panel.out().getSelectedRows().empty()) << c.what;
        }
    }

    TEST (ChannelTable, MiddlePressBelowTheRowsClearsTheSelection)
    {
        FakePanel panel (4, 4);
        panel.setSize (800, 400);
        auto& table = panel.in();
        OkariTest::click (table, rowPoint (2));
        ASSERT_EQ (table.getSelectedRows(), std::set<int>{ 2 });

        // y = 5.5 * 32 = 176 is past the four rows, which end at 128. What clears the selection is
        // the position, not the left or right button.
        OkariTest::mouseDown (table, { 60.0f, 5.5f * rowHeight }, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier));
        EXPECT_TRUE (table.getSelectedRows().empty());
        EXPECT_EQ (table.getAnchorRow(), -1);
    }

    TEST (ChannelTable, RightClickKeepsAMultiSelectionOrSelectsTheRowThenAsksForTheMenu)
    {
        FakePanel panel (8, 8);
        panel.setSize (800, 400);
        auto& table = panel.in();
        std::vector<std::pair<int, std::set<int>>> requests;
        table.onRowMenuRequested = [&] (int row, const juce::MouseEvent& event)
        {
            EXPECT_TRUE (event.mods.isPopupMenu());
            // Copies the selection as it stands during the callback. The expected { 6 } for row 6
            // therefore shows that the row is selected before the menu is asked for.
            requests.emplace_back (row, table.getSelectedRows());
        };

        OkariTest::click (table, rowPoint (1));
        OkariTest::click (table, rowPoint (3), shift);
        OkariTest::rightClick (table, rowPoint (2));
        OkariTest::rightClick (table, rowPoint (6));
        // Below the rows, at y 272 with the last row ending at 256, no menu is requested, so the
        // expected list has no third entry.
        OkariTest::rightClick (table, { 60.0f, 8.5f * rowHeight });
        OkariTest::click (table, rowPoint (4)); // a left click asks for nothing

        // Row 2 lies inside the selected 1 to 3, so the right click keeps all three; row 6 lies
        // outside, so it replaces them.
        const std::vector<std::pair<int, std::set<int>>> expected{ { 2, { 1, 2, 3 } }, { 6, { 6 } } };
        EXPECT_EQ (requests, expected);
        EXPECT_EQ (table.getSelectedRows(), std::set<int>{ 4 });
    }

    TEST (ChannelTable, ATableWithoutRowsDrawsNothingAndAPressClearsItsSelection)
    {
        FakePanel panel (3, 0);
        panel.setSize (800, 300);
        auto& left = panel.in();
        OkariTest::click (left, rowPoint (1));
        left.names.clear();
        left.refreshRows();
        EXPECT_EQ (left.getSelectedRows(), std::set<int>{ 1 }); // stale until the next press

        // With no rows, no y belongs to a row, so even a press where row 0 used to be counts as
        // one on empty space and clears the selection.
        OkariTest::click (left, rowPoint (0));
        EXPECT_TRUE (left.getSelectedRows().empty());

        const auto image = OkariTest::snapshot (panel);
        const auto bg = background (panel);
        // Spans both halves from just under the header, y 41..299. The output side had no rows
        // from the start.
        EXPECT_FALSE (hasInk (image, { 0, 41, 800, 259 }, bg));
    }

    TEST (ChannelTable, LayoutStacksRowsAndHeadersAndScrollsBackToTheTop)
    {
        FakePanel panel (20, 3);
        // An odd width shows who gets the spare pixel: 801 / 2 = 400 for the inputs and the
        // remaining 401 for the outputs.
        panel.setSize (801, 240);
        auto& table = panel.in();

        EXPECT_EQ (panel.getInputHeader()->getBounds(), juce::Rectangle<int> (0, 0, 400, 40));
        EXPECT_EQ (panel.getOutputHeader()->getBounds(), juce::Rectangle<int> (400, 0, 401, 40));
        EXPECT_EQ (panel.getInputViewport().getBounds(), juce::Rectangle<int> (0, 40, 400, 200));
        EXPECT_EQ (table.getHeight(), 20 * rowHeight);
        // Three rows need only 96 pixels, but the table is stretched to the 200 pixel viewport, so
        // presses below the last row still land on it.
        EXPECT_EQ (panel.out().getHeight(), 200);
        // The full width of its half, although 640 pixels of rows scroll in a 200 pixel view: no
        // width is given up to a scroll bar.
        EXPECT_EQ (table.getWidth(), 400);

        // Row 5 starts at 5 * 32 = 160. The number takes 50 pixels, the name 200, and the meter
        // what is left of 400, which is 150. This table has no toggle column, so those bounds are
        // empty.
        const auto& row = table.getRows()[5];
        EXPECT_EQ (row.channelIndex, 5);
        EXPECT_TRUE (row.toggleBounds.isEmpty());
        EXPECT_EQ (row.numberBounds, juce::Rectangle<int> (0, 160, 50, 32));
        EXPECT_EQ (row.nameBounds, juce::Rectangle<int> (50, 160, 200, 32));
        EXPECT_EQ (row.meterBounds, juce::Rectangle<int> (250, 160, 150, 32));

        EXPECT_EQ (table.rowAtY (0), 0);
        // Row 1 covers y 32..63, so 63 is its last pixel and 64 the first of row 2.
        EXPECT_EQ (table.rowAtY (63), 1);
        EXPECT_EQ (table.rowAtY (64), 2);
        EXPECT_EQ (table.rowAtY (20 * rowHeight), -1);
        // Needs a check of its own: in C++ -1 / 32 is 0, so division alone would report row 0 for
        // a point above the table.
        EXPECT_EQ (table.rowAtY (-1), -1);

        panel.getInputViewport().setViewPosition (0, 300);
        ASSERT_EQ (panel.getInputViewport().getViewPositionY(), 300);
        // The viewport becomes 640 high, exactly the height of 20 rows. Nothing is left to scroll,
        // so the old offset of 300 has to fall back to 0.
        panel.setSize (801, 20 * rowHeight + 40);
        EXPECT_EQ (panel.getInputViewport().getViewPositionY(), 0);
    }

    TEST (ChannelTable, EnsureRowVisibleScrollsJustEnough)
    {
        FakePanel panel (20, 3);
        panel.setSize (800, 40 + 160); // five rows visible
        auto& table = panel.in();
        auto& view = panel.getInputViewport();

        // Row 9 ends at 320 and the view is 160 high, so the smallest offset that shows all of it
        // is 320 - 160 = 160.
        table.ensureRowVisible (9);
        EXPECT_EQ (view.getViewPositionY(), 10 * rowHeight - 160);
        // Row 7 covers 224..255, already inside the view at 160..319, so nothing moves.
        table.ensureRowVisible (7);
        EXPECT_EQ (view.getViewPositionY(), 10 * rowHeight - 160);
        // Row 2 lies above the view, so this time its top edge, 64, becomes the offset.
        table.ensureRowVisible (2);
        EXPECT_EQ (view.getViewPositionY(), 2 * rowHeight);
        // Not one of the 20 rows: the request is ignored and the offset stays.
        table.ensureRowVisible (25);
        EXPECT_EQ (view.getViewPositionY(), 2 * rowHeight);
    }

    TEST (ChannelTable, HeadersShowTitlesAndColumnTitles)
    {
        FakePanel panel (2, 2);
        panel.setSize (800, 200);
        const auto image = OkariTest::snapshot (panel);
        const auto band = juce::Colour (darkened (background (panel), 0.1f));

        EXPECT_TRUE (OkariTest::pixelIs (image, 2, 2, band.getARGB()));
        EXPECT_TRUE (OkariTest::pixelIs (image, 402, 2, band.getARGB()));
        EXPECT_TRUE (hasInk (image, { 10, 0, 100, 20 }, band));    // title
        // The areas of the column titles end at y 38, since the line at y 39 would otherwise count
        // as ink.
        EXPECT_TRUE (hasInk (image, { 5, 20, 40, 19 }, band));     // "#"
        EXPECT_TRUE (hasInk (image, { 60, 20, 40, 19 }, band));    // "Name"
        EXPECT_TRUE (hasInk (image, { 260, 20, 40, 19 }, band));   // "Meter"
        EXPECT_FALSE (hasInk (image, { 110, 20, 130, 19 }, band)); // nothing after "Name" in its column
        EXPECT_FALSE (hasInk (image, { 310, 20, 80, 19 }, band));  // nor after "Meter"

        const auto line = background (panel).contrasting (0.2f);
        EXPECT_TRUE (OkariTest::pixelIs (image, 200, 39, line.getARGB()));
    }

    TEST (ChannelTable, RowsAlternateAndCarryNumbersNamesAndSeparators)
    {
        FakePanel panel (3, 0);
        panel.setSize (800, 200);
        const auto image = OkariTest::snapshot (panel);
        const auto bg = background (panel);

        EXPECT_TRUE (OkariTest::pixelIs (image, 2, 40 + 10, bg.getARGB()));
        EXPECT_TRUE (OkariTest::pixelIs (image, 2, 40 + rowHeight + 10, brightened (bg, 0.05f)));
        EXPECT_TRUE (OkariTest::pixelIs (image, 2, 40 + 2 * rowHeight + 10, bg.getARGB()));
        // The line under each row lies on the next row's first line, so the
        // brighter band of an odd row covers the line above it.
        EXPECT_TRUE (OkariTest::pixelIs (image, 120, 40 + 2 * rowHeight, darkened (bg, 0.1f)));
        // Row 2 covers y 104..135 and its line lies at 136. No further row is painted there, so
        // the line stays visible even under the last row.
        EXPECT_TRUE (OkariTest::pixelIs (image, 120, 40 + 3 * rowHeight, darkened (bg, 0.1f)));
        EXPECT_TRUE (OkariTest::pixelIs (image, 120, 40 + rowHeight, brightened (bg, 0.05f)));

        EXPECT_TRUE (hasInk (image, { 15, 40 + 8, 30, 16 }, bg));                  // number
        EXPECT_TRUE (hasInk (image, { 60, 40 + 8, 40, 16 }, bg));                  // name
        // Starts at y 137 to leave out the last row's line at 136.
        EXPECT_FALSE (hasInk (image, { 0, 40 + 3 * rowHeight + 1, 800, 40 }, bg)); // below the last row
    }

    TEST (ChannelTable, MeterBarsAndZones)
    {
        // The meter column starts at 250 and is 150 wide: area x 260..389, inner x 261..388 (Wi 128), y 6..25, inner 7..24.
        const float wi = 128.0f;
        const int innerX = 261;
        // Turns a fraction of the meter into an x: 54 / 70 of 128 is 98.7, cut to 98, so x = 359.
        const auto probeX = [&] (float fraction)
        { return innerX + (int)(fraction * wi); };

        // The scale runs from -60 to +10 dB, so the bar's end is (level + 60) / 70: -6 gives 54 /
        // 70, and 25 is held at 1. A level on a boundary takes the louder colour: -18 is yellow,
        // -6 orange, 0 red.
        const struct
        {
            float level;
            juce::uint32 bar; // 0: no bar
            float barEnd;     // fraction of the inner width
        } cases[] = {
            { 0.0f, 0xffff0000, 60.0f / 70.0f },
            { 10.0f, 0xffff0000, 1.0f },
            { 25.0f, 0xffff0000, 1.0f },
            { -6.0f, 0xffffa500, 54.0f / 70.0f },
            { -12.0f, 0xffffff00, 48.0f / 70.0f },
            { -18.0f, 0xffffff00, 42.0f / 70.0f },
            { -30.0f, 0xff008000, 30.0f / 70.0f },
            { -60.0f, 0, 0.0f },
            { -100.0f, 0, 0.0f },
        };

        FakePanel panel ((int)std::size (cases), 0);
        panel.setSize (800, 40 + (int)std::size (cases) * rowHeight);

        for (size_t i = 0; i < std::size (cases); ++i)
            panel.in().levels[i] = cases[i].level;

        // A picture of the table alone, so row y values need no header offset, unlike in the tests
        // that capture the panel.
        const auto image = OkariTest::snapshot (panel.in());

        for (size_t i = 0; i < std::size (cases); ++i)
        {
            const auto& c = cases[i];
            const int y = (int)i * rowHeight + 16;
            SCOPED_TRACE (c.level);

            EXPECT_TRUE (OkariTest::pixelIs (image, 260, y, 0xff555555)); // outline
            EXPECT_TRUE (OkariTest::pixelIs (image, 300, (int)i * rowHeight + 6, 0xff555555));

            if (c.bar != 0)
            {
                EXPECT_TRUE (OkariTest::pixelIs (image, innerX + 1, y, c.bar));
                // Probes stay two pixels away from the computed end, so that the cut-off fraction
                // or a blended edge pixel does not decide the result.
                EXPECT_TRUE (OkariTest::pixelIs (image, probeX (c.barEnd) - 2, y, c.bar));
            }
            else
            {
                // Green zone at 0x33 over black.
                EXPECT_TRUE (OkariTest::pixelIs (image, innerX + 1, y, 0xff001900));
            }

            // A full bar has no background to its right: for 1.0 the probe would fall at 261 + 128
            // + 2 = 391, outside the meter.
            if (c.bar != 0 && c.barEnd < 0.97f)
            {
                EXPECT_FALSE (OkariTest::pixelIs (image, probeX (c.barEnd) + 2, y, c.bar));
            }
        }

        // Zone backgrounds of the silent row: 0x33 of each colour over black.
        const int y = 7 * rowHeight + 16;
        // The borders are -18, -6 and 0 dB on the same scale: 42 / 70 = 0.6, 54 / 70 = 0.771 and
        // 60 / 70 = 0.857. 0x33 is a fifth of full alpha, so 0x80 green over black becomes 25, or
        // 0x19.
        const struct
        {
            float from, to;
            juce::uint32 colour;
        } zones[] = { { 0.0f, 0.6f, 0xff001900 }, { 0.6f, 0.7714286f, 0xff333300 }, { 0.7714286f, 0.85714287f, 0xff332100 }, { 0.85714287f, 1.0f, 0xff330000 } };

        for (const auto& zone : zones)
        {
            EXPECT_TRUE (OkariTest::pixelIs (image, probeX (zone.from) + 2, y, zone.colour)) << zone.from;
            EXPECT_TRUE (OkariTest::pixelIs (image, probeX (zone.to) - 2, y, zone.colour)) << zone.to;
        }
    }

    TEST (ChannelTable, SelectedRowsAreOutlinedInTheirColourAndKeepTheStripe)
    {
        FakePanel panel (3, 0);
        panel.setSize (800, 200);
        auto& table = panel.in();
        table.colours[1] = juce::Colour (0xff2ecc71);
        table.colours[2] = juce::Colour (0x00123456); // no alpha: no colour
        OkariTest::click (table, rowPoint (0));
        // Ctrl keeps the rows already selected, so that all three are outlined in one picture.
        OkariTest::click (table, rowPoint (1), ctrl);
        OkariTest::click (table, rowPoint (2), ctrl);

        const auto image = OkariTest::snapshot (panel);
        const int top = 40; // the table starts under the header

        // Row 0: cornflower outline; row 1: green outline and stripe; row 2: cornflower, no stripe.
        EXPECT_TRUE (OkariTest::pixelIs (image, 200, top, 0xff6495ed));
        // With the line before, this shows an outline two pixels thick, at y 40 and 41.
        EXPECT_TRUE (OkariTest::pixelIs (image, 200, top + 1, 0xff6495ed));
        EXPECT_TRUE (OkariTest::pixelIs (image, 399, top + 10, 0xff6495ed));
        EXPECT_TRUE (OkariTest::pixelIs (image, 200, top + rowHeight, 0xff2ecc71));
        // Row 1 covers y 72..103, so 102 is the upper of the two bottom outline pixels.
        EXPECT_TRUE (OkariTest::pixelIs (image, 200, top + 2 * rowHeight - 2, 0xff2ecc71));
        EXPECT_TRUE (OkariTest::pixelIs (image, 2, top + rowHeight + 10, 0xff2ecc71)); // the stripe is drawn over the tint
        // y 104 is also where the separator under row 1 falls; the outline of the selected row 2
        // covers it.
        EXPECT_TRUE (OkariTest::pixelIs (image, 200, top + 2 * rowHeight, 0xff6495ed));
        EXPECT_FALSE (OkariTest::pixelIs (image, 1, top + 2 * rowHeight + 10, 0xff123456, 40));

        // The tint inside the outline: the outline colour at 0x26 over the row background.
        const auto tinted = background (panel).overlaidWith (juce::Colour (0x266495ed));
        // x 255 lies between the start of the meter column at 250 and the meter frame at 260, so
        // neither text, meter nor outline disturbs the colour.
        EXPECT_TRUE (OkariTest::pixelIs (image, 255, top + 10, tinted.getARGB(), 2));
    }

    TEST (ChannelTable, DoubleClickOnlyInTheNameColumnOpensTheEditor)
    {
        FakePanel panel (4, 0);
        panel.setSize (800, 200);
        auto& table = panel.in();

        OkariTest::doubleClick (table, rowPoint (1, 20.0f));  // number column
        OkariTest::doubleClick (table, rowPoint (1, 300.0f)); // meter column
        EXPECT_EQ (table.getNameEditor(), nullptr);

        OkariTest::doubleClick (table, rowPoint (1, 50.0f)); // the name column's left edge counts
        ASSERT_NE (table.getNameEditor(), nullptr);
        EXPECT_EQ (table.getEditingRow(), 1);
        EXPECT_EQ (table.getNameEditor()->editor.getText(), "In 2");
        // The name cell, 50..249 in x and 32 high, reduced by 8 pixels at each side and 2 at top
        // and bottom: 58, 34, 184 by 28.
        EXPECT_EQ (table.getNameEditor()->getBounds(), juce::Rectangle<int> (58, rowHeight + 2, 184, 28));

        OkariTest::doubleClick (table, rowPoint (2, 249.0f)); // its right edge is still inside
        EXPECT_EQ (table.getEditingRow(), 2);
        // Neither opens an editor on row 3 nor closes the one on row 2. The name column thus takes
        // in x 50 but not 250.
        OkariTest::doubleClick (table, rowPoint (3, 250.0f)); // one further is the meter
        EXPECT_EQ (table.getEditingRow(), 2);
    }

    TEST (ChannelTable, CommitRenamesAndAnEmptyCommitKeepsTheName)
    {
        FakePanel panel (4, 0);
        panel.setSize (800, 200);
        auto& table = panel.in();

        table.startRename (2);
        // The false keeps JUCE from sending a change message, so the text reaches the table only
        // through commit().
        table.getNameEditor()->editor.setText ("Kick", false);
        table.getNameEditor()->commit();
        EXPECT_EQ (table.names[2], "Kick");
        EXPECT_EQ (table.getNameEditor(), nullptr);
        EXPECT_EQ (table.getEditingRow(), -1);

        table.startRename (3);
        // Blanks alone count as empty: the editor closes, but the old name stays.
        table.getNameEditor()->editor.setText ("   ", false);
        table.getNameEditor()->commit();
        EXPECT_EQ (table.names[3], "In 4");
        EXPECT_EQ (table.getEditingRow(), -1);

        table.startRename (1);
        table.getNameEditor()->cancel();
        table.startRename (1);
        table.commitRename ({});
        // One log entry after four edits: the blank commit, the cancel and the empty
        // commitRename() did not reach setChannelName().
        EXPECT_EQ (table.renames, juce::StringArray ("2=Kick"));

        table.startRename (7); // not a row
        EXPECT_EQ (table.getNameEditor(), nullptr);
        // Lets any messages still waiting run while the panel exists.
        OkariTest::pumpMessages();
    }

    void pressTab (Table& table, bool backwards)
    {
        auto* editor = table.getNameEditor();
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_NE (editor, nullptr);
        // Calls the key listener directly, so no window or keyboard focus is needed. The name is
        // committed before this returns, but the next editor opens later from the message loop.
        Okari::InlineTextEditor::TabKeyListener listener (*editor);
        listener.keyPressed (juce::KeyPress (juce::KeyPress::tabKey, backwards ? juce::ModifierKeys::shiftModifier : 0, 0),
                             &editor->editor);
    }

    TEST (ChannelTable, TabCommitsAndMovesTheEditorWrappingAtBothEnds)
    {
        FakePanel panel (4, 0);
        // The viewport shows two of the four rows, so moving between the first and the last row
        // has to scroll.
        panel.setSize (800, 40 + 2 * rowHeight);
        auto& table = panel.in();

        table.startRename (3);
        table.getNameEditor()->editor.setText ("Last", false);
        // Row 3 is the last of four, so Tab wraps to row 0; further down, shift+Tab takes row 0
        // back to row 3.
        pressTab (table, false);
        EXPECT_EQ (table.names[3], "Last");
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return table.getNameEditor() != nullptr; }));
        EXPECT_EQ (table.getEditingRow(), 0);
        EXPECT_EQ (panel.getInputViewport().getViewPositionY(), 0);

        table.getNameEditor()->editor.setText ("First", false);
        pressTab (table, true);
        EXPECT_EQ (table.names[0], "First");
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return table.getNameEditor() != nullptr; }));
        EXPECT_EQ (table.getEditingRow(), 3);
        // Four rows are 128 high and the view 64, so showing the last row needs an offset of 64.
        EXPECT_EQ (panel.getInputViewport().getViewPositionY(), 2 * rowHeight); // scrolled so the last row shows
    }

    TEST (ChannelTable, TwoHundredTabMovesInARow)
    {
        FakePanel panel (5, 0);
        panel.setSize (800, 200);
        auto& table = panel.in();
        table.startRename (0);

        for (int i = 0; i < 200; ++i)
        {
            const int expected = i % 5;
            // Waits for the row as well as the editor; each move changes the row, so an editor
            // from the previous step cannot satisfy this.
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return table.getEditingRow() == expected && table.getNameEditor() != nullptr; }));
            table.getNameEditor()->editor.setText ("Name " + juce::String (i), false);
            pressTab (table, false);
        }

        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return table.getNameEditor() != nullptr; }));
        EXPECT_EQ (table.getEditingRow(), 0);
        // The last round, i = 199, edits row 199 % 5 = 4, and its Tab wraps to row 0. With 200 log
        // entries, each Tab has committed exactly once.
        EXPECT_EQ (table.names[4], "Name 199");
        EXPECT_EQ (table.renames.size(), 200);
        // Only the open editor remains among the table's visible children.
        int visibleEditors = 0;

        for (auto* child : table.getChildren())
            visibleEditors += child->isVisible() ? 1 : 0;

        EXPECT_EQ (visibleEditors, 1);
    }

    TEST (ChannelTable, RefreshingRowsClosesTheEditorAndDeletingATableWithAPendingTabIsHarmless)
    {
        auto panel = std::make_unique<FakePanel> (3, 0);
        panel->setSize (800, 200);
        auto& table = panel->in();
        table.startRename (1);
        table.refreshRows();
        EXPECT_EQ (table.getNameEditor(), nullptr);
        EXPECT_EQ (table.getEditingRow(), -1);

        table.startRename (2);
        // Leaves the step to the next row waiting in the message queue when the panel is deleted.
        pressTab (table, false);
        panel.reset();
        // Runs that waiting step with the table gone. The table reference above dangles from here
        // on and must not be used.
        OkariTest::pumpMessages (50);
    }
} // namespace ChannelTableTests
