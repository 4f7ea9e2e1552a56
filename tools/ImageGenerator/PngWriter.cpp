/*
 * Turns an image into PNG bytes in memory through libpng. encode first brings the image to ARGB,
 * then feeds it to the library one row at a time, and libpng hands its output to appendToBlock,
 * which collects it in the block that encode returns. An empty block stands for failure.
 */
#include "PngWriter.h"

#include <png.h>

namespace
{
    void appendToBlock (png_structp png, png_bytep data, png_size_t size)
    {
        // The pointer is the address of out, which encode passes to png_set_write_fn.
        static_cast<juce::MemoryBlock*> (png_get_io_ptr (png))->append (data, size);
    }

    void flushNothing (png_structp) {}
} // namespace

juce::MemoryBlock PngWriter::encode (const juce::Image& image)
{
    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    const auto width = argb.getWidth();
    const auto height = argb.getHeight();
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    std::vector<png_byte> row (static_cast<size_t> (width) * 4);
    juce::MemoryBlock out;

    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;

    if (info == nullptr)
    {
        // One call serves both failures, as libpng accepts a null png here.
        png_destroy_write_struct (&png, nullptr);
        return {};
    }

    // libpng jumps back here on failure: every object is made before this point,
    // so the jump skips no destructor.
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        return {};
    }

    png_set_write_fn (png, &out, appendToBlock, flushNothing);
    png_set_IHDR (png, info, static_cast<png_uint_32> (width), static_cast<png_uint_32> (height), 8,
                  PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);

    for (int y = 0; y < height; ++y)
    {
        const auto* source = pixels.getLinePointer (y);
        auto* target = row.data();

        // JUCE keeps colours multiplied by alpha; PNG stores them straight.
        for (int x = 0; x < width; ++x, source += pixels.pixelStride, target += 4)
        {
            // Works on a copy, so the image keeps its premultiplied values: red 64 at alpha 128 is
            // written as about 127.
            auto p = *reinterpret_cast<const juce::PixelARGB*> (source);
            p.unpremultiply();
            target[0] = p.getRed();
            target[1] = p.getGreen();
            target[2] = p.getBlue();
            target[3] = p.getAlpha();
        }

        png_write_row (png, row.data());
    }

    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out;
}
