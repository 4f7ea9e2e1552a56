// How soon a window of strip controls paints its first frame: pan knobs,
// faders, mute and solo buttons and send knobs, whose images are large
// embedded PNGs (a knob filmstrip decodes to tens of megabytes). Each mode
// runs in a process of its own, since decoded images are kept for the
// process's life:
//   --mode=inline      the images are decoded when the first paint needs them
//   --mode=background  the images are decoded on a background thread asked
//                      for before the window opens, as the console does
// Prints the time from showing the window to the end of its first paint,
// whether that frame showed the images, and when the images arrived. Needs
// an X display; without one it runs itself again under xvfb-run.

#include "support/DisplayBenchmarkSupport.h"

#include "resources/EmbeddedImages.h"
#include "resources/FilmstripFrames.h"
#include "ui/controls/AuxSendKnob.h"
#include "ui/controls/Fader.h"
#include "ui/controls/FilmstripPanKnob.h"
#include "ui/controls/MuteSoloButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int stripCount = 16;

    // The knobs' filmstrips are made into frames at their size as they are drawn (FilmstripFrames).
    const juce::StringArray controlImages{ "fader_128_2x.png", "mute_solo_128_2x.png", "mute_128_2x.png" };

    struct Strips : juce::Component
    {
        Strips()
        {
            for (int i = 0; i < stripCount; ++i)
            {
                auto* pan = panKnobs.add (new FilmstripPanKnob());
                auto* fader = faders.add (new Fader());
                auto* buttons = muteSolo.add (new MuteSoloButtons());
                auto* send = sends.add (new Okari::AuxSendKnob());

                for (auto* control : std::initializer_list<juce::Component*>{ pan, fader, buttons, send })
                    addAndMakeVisible (control);

                auto const x = 8 + i * 72;
                pan->setBounds (x, 8, 60, 60);
                send->setBounds (x, 76, 27, 27);
                buttons->setBounds (x, 112, 60, 24);
                fader->setBounds (x, 144, 40, 300);
            }

            setSize (16 + stripCount * 72, 460);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF303030)); }

        void paintOverChildren (juce::Graphics&) override
        {
            if (paintedAt == Clock::time_point())
            {
                paintedAt = Clock::now();
                imagesInFirstFrame = Okari::EmbeddedImages::getForPainting ("fader_128_2x.png").isValid();
            }
        }

        juce::OwnedArray<FilmstripPanKnob> panKnobs;
        juce::OwnedArray<Fader> faders;
        juce::OwnedArray<MuteSoloButtons> muteSolo;
        juce::OwnedArray<Okari::AuxSendKnob> sends;
        Clock::time_point paintedAt;
        bool imagesInFirstFrame = false;
    };

    double millisecondsBetween (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli> (to - from).count();
    }

    int run (bool background)
    {
        if (background)
        {
            Okari::EmbeddedImages::decodeInBackground (controlImages);
            Okari::FilmstripFrames::makeInBackground (true);
        }

        auto strips = std::make_unique<Strips>();
        juce::DocumentWindow window ("First frame", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (false);
        window.setContentNonOwned (strips.get(), true);
        window.setTopLeftPosition (0, 0);

        auto const shown = Clock::now();
        window.setVisible (true);

        while (strips->paintedAt == Clock::time_point() && millisecondsBetween (shown, Clock::now()) < 60000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        auto const decoded = Okari::EmbeddedImages::waitForBackgroundDecodes (60000) && Okari::FilmstripFrames::waitUntilMade (60000);
        auto const imagesAt = Clock::now();

        std::printf ("First frame (%s decode): %.1f ms after the window was shown; images in it: %s\n", background ? "background" : "inline",
                     millisecondsBetween (shown, strips->paintedAt), strips->imagesInFirstFrame ? "yes" : "no");

        if (background)
            std::printf ("  every image decoded and handed over %.1f ms after the window was shown%s\n", millisecondsBetween (shown, imagesAt),
                         decoded ? "" : " (timed out)");

        std::fflush (stdout);
        window.clearContentComponent();
        return strips->paintedAt == Clock::time_point() ? 1 : 0;
    }
} // namespace

int main (int argc, char** argv)
{
    if (! OkariTest::hasDisplay())
    {
        std::vector<char*> args{ const_cast<char*> ("xvfb-run"), const_cast<char*> ("-a"), const_cast<char*> ("-s"),
                                 const_cast<char*> ("-screen 0 1920x1080x24") };
        args.insert (args.end(), argv, argv + argc);
        args.push_back (nullptr);
        execvp ("xvfb-run", args.data());
        std::fprintf (stderr, "okari_bench_first_frame: no X display and no xvfb-run to start one\n");
        return 1;
    }

    auto background = true;

    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--mode=inline") == 0)
            background = false;

    // JUCE installs its tolerant X error handlers only for a standalone application.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    return run (background);
}
