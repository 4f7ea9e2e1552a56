#include "app/RepaintWithoutVBlank.h"

namespace
{
    constexpr int checkIntervalMs = 16;

    // Several missed blanks in a row: a monitor really refreshing is far faster.
    constexpr double silenceMs = 250.0;
} // namespace

RepaintWithoutVBlank::RepaintWithoutVBlank()
{
   #if JUCE_WINDOWS
    startTimer (checkIntervalMs);
   #endif
}

RepaintWithoutVBlank::~RepaintWithoutVBlank()
{
    stopTimer();

    for (auto& [peer, watch] : watches)
        if (juce::ComponentPeer::isValidPeer (peer))
            peer->removeVBlankListener (watch.get());
}

void RepaintWithoutVBlank::timerCallback()
{
    // Windows that have gone take their listener lists with them.
    for (auto it = watches.begin(); it != watches.end();)
        it = juce::ComponentPeer::isValidPeer (it->first) ? std::next (it) : watches.erase (it);

    auto const now = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* const peer = juce::ComponentPeer::getPeer (i);
        auto& watch = watches[peer];

        if (watch == nullptr)
        {
            watch = std::make_unique<BlankWatch>();
            peer->addVBlankListener (watch.get());
        }
        else if (now - watch->lastBlankMs > silenceMs)
        {
            peer->performAnyPendingRepaintsNow();
        }
    }
}
