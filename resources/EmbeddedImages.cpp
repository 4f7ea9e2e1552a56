#include "EmbeddedImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Written by the assembler (EmbeddedImageData.S, made at configure time).
extern "C"
{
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
        const OkariEmbeddedImageRecord* findRecord (const juce::String& fileName)
        {
            for (size_t i = 0; i < okari_embedded_image_count; ++i)
                if (fileName == okari_embedded_image_table[i].name)
                    return &okari_embedded_image_table[i];

            return nullptr;
        }
    } // namespace

    juce::Image EmbeddedImages::get (const juce::String& fileName)
    {
        if (const auto* record = findRecord (fileName))
            return juce::ImageCache::getFromMemory (record->data, static_cast<int> (record->size));

        return {};
    }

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
                        images.stopAndWait();
                        std::lock_guard<std::mutex> lock (images.mutex);
                        images.entries.clear();
                    }
                };

                new ShutdownGuard();
            }

            ~PaintingImages() { stopAndWait(); }

            /** Ends the decoding before the message loop goes: an image being
                decoded is finished, the rest are not started, and nothing is
                handed over any more. */
            void stopAndWait()
            {
                stopping = true;
                std::lock_guard<std::mutex> lock (threadMutex);

                for (auto& thread : threads)
                    if (thread.joinable())
                        thread.join();
            }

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
                    std::lock_guard<std::mutex> lock (mutex);

                    for (auto const& name : fileNames)
                        if (auto const* record = findRecord (name); record != nullptr && entries.count (name) == 0)
                        {
                            entries[name];
                            records.push_back (record);
                            ++outstanding;
                        }
                }

                if (records.empty())
                    return;

                std::lock_guard<std::mutex> lock (threadMutex);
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
                auto image = juce::ImageFileFormat::loadFrom (record.data, record.size);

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

                                                                         keep (name, cached);
                                                                         finishedOne();

                                                                         // The program's windows are top-level windows; asking them
                                                                         // needs no display connection.
                                                                         for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                                                                             if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i))
                                                                                 window->repaint(); });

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

            std::mutex mutex;
            std::map<juce::String, Entry> entries;
            int outstanding = 0;
            std::mutex threadMutex;
            std::vector<std::thread> threads;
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

        if (image.isValid() || pending)
            return image;

        image = get (fileName);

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
