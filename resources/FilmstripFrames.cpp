#include "FilmstripFrames.h"

#include "EmbeddedImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace Okari
{
    namespace
    {
        /** A strip's frames for one size in device pixels: of each frame only
            the source pixels the renderer can sample when it scales the frame
            to that size, packed into a small image (kept columns side by side,
            kept rows one under the other). */
        struct Frames
        {
            std::vector<int> columns;
            std::vector<int> rows;
            std::vector<juce::Image> packed;
        };

        struct FrameSet
        {
            Frames frames;
            bool made = false;
            juce::uint32 lastDrawn = 0;
        };

        struct SetKey
        {
            juce::String fileName;
            int width;
            int height;

            bool operator< (const SetKey& other) const
            {
                return std::tie (fileName, width, height) < std::tie (other.fileName, other.width, other.height);
            }
        };

        /** The source lines (columns or rows) of a 256-pixel frame that the
            renderer's bilinear sampling reads when it draws the frame over
            `size` device pixels: each device pixel samples at its centre
            mapped back, less half a source pixel, and reads the two lines
            around it. The renderer finds the point through a float transform
            that carries the frame's offset in the painted image, so it may
            land a rounding step either side: both sides are kept. */
        std::vector<int> sampledLines (int size)
        {
            constexpr double margin = 0.05; // source pixels; the rounding is far below it
            std::vector<int> lines;

            for (int k = 0; k < size; ++k)
            {
                auto const centre = (k + 0.5) * FilmstripFrames::frameSize / size - 0.5;

                for (auto const point : { centre - margin, centre + margin })
                    for (auto const line : { (int)std::floor (point), (int)std::floor (point) + 1 })
                        lines.push_back (juce::jlimit (0, FilmstripFrames::frameSize - 1, line));
            }

            std::sort (lines.begin(), lines.end());
            lines.erase (std::unique (lines.begin(), lines.end()), lines.end());
            return lines;
        }

        Frames makeFrames (const juce::Image& strip, int width, int height)
        {
            Frames frames;

            if (strip.getHeight() < FilmstripFrames::frameSize)
                return frames;

            frames.columns = sampledLines (width);
            frames.rows = sampledLines (height);
            auto const count = juce::jmin (FilmstripFrames::framesShown, strip.getWidth() / FilmstripFrames::frameSize);
            juce::Image::BitmapData source (strip, juce::Image::BitmapData::readOnly);

            for (int i = 0; i < count; ++i)
            {
                juce::Image frame (juce::Image::ARGB, (int)frames.columns.size(), (int)frames.rows.size(), false);
                juce::Image::BitmapData packed (frame, juce::Image::BitmapData::writeOnly);

                for (size_t r = 0; r < frames.rows.size(); ++r)
                    for (size_t c = 0; c < frames.columns.size(); ++c)
                        std::memcpy (packed.getPixelPointer ((int)c, (int)r),
                                     source.getPixelPointer (i * FilmstripFrames::frameSize + frames.columns[c], frames.rows[r]), 4);

                frames.packed.push_back (frame);
            }

            return frames;
        }

        class Store
        {
        public:
            static Store& get()
            {
                static Store instance;
                return instance;
            }

            Store()
            {
                // JUCE deletes this guard at its shutdown, before its leak
                // counts: the worker stops and no image outlives JUCE.
                struct ShutdownGuard : juce::DeletedAtShutdown
                {
                    ~ShutdownGuard() override { Store::get().shutDown(); }
                };

                new ShutdownGuard();
            }

            std::shared_ptr<FrameSet> find (const SetKey& key)
            {
                std::lock_guard<std::mutex> lock (mutex);
                auto const found = sets.find (key);
                return found != sets.end() ? found->second : nullptr;
            }

            /** The set of this key, made now or started in the background. */
            std::shared_ptr<FrameSet> ask (const SetKey& key)
            {
                if (EmbeddedImages::getRawData (key.fileName).data == nullptr)
                    return nullptr;

                auto set = std::make_shared<FrameSet>();

                {
                    std::lock_guard<std::mutex> lock (mutex);
                    sets[key] = set;
                }

                if (sweeper == nullptr)
                {
                    sweeper = std::make_unique<Sweeper> (*this);
                    sweeper->startTimer (sweepIntervalMs);
                }

                if (! inBackground)
                {
                    set->frames = makeFrames (EmbeddedImages::decodeUncached (key.fileName), key.width, key.height);
                    set->made = true;
                    return set;
                }

                if (pool == nullptr)
                    pool = std::make_unique<juce::ThreadPool> (1);

                ++outstanding;
                pool->addJob ([this, key, set]
                              {
                                  // Made apart and handed over whole: the message thread reads only made sets.
                                  auto frames = makeFrames (EmbeddedImages::decodeUncached (key.fileName), key.width, key.height);

                                  if (! stopping)
                                      juce::MessageManager::callAsync ([this, set, frames = std::move (frames)]() mutable
                                                                   { handOver (*set, std::move (frames)); }); });
                return set;
            }

            void freeIdle (juce::uint32 idleMs)
            {
                auto const now = juce::Time::getMillisecondCounter();
                std::lock_guard<std::mutex> lock (mutex);

                for (auto it = sets.begin(); it != sets.end();)
                {
                    if (it->second->made && now - it->second->lastDrawn >= idleMs)
                        it = sets.erase (it);
                    else
                        ++it;
                }
            }

            std::size_t bytesKept()
            {
                std::size_t bytes = 0;
                std::lock_guard<std::mutex> lock (mutex);

                for (auto const& entry : sets)
                    for (auto const& frame : entry.second->frames.packed)
                        bytes += (std::size_t)frame.getWidth() * (std::size_t)frame.getHeight() * 4u;

                return bytes;
            }

            /** The frame as the renderer reads it: its sampled pixels unpacked
                into a whole 256 x 256 image, reused from paint to paint (the
                pixels no sampling reads keep what an earlier frame left). */
            const juce::Image& unpacked (const Frames& frames, int frame)
            {
                if (scratch.isNull())
                    scratch = juce::Image (juce::Image::ARGB, FilmstripFrames::frameSize, FilmstripFrames::frameSize, true,
                                           juce::SoftwareImageType());

                juce::Image::BitmapData target (scratch, juce::Image::BitmapData::writeOnly);
                juce::Image::BitmapData packed (frames.packed[(size_t)frame], juce::Image::BitmapData::readOnly);

                for (size_t r = 0; r < frames.rows.size(); ++r)
                    for (size_t c = 0; c < frames.columns.size(); ++c)
                        std::memcpy (target.getPixelPointer (frames.columns[c], frames.rows[r]),
                                     packed.getPixelPointer ((int)c, (int)r), 4);

                return scratch;
            }

            bool inBackground = false;
            int outstanding = 0;

        private:
            static constexpr int sweepIntervalMs = 10000;
            static constexpr juce::uint32 idleBeforeFreeingMs = 60000;

            void handOver (FrameSet& set, Frames&& frames)
            {
                set.frames = std::move (frames);
                set.made = true;
                set.lastDrawn = juce::Time::getMillisecondCounter();
                --outstanding;

                for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                    if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i))
                        window->repaint();
            }

            struct Sweeper : juce::Timer
            {
                explicit Sweeper (Store& s)
                    : store (s)
                {
                }

                void timerCallback() override { store.freeIdle (idleBeforeFreeingMs); }

                Store& store;
            };

            void shutDown()
            {
                stopping = true;
                sweeper.reset();

                if (pool != nullptr)
                    pool->removeAllJobs (true, 60000);

                pool.reset();
                scratch = {};
                std::lock_guard<std::mutex> lock (mutex);
                sets.clear();
            }

            std::mutex mutex;
            std::map<SetKey, std::shared_ptr<FrameSet>> sets;
            std::unique_ptr<juce::ThreadPool> pool;
            std::unique_ptr<Sweeper> sweeper;
            juce::Image scratch;
            std::atomic<bool> stopping{ false };
        };

        bool isWholeNumber (float value)
        {
            return value >= 1.0f && std::abs (value - std::round (value)) < 1.0e-4f;
        }
    } // namespace

    bool FilmstripFrames::draw (juce::Graphics& g, const juce::String& fileName, int frame, juce::Rectangle<int> area)
    {
        if (area.isEmpty() || frame < 0)
            return false;

        auto const scale = g.getInternalContext().getPhysicalPixelScaleFactor();

        // Only a whole-number scale puts the frame on whole device pixels; any
        // other is drawn from the strip itself, as before.
        if (! isWholeNumber (scale))
        {
            auto const strip = EmbeddedImages::get (fileName);

            if (strip.isNull())
                return false;

            g.drawImage (strip, area.getX(), area.getY(), area.getWidth(), area.getHeight(), frame * frameSize, 0, frameSize, frameSize);
            return true;
        }

        auto const factor = juce::roundToInt (scale);
        SetKey const key{ fileName, area.getWidth() * factor, area.getHeight() * factor };
        auto& store = Store::get();
        auto set = store.find (key);

        if (set == nullptr)
            set = store.ask (key);

        if (set == nullptr || ! set->made)
            return false;

        set->lastDrawn = juce::Time::getMillisecondCounter();

        if ((size_t)frame >= set->frames.packed.size())
            return false;

        g.drawImage (store.unpacked (set->frames, frame), area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0, frameSize, frameSize);
        return true;
    }

    void FilmstripFrames::makeInBackground (bool shouldMakeInBackground)
    {
        Store::get().inBackground = shouldMakeInBackground;
    }

    bool FilmstripFrames::waitUntilMade (int timeoutMs)
    {
        auto const deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (Store::get().outstanding > 0)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void FilmstripFrames::freeIdle (juce::uint32 idleMs)
    {
        Store::get().freeIdle (idleMs);
    }

    std::size_t FilmstripFrames::getBytesKept()
    {
        return Store::get().bytesKept();
    }
} // namespace Okari
