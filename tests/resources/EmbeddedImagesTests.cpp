/*
 * Checks the embedded PNG images in three ways: as pixels, as bytes and as served by
 * EmbeddedImages. The pixel tests treat most images as strips of square cells and compare cells,
 * or halves of cells, byte by byte; they also probe single points for opacity and brightness.
 * Decoded images are shared between tests through one map, which is emptied when the suite ends.
 * Several tests also write a contact sheet for people to look at, which nothing here compares. The
 * last tests redraw the images with the generator, search the repository for raster files and
 * follow a background decode until painting can use it.
 */
#include "resources/EmbeddedImages.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <map>

using Okari::EmbeddedImages;

namespace
{
    // Side of one square cell in source pixels. Cell k of a strip starts at x = k * 256.
    constexpr int frame = 256;

    const char* const knobNames[] = {
        "knob_6x12_pink_128_2x.png",
        "knob_6x12_red_128_2x.png",
        "knob_6x12_blue_128_2x.png",
        "knob_6x12_yellow_128_2x.png",
        "knob_6x12_grey_128_2x.png",
        "knob_6x12_green_128_2x.png",
    };

    // Decoding a filmstrip takes a while: each is decoded once per run and
    // released before JUCE shuts down.
    std::map<juce::String, juce::Image> decodedImages;

    // Returns the shared decoded image, decoding it on first use. A name that gives no image stays
    // null in the map and is looked up again on the next call. The reference survives later calls,
    // because std::map does not move its elements when others are inserted; it ends when the
    // suite's teardown clears the map.
    const juce::Image& load (const juce::String& name)
    {
        auto& image = decodedImages[name];

        if (image.isNull())
            image = EmbeddedImages::get (name);

        return image;
    }

    class EmbeddedImagesTest : public ::testing::Test
    {
    protected:
        static void TearDownTestSuite()
        {
            // The map lets go first: releaseUnusedImages drops only images that nothing else still
            // refers to.
            decodedImages.clear();
            juce::ImageCache::releaseUnusedImages();
        }
    };

    // Compares two equally sized regions as raw pixel bytes. Regions of different size, or images
    // of different pixel format, count as unequal. Both rectangles must lie inside their images,
    // since the pixel pointers are not range-checked here.
    bool regionsEqual (const juce::Image& a, juce::Rectangle<int> ra, const juce::Image& b, juce::Rectangle<int> rb)
    {
        if (ra.getWidth() != rb.getWidth() || ra.getHeight() != rb.getHeight() || a.getFormat() != b.getFormat())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

        // Goes row by row because a region is only a slice of a wide strip, and the two images may
        // have different line strides. A 128-pixel half with 4 bytes per pixel compares 512 bytes
        // per row.
        for (int y = 0; y < ra.getHeight(); ++y)
            if (std::memcmp (da.getPixelPointer (ra.getX(), ra.getY() + y),
                             db.getPixelPointer (rb.getX(), rb.getY() + y),
                             static_cast<size_t> (ra.getWidth() * da.pixelStride))
                != 0)
                return false;

        return true;
    }

    bool regionsEqual (const juce::Image& image, juce::Rectangle<int> a, juce::Rectangle<int> b)
    {
        return regionsEqual (image, a, image, b);
    }

    // Rectangle within cell index, full height. For example, cell (3, 128, 128) starts at x = 3 *
    // 256 + 128 = 896 and is 128 wide.
    juce::Rectangle<int> cell (int index, int x = 0, int width = frame)
    {
        return { index * frame + x, 0, width, frame };
    }

    // The left half of a cell; muteHalf (5) covers x 1280 to 1407, and soloHalf (5) continues from
    // 1408.
    juce::Rectangle<int> muteHalf (int index)
    {
        return cell (index, 0, frame / 2);
    }
    juce::Rectangle<int> soloHalf (int index)
    {
        return cell (index, frame / 2, frame / 2);
    }

    // getPixelAt answers transparent for a point outside the image, so an alpha of 0 proves
    // something only when the image is known to be large enough. The strip tests check the width
    // first.
    int alphaAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getAlpha();
    }

    // Where a probing test leaves its picture for people to look at.
    void saveSnapshot (const juce::Image& image)
    {
        // The file is named after the running test, so a test has one snapshot; a second call from
        // the same test would replace the first.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto folder = juce::File (OKARI_SNAPSHOT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (juce::String (info->test_suite_name()) + "." + info->name() + ".png");
        // FileOutputStream appends to a file that already exists, so the picture of an earlier run
        // has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Frames shown at their real size and at the sizes the strips draw them.
    juce::Image knobSheet()
    {
        const int frames[] = { 0, 50, 100, 150, 199 };
        const int sizes[] = { 128, 45, 27 };
        // Five frames of six knobs make 30 columns of 132 pixels. The height is the sum of the
        // three rows, each its size plus a gap of 4: 132 + 49 + 31.
        const auto columns = static_cast<int> (std::size (frames) * std::size (knobNames));
        juce::Image sheet (juce::Image::ARGB, columns * 132, 132 + 49 + 31, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff303030));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        int column = 0;

        for (const auto* name : knobNames)
        {
            for (const auto k : frames)
            {
                // The rows start at y = 2, 134 and 183 as each size and its gap are added.
                int y = 2;

                for (const auto size : sizes)
                {
                    g.drawImage (load (name), column * 132 + 2, y, size, size, k * frame, 0, frame, frame);
                    y += size + 4;
                }

                ++column;
            }
        }

        return sheet;
    }

TEST_F (EmbeddedImagesTest, EveryImageHasItsExactSizeAndUnknownNamesGiveNothing)
{
    // The knob strips are 201 cells wide (201 * 256 = 51456) and the button strips 9 (9 * 256 =
    // 2304).
    const std::pair<const char*, juce::Point<int>> expected[] = {
        { "knob_6x12_pink_128_2x.png", { 51456, 256 } },
        { "knob_6x12_red_128_2x.png", { 51456, 256 } },
        { "knob_6x12_blue_128_2x.png", { 51456, 256 } },
        { "knob_6x12_yellow_128_2x.png", { 51456, 256 } },
        { "knob_6x12_grey_128_2x.png", { 51456, 256 } },
        { "knob_6x12_green_128_2x.png", { 51456, 256 } },
        { "fader_128_2x.png", { 256, 256 } },
        { "mute_solo_128_2x.png", { 2304, 256 } },
        { "mute_128_2x.png", { 2304, 256 } },
        { "okari_icon_512.png", { 512, 512 } },
    };

    // Comparing the counts makes an embedded image without an entry in this table fail the test.
    EXPECT_EQ (EmbeddedImages::getFileNames().size(), static_cast<int> (std::size (expected)));

    for (const auto& [name, size] : expected)
    {
        SCOPED_TRACE (name);
        const auto& image = load (name);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), size.x);
        EXPECT_EQ (image.getHeight(), size.y);
        EXPECT_TRUE (image.hasAlphaChannel());

        const auto raw = EmbeddedImages::getRawData (name);
        ASSERT_NE (raw.data, nullptr);
        EXPECT_GT (raw.size, 8u);
        // The raw data starts with the PNG signature: it is the encoded file, not decoded pixels.
        EXPECT_EQ (std::memcmp (raw.data, "\x89PNG\r\n\x1a\n", 8), 0);
    }

    EXPECT_TRUE (EmbeddedImages::get ("missing.png").isNull());
    EXPECT_TRUE (EmbeddedImages::get ("").isNull());
    // Names match by exact case, so an upper-case spelling of an embedded name finds nothing.
    EXPECT_TRUE (EmbeddedImages::get ("FADER_128_2X.PNG").isNull());
    EXPECT_EQ (EmbeddedImages::getRawData ("missing.png").data, nullptr);
    EXPECT_EQ (EmbeddedImages::getRawData ("missing.png").size, 0u);
}

TEST_F (EmbeddedImagesTest, KnobFramesStepEveryFrameRepeatTheLastAndKeepTheirCornersClear)
{
    for (const auto* name : knobNames)
    {
        SCOPED_TRACE (name);
        const auto& strip = load (name);
        ASSERT_EQ (strip.getWidth(), 201 * frame);

        // The last pair compared is 198 and 199. The strip therefore holds 200 successive steps,
        // and cell 200 only repeats cell 199.
        for (int k = 0; k < 199; ++k)
            EXPECT_FALSE (regionsEqual (strip, cell (k), cell (k + 1))) << "frames " << k << " and " << k + 1;

        EXPECT_TRUE (regionsEqual (strip, cell (199), cell (200)));

        // Checks a 16 by 16 block in each corner of each cell; frame - 16 = 240 makes the far
        // blocks cover 240 to 255. The fatal assertion stops at the first bad pixel instead of
        // reporting thousands.
        for (int k = 0; k <= 200; ++k)
            for (const auto corner : { juce::Point<int> (0, 0), { frame - 16, 0 }, { 0, frame - 16 }, { frame - 16, frame - 16 } })
                for (int dy = 0; dy < 16; ++dy)
                    for (int dx = 0; dx < 16; ++dx)
                        ASSERT_EQ (alphaAt (strip, k * frame + corner.x + dx, corner.y + dy), 0) << "frame " << k;
    }

    saveSnapshot (knobSheet());
}

TEST_F (EmbeddedImagesTest, KnobPointerFollowsTheValueAndTheArcStartsWhereTheStyleSays)
{
    // Centre frame of the pan knob: the light pointer stands straight up and
    // the body beside it stays dark.
    const auto& pink = load ("knob_6x12_pink_128_2x.png");
    // The centre of a cell is (128, 128) and y grows downwards, so this point lies 65 pixels above
    // the centre of frame 100.
    const auto up = pink.getPixelAt (100 * frame + 128, 128 - 65);
    EXPECT_EQ (up.getAlpha(), 255);
    EXPECT_GT (up.getBrightness(), 0.85f);

    // The points 24 pixels to either side, at nearly the same height, must be dark. Together with
    // the bright point between them they show a narrow pointer, not a light body.
    for (const auto dx : { -24, 24 })
        EXPECT_LT (pink.getPixelAt (100 * frame + 128 + dx, 128 - 62).getBrightness(), 0.4f);

    // Frame 0 points to -135 degrees (lower left), frame 199 to +135 degrees.
    const auto offset = static_cast<int> (std::round (65.0 / std::sqrt (2.0)));
    // Along a diagonal, a radius of 65 is 65 / 1.414, rounded to 46 pixels each way. Frame 0 is
    // probed at (82, 174), and frame 199 at the mirrored point (174, 174) of its own cell.
    EXPECT_GT (pink.getPixelAt (128 - offset, 128 + offset).getBrightness(), 0.85f);
    EXPECT_GT (pink.getPixelAt (199 * frame + 128 + offset, 128 + offset).getBrightness(), 0.85f);

    // At nine o'clock on the arc: pan styles fill from twelve o'clock, so only
    // their lowest frames reach it; send styles fill from the start angle.
    struct Case
    {
        const char* name;
        int frameIndex;
        // Whether the probed point of the arc is fully opaque in this frame, or at most faint.
        bool accentShown;
    };

    const Case cases[] = {
        { "knob_6x12_pink_128_2x.png", 0, true },
        { "knob_6x12_pink_128_2x.png", 199, false },
        { "knob_6x12_red_128_2x.png", 0, true },
        { "knob_6x12_red_128_2x.png", 199, false },
        { "knob_6x12_blue_128_2x.png", 0, false },
        { "knob_6x12_blue_128_2x.png", 199, true },
        { "knob_6x12_yellow_128_2x.png", 199, true },
        { "knob_6x12_green_128_2x.png", 199, true },
        { "knob_6x12_grey_128_2x.png", 0, false },
        { "knob_6x12_grey_128_2x.png", 199, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " frame " + juce::String (c.frameIndex));
        // 112 pixels left of the centre, at x = 16 of the cell and half its height.
        const auto arc = load (c.name).getPixelAt (c.frameIndex * frame + 128 - 112, 128);

        if (c.accentShown)
        {
            EXPECT_EQ (arc.getAlpha(), 255);
        }
        else
        {
            // A limit of 80 instead of 0 lets a faint, translucent arc remain where the accent
            // does not reach.
            EXPECT_LT (arc.getAlpha(), 80);
        }
    }

    // The switched-off send shows its arc without colour.
    const auto grey = load ("knob_6x12_grey_128_2x.png").getPixelAt (199 * frame + 16, 128);
    const auto blue = load ("knob_6x12_blue_128_2x.png").getPixelAt (199 * frame + 16, 128);
    // Both colours come from the same point of the highest frame, where the cases above require an
    // opaque arc, so saturation alone tells the two styles apart.
    EXPECT_LT (grey.getSaturation(), 0.05f);
    EXPECT_GT (blue.getSaturation(), 0.5f);
}

TEST_F (EmbeddedImagesTest, FaderThumbIsACapWithAnOpaqueIndexLineAndNothingAroundIt)
{
    const auto& thumb = load ("fader_128_2x.png");
    // The cap covers x 23 to 232 and y 68 to 187. Pixels outside it must be fully transparent;
    // inside, only the middle row has to be opaque throughout.
    const juce::Rectangle<int> cap (23, 68, 210, 120);

    for (int x = cap.getX(); x < cap.getRight(); ++x)
        ASSERT_EQ (alphaAt (thumb, x, 128), 255) << "x " << x;

    // The line is drawn on whole pixels: it is as dark at the cap's ends as in its middle.
    EXPECT_EQ (thumb.getPixelAt (cap.getX(), 125), thumb.getPixelAt (cap.getCentreX(), 125));
    // Equal ends and middle could also be equally light, so the darkness is checked separately.
    EXPECT_LT (thumb.getPixelAt (cap.getX(), 125).getBrightness(), 0.1f);

    for (int y = 0; y < frame; ++y)
        for (int x = 0; x < frame; ++x)
        {
            if (! cap.contains (x, y))
            {
                ASSERT_EQ (alphaAt (thumb, x, y), 0) << x << ", " << y;
            }
        }

    // Room for the thumb at its source size on the left and a 46-pixel copy starting at x = 260.
    juce::Image sheet (juce::Image::ARGB, 256 + 4 + 46 + 4, 260, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff303030));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageAt (thumb, 0, 0);
    g.drawImage (thumb, 260, 100, 46, 46, 0, 0, frame, frame);
    saveSnapshot (sheet);
}

TEST_F (EmbeddedImagesTest, MuteSoloCellsChangeOnlyTheirOwnHalfAndStayInsideTheButtonAreas)
{
    const auto& strip = load ("mute_solo_128_2x.png");
    ASSERT_EQ (strip.getWidth(), 9 * frame);

    // Cells 1 to 3 vary the mute half and must leave the solo half exactly as in cell 0.
    for (const auto k : { 1, 2, 3 })
    {
        SCOPED_TRACE ("mute cell " + juce::String (k));
        EXPECT_FALSE (regionsEqual (strip, muteHalf (k), muteHalf (0)));
        EXPECT_TRUE (regionsEqual (strip, soloHalf (k), soloHalf (0)));
    }

    // Cells 5 to 7 are the counterpart: the solo half varies and the mute half equals that of cell
    // 0.
    for (const auto k : { 5, 6, 7 })
    {
        SCOPED_TRACE ("solo cell " + juce::String (k));
        EXPECT_TRUE (regionsEqual (strip, muteHalf (k), muteHalf (0)));
        EXPECT_FALSE (regionsEqual (strip, soloHalf (k), soloHalf (0)));
    }

    // Every state looks different from every other.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
        {
            EXPECT_FALSE (regionsEqual (strip, muteHalf (a), muteHalf (b))) << a << " " << b;
            // Solo state 0 lives in cell 0, and states 1 to 3 in cells 5 to 7, hence the offset of
            // 4. Since b starts at 1, only a needs the special case.
            EXPECT_FALSE (regionsEqual (strip, soloHalf (a == 0 ? 0 : a + 4), soloHalf (b + 4))) << a << " " << b;
        }

    // Rectangle takes a width and a height, so these are written as right minus left and bottom
    // minus top. The areas overlap from x 130 to 137; a pixel may be drawn if either contains it.
    const juce::Rectangle<int> muteArea (32, 48, 138 - 32, 200 - 48);
    const juce::Rectangle<int> soloArea (130, 48, 240 - 130, 200 - 48);

    for (const auto k : { 0, 1, 2, 3, 5, 6, 7 })
    {
        SCOPED_TRACE ("cell " + juce::String (k));
        // One point well inside each button must be opaque. Otherwise an empty cell would pass the
        // transparency check below.
        EXPECT_EQ (alphaAt (strip, k * frame + 80, 134), 255);
        EXPECT_EQ (alphaAt (strip, k * frame + 180, 134), 255);

        for (int y = 0; y < frame; ++y)
            for (int x = 0; x < frame; ++x)
            {
                if (! muteArea.contains (x, y) && ! soloArea.contains (x, y))
                {
                    ASSERT_EQ (alphaAt (strip, k * frame + x, y), 0) << x << ", " << y;
                }
            }
    }

    // The pair as a channel strip draws it: each half cropped to the strip's
    // aspect, centred and moved 6 source pixels down.
    const int shownCells[][2] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 0, 5 }, { 0, 6 }, { 0, 7 }, { 2, 6 } };
    juce::Image sheet (juce::Image::ARGB, 8 * 56 + 4, 36 + 132, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff303030));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Each half is 26 by 32, so a 128-pixel-wide source needs 32 * 128 / 26 = 157 rows, capped at
    // the cell height. Centring gives (256 - 157) / 2 = 49, and the shift makes sy 55.
    const int w = 52, h = 32, half = w / 2, sh = juce::jmin (256, h * 128 / half), sy = (256 - sh) / 2 + 6;

    for (int i = 0; i < static_cast<int> (std::size (shownCells)); ++i)
    {
        // The two halves may come from different cells: the pair { 2, 6 } shows mute cell 2 beside
        // solo cell 6, a combination of two changed halves.
        g.drawImage (strip, i * 56 + 2, 2, half, h, shownCells[i][0] * frame, sy, 128, sh);
        g.drawImage (strip, i * 56 + 2 + half, 2, w - half, h, shownCells[i][1] * frame + 128, sy, 128, sh);
    }

    // Below the pairs, the first eight cells of the strip are scaled into one row, 452 pixels
    // wide.
    g.drawImage (strip, 0, 36, 8 * 56 + 4, 132, 0, 0, 8 * frame, frame);
    saveSnapshot (sheet);
}

TEST_F (EmbeddedImagesTest, SingleMuteCellsDifferAndStayInTheCentredSquare)
{
    const auto& strip = load ("mute_128_2x.png");
    ASSERT_EQ (strip.getWidth(), 9 * frame);

    // The four cells are compared pairwise over their full area, unlike the mute and solo strip,
    // where each half is compared by itself.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_FALSE (regionsEqual (strip, cell (a), cell (b))) << a << " " << b;

    // 128 pixels centred in a cell of 256 leave a margin of (256 - 128) / 2 = 64 on each side.
    const juce::Rectangle<int> square (64, 64, 128, 128);

    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (alphaAt (strip, k * frame + 128, 128), 255);

        for (int y = 0; y < frame; ++y)
            for (int x = 0; x < frame; ++x)
            {
                if (! square.contains (x, y))
                {
                    ASSERT_EQ (alphaAt (strip, k * frame + x, y), 0) << "cell " << k << " " << x << ", " << y;
                }
            }
    }

    juce::Image sheet (juce::Image::ARGB, 4 * 28 + 4, 28, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff303030));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Crops each cell to that square and draws it at 24 pixels, every 28 pixels from x = 2.
    for (int k = 0; k < 4; ++k)
        g.drawImage (strip, k * 28 + 2, 2, 24, 24, 64 + k * frame, 64, 128, 128);

    saveSnapshot (sheet);
}

TEST_F (EmbeddedImagesTest, GeneratorAloneMakesTheEmbeddedBytesAndTheCacheDecodesThemUnchanged)
{
    OkariTest::TempFolder temp;
    const juce::File folder (temp.get().string());
    const auto names = EmbeddedImages::getFileNames();

    // Three processes, each drawing a third of the images.
    std::vector<std::unique_ptr<juce::ChildProcess>> processes;

    // Process p takes names p, p + 3, p + 6 and so on, so ten names are split four, three and
    // three. All are started before the first wait, which lets them draw at the same time.
    for (int p = 0; p < 3; ++p)
    {
        juce::StringArray command{ OKARI_IMAGE_GENERATOR };

        for (int i = p; i < names.size(); i += 3)
            command.add (folder.getChildFile (names[i]).getFullPathName());

        processes.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (processes.back()->start (command, juce::ChildProcess::wantStdErr));
    }

    for (auto& process : processes)
    {
        // The limit is ten minutes for each process, counted from the moment its turn to be waited
        // for comes.
        ASSERT_TRUE (process->waitForProcessToFinish (600000));
        EXPECT_EQ (process->getExitCode(), 0u);
    }

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        juce::MemoryBlock drawn;
        ASSERT_TRUE (file.loadFileAsData (drawn));

        const auto raw = EmbeddedImages::getRawData (name);
        // Compares encoded bytes, not pixels, so the generator must give identical output on every
        // run, compression included.
        EXPECT_TRUE (drawn == juce::MemoryBlock (raw.data, raw.size));

        const auto fromFile = juce::ImageFileFormat::loadFrom (file);
        const auto& cached = load (name);
        ASSERT_TRUE (fromFile.isValid());
        // The program decodes its images itself: byte for byte what JUCE's reader gives.
        ASSERT_EQ (fromFile.getBounds(), cached.getBounds());
        // regionsEqual would report a different format merely as unequal; asserting it first names
        // the cause.
        ASSERT_EQ (fromFile.getFormat(), cached.getFormat());
        EXPECT_TRUE (regionsEqual (fromFile, fromFile.getBounds(), cached, cached.getBounds()));
    }

    // A second request is served from the cache.
    EXPECT_EQ (EmbeddedImages::get ("fader_128_2x.png"), load ("fader_128_2x.png"));
}

TEST_F (EmbeddedImagesTest, NoRasterImageIsCommitted)
{
    juce::ChildProcess git;

    // Without git, or outside a checkout, there is no list of committed files to judge, so the
    // test is skipped instead of failing.
    if (! git.start (juce::StringArray{ "git", "-C", OKARI_SOURCE_DIR, "ls-files" }, juce::ChildProcess::wantStdOut))
        GTEST_SKIP() << "git is not available";

    // The output is read to its end before waiting. A long listing could otherwise fill the pipe
    // and keep git from finishing.
    const auto listing = git.readAllProcessOutput();

    if (! git.waitForProcessToFinish (60000) || git.getExitCode() != 0)
        GTEST_SKIP() << "the sources are not a git checkout";

    juce::StringArray files;
    files.addLines (listing);
    files.removeEmptyStrings();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE (files.isEmpty());

    for (const auto& path : files)
    {
        // Lower-casing first catches endings such as .PNG as well.
        const auto lower = path.toLowerCase();
        EXPECT_FALSE (lower.endsWith (".png") || lower.endsWith (".jpg") || lower.endsWith (".jpeg")) << path;
    }
}

TEST_F (EmbeddedImagesTest, BackgroundDecodesReachPaintingOnlyThroughTheMessageThread)
{
    // The unknown name shares the request with a real one, so it must not keep the real image from
    // arriving.
    EmbeddedImages::decodeInBackground ({ "mute_128_2x.png", "no_such_image.png" });

    // Until the message loop takes the image over, painting gets none and
    // decodes nothing itself.
    EXPECT_TRUE (EmbeddedImages::getForPainting ("mute_128_2x.png").isNull());

    // Waits up to two minutes. Once this returns true, painting must be able to get the image.
    ASSERT_TRUE (EmbeddedImages::waitForBackgroundDecodes (120000));
    auto const painted = EmbeddedImages::getForPainting ("mute_128_2x.png");
    ASSERT_TRUE (painted.isValid());
    // Image's == asks whether both share the same pixel data, not whether the pixels look alike,
    // so it proves that no second copy was made. The pixels themselves are compared next.
    EXPECT_TRUE (painted == EmbeddedImages::get ("mute_128_2x.png")) << "one decoded copy, the cache's";
    EXPECT_TRUE (regionsEqual (painted, painted.getBounds(), load ("mute_128_2x.png"), painted.getBounds()));

    // Asking again starts nothing; the kept image is returned.
    EmbeddedImages::decodeInBackground ({ "mute_128_2x.png" });
    // With a timeout of 0 this can succeed only if no decode is pending.
    EXPECT_TRUE (EmbeddedImages::waitForBackgroundDecodes (0));
    EXPECT_TRUE (EmbeddedImages::getForPainting ("mute_128_2x.png") == painted);

    // An image nobody asked to decode in the background is decoded at once;
    // an unknown name gives none.
    EXPECT_TRUE (EmbeddedImages::getForPainting ("mute_solo_128_2x.png") == EmbeddedImages::get ("mute_solo_128_2x.png"));
    // Two null images would also compare equal above, so validity is checked separately.
    EXPECT_TRUE (EmbeddedImages::getForPainting ("mute_solo_128_2x.png").isValid());
    // This name was part of the background request too; having failed there, it must still give a
    // null image.
    EXPECT_TRUE (EmbeddedImages::getForPainting ("no_such_image.png").isNull());
}

} // namespace
