#include "app/RepaintWithoutVBlank.h"

namespace
{
    constexpr int checkIntervalMs = 16;

    // Several missed blanks in a row: a monitor really refreshing is far faster.
    constexpr double silenceMs = 250.0;
} // namespace

RepaintWithoutVBlank::RepaintWithoutVBlank (juce::Component& windowToServe)
    : window (windowToServe)
{
   #if JUCE_WINDOWS
    lastVBlankMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (checkIntervalMs);
   #endif
}

RepaintWithoutVBlank::~RepaintWithoutVBlank()
{
    stopTimer();
    detach();
}

void RepaintWithoutVBlank::detach()
{
    // Only a peer that is still the window's own is known to be alive.
    if (listenedPeer != nullptr && window.getPeer() == listenedPeer)
        listenedPeer->removeVBlankListener (this);

    listenedPeer = nullptr;
}

void RepaintWithoutVBlank::onVBlank()
{
    lastVBlankMs = juce::Time::getMillisecondCounterHiRes();
}

void RepaintWithoutVBlank::timerCallback()
{
    auto* const peer = window.getPeer();

    // The peer is made anew when the window's style changes.
    if (peer != listenedPeer)
    {
        listenedPeer = peer;

        if (peer != nullptr)
            peer->addVBlankListener (this);
    }

    if (peer != nullptr && juce::Time::getMillisecondCounterHiRes() - lastVBlankMs > silenceMs)
        peer->performAnyPendingRepaintsNow();
}
