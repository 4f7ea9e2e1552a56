/*
 * Finds embedded PNG files by name in a table linked into the program and decodes them for the
 * interface. Plain requests decode on the calling thread and share the result through
 * juce::ImageCache. Painting requests go through one PaintingImages store, where a name may be
 * absent, pending or decoded; worker threads decode the pending ones and post each result to the
 * message thread, which alone fills the cache and repaints the windows. The store must be stopped,
 * and its threads joined, before its images are dropped.
 */
#include "EmbeddedImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Written by the assembler (EmbeddedImageData.S, made at configure time).
extern "C"
{
    // One table row, laid out field by field as the assembler writes it, so the order and types
    // here must match that file. The bytes are part of the program image: nobody frees them, and
    // their address stays the same for the whole run.
    struct OkariEmbeddedImageRecord
    {
        const char* name;
        const unsigned char* data;
        size_t size;
    };

    extern const OkariEmbeddedImageRecord okari_embedded_image_table[];
    extern const size_t okari_embedded_image_count;
}

namespace Okari
{
    namespace
    {
        // A linear, case-sensitive search. The returned pointer leads into the static table, so it
        // can be kept and passed to other threads without a copy.
        const OkariEmbeddedImageRecord* findRecord (const juce::String& fileName)
        {
            for (size_t i = 0; i < okari_embedded_image_count; ++i)
                if (fileName == okari_embedded_image_table[i].name)
                    return &okari_embedded_image_table[i];

            return nullptr;
        }

        // The read cursor over one embedded PNG. position never passes size, which readPngBytes
        // relies on when it subtracts them.
        struct PngSource
        {
            const unsigned char* data;
            size_t size;
            size_t position;
        };

        void readPngBytes (png_structp png, png_bytep out, png_size_t count)
        {
            auto& source = *static_cast<PngSource*> (png_get_io_ptr (png));

            // Compares with what is left instead of adding to position, so a huge count cannot
            // overflow. With size 100 and position 96, a request for 8 bytes exceeds the 4 left
            // and ends the read before anything is copied.
            if (count > source.size - source.position)
                png_error (png, "truncated");

            std::memcpy (out, source.data + source.position, count);
            source.position += count;
        }

        // libpng requires that its error handler does not return. This one jumps to the setjmp
        // made last on the jmp_buf that decode registered as the error pointer.
        [[noreturn]] void pngFailed (png_structp png, png_const_charp)
        {
            std::longjmp (*static_cast<std::jmp_buf*> (png_get_error_ptr (png)), 1);
        }

        void ignorePngWarning (png_structp, png_const_charp) {}

        // Only plain C objects live between setjmp and a longjmp out of libpng.
        bool readRgbaRows (png_structp png, png_infop info, std::jmp_buf& failed, png_bytepp rows)
        {
            if (setjmp (failed) != 0)
                return false;

            // Has to come after the header is read and before the rows are. It swaps red and blue,
            // so file bytes 10 20 30 FF land in the row as 30 20 10 FF.
            png_set_bgr (png);
            png_read_image (png, rows);
            // Reads on to the end of the file, so data cut off after the last pixel row also
            // counts as a failure.
            png_read_end (png, info);
            return true;
        }

        // Has its own setjmp, as readRgbaRows does, because a jump is valid only while the
        // function that called setjmp is still running. The outputs are meaningful only when this
        // returns true.
        bool readHeader (png_structp png, png_infop info, std::jmp_buf& failed, png_uint_32& width, png_uint_32& height,
                         int& bitDepth, int& colourType, int& interlace)
        {
            if (setjmp (failed) != 0)
                return false;

            png_read_info (png, info);
            png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
            return true;
        }

        /** The same pixels as JUCE's PNG reader gives, without its full-size
            temporary copy and its per-pixel conversion calls (a filmstrip is
            tens of megabytes decoded): libpng writes the rows in the image's
            byte order straight into the image, which is then premultiplied in
            place. Anything but 8-bit RGBA goes to JUCE's reader. */
        juce::Image decode (const OkariEmbeddedImageRecord& record)
        {
            juce::Image image;
            std::jmp_buf failed;
            auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &failed, pngFailed, ignorePngWarning);
            auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;

            if (info != nullptr)
            {
                PngSource source{ record.data, record.size, 0 };
                png_set_read_fn (png, &source, readPngBytes);
                png_uint_32 width = 0, height = 0;
                int bitDepth = 0, colourType = 0, interlace = 0;

                if (readHeader (png, info, failed, width, height, bitDepth, colourType, interlace)
                    && bitDepth == 8 && colourType == PNG_COLOR_TYPE_RGB_ALPHA && interlace == PNG_INTERLACE_NONE
                    && width > 0 && height > 0)
                {
                    // The pixels are not cleared first, since a successful read writes each row in
                    // full and a failed one discards this image.
                    juce::Image decoded (juce::Image::ARGB, static_cast<int> (width), static_cast<int> (height), false);
                    juce::Image::BitmapData pixels (decoded, juce::Image::BitmapData::writeOnly);

                    // libpng will write four bytes per pixel, so an image laid out with any other
                    // stride is left to the fallback below.
                    if (pixels.pixelStride == 4)
                    {
                        std::vector<png_bytep> rows (height);

                        for (png_uint_32 y = 0; y < height; ++y)
                            rows[y] = pixels.getLinePointer (static_cast<int> (y));

                        // Premultiplying waits until the whole file has been read without error.
                        // Alpha is the fourth byte of each pixel: for x = 2 the pixel occupies
                        // bytes 8 to 11 and its alpha is byte 11.
                        if (readRgbaRows (png, info, failed, rows.data()))
                        {
                            // An opaque pixel is left as it is: a byte read, no call.
                            for (auto* row : rows)
                                for (png_uint_32 x = 0; x < width; ++x)
                                    if (row[4 * x + 3] != 0xff)
                                        reinterpret_cast<juce::PixelARGB*> (row + 4 * x)->premultiply();

                            // JUCE's own PNG reader sets this property too, so images from either
                            // path answer it alike.
                            decoded.getProperties()->set ("originalImageHadAlpha", true);
                            // The only assignment on the direct path. Each earlier way out leaves
                            // image null, which is what selects the fallback.
                            image = decoded;
                        }
                    }
                }
            }

            // Stands outside the branches so that success, failure and a missing info struct all
            // free what libpng allocated.
            png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);

            if (image.isNull())
                image = juce::ImageFileFormat::loadFrom (record.data, record.size);

            return image;
        }

        // The address identifies the image because each record's data stays in place. The
        // hand-over lambda in decodeAndHandOver repeats this cast, and the two must agree or one
        // image would be cached twice.
        juce::int64 cacheKey (const OkariEmbeddedImageRecord& record)
        {
            return (juce::int64) (juce::pointer_sized_int)record.data;
        }
    } // namespace

    juce::Image EmbeddedImages::get (const juce::String& fileName)
    {
        const auto* record = findRecord (fileName);

        if (record == nullptr)
            return {};

        // Keyed as juce::ImageCache::getFromMemory keys it: by the data's address.
        auto image = juce::ImageCache::getFromHashCode (cacheKey (*record));

        if (image.isNull())
        {
            image = decode (*record);

            // A failed decode is not cached, so the next call for that name tries again.
            if (image.isValid())
                juce::ImageCache::addImageToCache (image, cacheKey (*record));
        }

        return image;
    }

    // Touches neither the cache nor PaintingImages, which lets FilmstripFrames call it from its
    // pool thread and let go of the large strip once the frames are packed.
    juce::Image EmbeddedImages::decodeUncached (const juce::String& fileName)
    {
        const auto* record = findRecord (fileName);
        return record != nullptr ? decode (*record) : juce::Image();
    }

    // Hands out a pointer into the program itself, not a copy, so the caller must not free it.
    // FilmstripFrames also uses a null result as its test for an unknown name.
    EmbeddedImages::RawData EmbeddedImages::getRawData (const juce::String& fileName)
    {
        if (const auto* record = findRecord (fileName))
            return { record->data, record->size };

        return {};
    }

    namespace
    {
        /** The images painted by controls, each decoded once and kept, and the
            threads that decode them in the background. */
        class PaintingImages
        {
        public:
            static PaintingImages& get()
            {
                static PaintingImages instance;
                return instance;
            }

            PaintingImages()
            {
                // JUCE deletes this guard at its shutdown, before the message
                // loop and before its leak counts are taken: no hand-over is
                // posted to a loop that is gone, and no image outlives JUCE.
                struct ShutdownGuard : juce::DeletedAtShutdown
                {
                    ~ShutdownGuard() override
                    {
                        auto& images = PaintingImages::get();
                        // The threads are joined before mutex is taken: a worker whose message was
                        // refused locks mutex in finishedOne, and waiting for it with the lock
                        // held would never end.
                        images.stopAndWait();
                        std::lock_guard<std::mutex> lock (images.mutex);
                        images.entries.clear();
                    }
                };

                // No owner is needed here, as the base class registers the object and JUCE deletes
                // it.
                new ShutdownGuard();
            }

            // Covers a run in which the guard was not deleted, since destroying a joinable
            // std::thread ends the program. After the guard has run, the threads are no longer
            // joinable and this does nothing.
            ~PaintingImages() { stopAndWait(); }

            /** Ends the decoding before the message loop goes: an image being
                decoded is finished, the rest are not started, and nothing is
                handed over any more. */
            void stopAndWait()
            {
                // Set before joining, so that workers skip their remaining images instead of
                // decoding the whole list while this waits.
                stopping = true;
                std::lock_guard<std::mutex> lock (threadMutex);

                for (auto& thread : threads)
                    if (thread.joinable())
                        thread.join();
            }

            // Gives three answers: a null image with pending false for a name not asked for, a
            // null image with pending true for a placeholder entry, and a valid image with pending
            // false once decoded.
            juce::Image find (const juce::String& fileName, bool& pending)
            {
                std::lock_guard<std::mutex> lock (mutex);
                auto const found = entries.find (fileName);
                pending = found != entries.end() && found->second.image.isNull();
                return found != entries.end() ? found->second.image : juce::Image();
            }

            void keep (const juce::String& fileName, const juce::Image& image)
            {
                std::lock_guard<std::mutex> lock (mutex);
                entries[fileName].image = image;
            }

            void decodeInBackground (const juce::StringArray& fileNames)
            {
                std::vector<const OkariEmbeddedImageRecord*> records;

                {
                    // One lock covers both the test and the insertion, so a name is started once
                    // even if repeated. For a list of "a.png", "a.png" and an unknown name, one
                    // record is queued and outstanding rises by 1.
                    std::lock_guard<std::mutex> lock (mutex);

                    for (auto const& name : fileNames)
                        if (auto const* record = findRecord (name); record != nullptr && entries.count (name) == 0)
                        {
                            // Inserts an entry with a null image, the placeholder that find
                            // reports as pending.
                            entries[name];
                            records.push_back (record);
                            // Counted before the thread exists, so hasOutstanding cannot report
                            // idle between the request and the first decode.
                            ++outstanding;
                        }
                }

                if (records.empty())
                    return;

                std::lock_guard<std::mutex> lock (threadMutex);
                // Each call gets one thread that works through its own copy of the list in order.
                // The local vector is gone by the time the thread reads it, hence the capture by
                // value.
                threads.emplace_back ([this, records]
                                      {
                                          for (auto const* record : records)
                                              if (! stopping)
                                                  decodeAndHandOver (*record); });
            }

            bool hasOutstanding()
            {
                std::lock_guard<std::mutex> lock (mutex);
                return outstanding > 0;
            }

        private:
            void decodeAndHandOver (const OkariEmbeddedImageRecord& record)
            {
                // Runs without a lock, so painting can go on calling find during a long decode.
                auto image = decode (record);

                if (stopping)
                    return;

                juce::String const name (record.name);
                auto const* data = record.data;

                // The cache and the components belong to the message thread.
                auto const posted = juce::MessageManager::callAsync ([this, image, name, data]
                                                                     {
                                                                         // get may have decoded it meanwhile: one copy, the cache's.
                                                                         auto const hash = (juce::int64) (juce::pointer_sized_int)data;
                                                                         auto cached = juce::ImageCache::getFromHashCode (hash);

                                                                         if (cached.isNull())
                                                                         {
                                                                             cached = image;
                                                                             juce::ImageCache::addImageToCache (cached, hash);
                                                                         }

                                                                         // The image is stored before the count drops, so
                                                                         // whoever sees the count at zero finds the image in
                                                                         // entries. Both calls lock mutex themselves, and it
                                                                         // is not recursive, so it must not be held here.
                                                                         keep (name, cached);
                                                                         finishedOne();

                                                                         // The program's windows are top-level windows; asking them
                                                                         // needs no display connection.
                                                                         for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                                                                             if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i))
                                                                                 window->repaint(); });

                // A refused message never runs the lambda, so the count is lowered here; otherwise
                // waitForBackgroundDecodes would run to its deadline.
                if (! posted)
                    finishedOne();
            }

            void finishedOne()
            {
                std::lock_guard<std::mutex> lock (mutex);
                --outstanding;
            }

            struct Entry
            {
                juce::Image image;
            };

            // Guards entries and outstanding, which workers and the message thread both use. The
            // thread list has its own lock, which workers never take, so it can be held while
            // joining them.
            std::mutex mutex;
            std::map<juce::String, Entry> entries;
            int outstanding = 0;
            std::mutex threadMutex;
            std::vector<std::thread> threads;
            // Atomic because workers read it between images without holding a lock.
            std::atomic<bool> stopping{ false };
        };
    } // namespace

    void EmbeddedImages::decodeInBackground (const juce::StringArray& fileNames)
    {
        PaintingImages::get().decodeInBackground (fileNames);
    }

    juce::Image EmbeddedImages::getForPainting (const juce::String& fileName)
    {
        auto& images = PaintingImages::get();
        bool pending = false;
        auto image = images.find (fileName, pending);

        // A pending name returns its null image at once; going on to get would decode on the
        // painting thread what a worker is already decoding.
        if (image.isValid() || pending)
            return image;

        image = get (fileName);

        // Only a valid image is kept. Storing a null one would create a placeholder, and find
        // would report the name as pending although no thread is working on it.
        if (image.isValid())
            images.keep (fileName, image);

        return image;
    }

    bool EmbeddedImages::waitForBackgroundDecodes (int timeoutMs)
    {
        auto const deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (PaintingImages::get().hasOutstanding())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            // The count falls in callbacks on the message thread, so this has to run the loop in
            // short slices; merely sleeping would block the hand-overs it waits for. With a
            // timeout of 100 begun at 1000, it gives up once the counter reads 1101 or more.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    juce::StringArray EmbeddedImages::getFileNames()
    {
        juce::StringArray names;

        for (size_t i = 0; i < okari_embedded_image_count; ++i)
            names.add (okari_embedded_image_table[i].name);

        return names;
    }
} // namespace Okari
