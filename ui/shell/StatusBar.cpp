/*
 * Fills a row of labels from the audio engine, the shared dropout counter and the notification
 * manager. The constructor puts placeholder texts in place, notes the start time and starts a
 * timer; timerCallback then rewrites the fields at each tick. Fixed text colours pass through
 * readable so they stay legible against the bar, which paint fills with the same shade. Dropouts
 * flow from the engine's running total into the counter, and a click on their field resets it. A
 * click on the log field goes out through onLogClicked.
 */
#include "ui/shell/StatusBar.h"

#include "engine/AudioEngine.h"
#include "ui/common/ColourArithmetic.h"
#include "ui/shell/NotificationManager.h"
#include "ui/shell/XrunCounter.h"

#include <chrono>

namespace
{
    const juce::Colour grey{ 0xff808080 };
    const juce::Colour cyan{ 0xff00ffff };
    const juce::Colour lime{ 0xff32cd32 };
    const juce::Colour yellow{ 0xffffff00 };
    const juce::Colour red{ 0xffff0000 };
    const juce::Colour orange{ 0xffffa500 };
    const juce::Colour lightGrey{ 0xffd3d3d3 };

    std::int64_t steadyMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void setUp (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Justification justification)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (justification);
        parent.addAndMakeVisible (label);
    }
} // namespace

StatusBar::StatusBar (AudioEngine& audioEngine, Clock monotonicClockMs)
    : engine (audioEngine)
    , clock (monotonicClockMs != nullptr ? std::move (monotonicClockMs) : Clock (steadyMs))
{
    setUp (*this, stateDot, "O", juce::Justification::centred);
    stateDot.setFont (juce::Font (16.0f, juce::Font::bold));
    stateDot.setColour (juce::Label::textColourId, grey);

    setUp (*this, device, "[No Device]", juce::Justification::centredLeft);
    setUp (*this, cpu, "CPU: 0%", juce::Justification::centredLeft);
    setUp (*this, sampleRate, "-- kHz", juce::Justification::centredLeft);
    setUp (*this, buffer, "-- samples", juce::Justification::centredLeft);
    setUp (*this, daw, "DAW: Off", juce::Justification::centredLeft);
    daw.setColour (juce::Label::textColourId, readable (grey));

    setUp (*this, message, {}, juce::Justification::centredLeft);
    message.setColour (juce::Label::textColourId, readable (cyan));
    message.setVisible (false);

    setUp (*this, xruns, {}, juce::Justification::centredLeft);
    xruns.setVisible (false);
    // Lets clicks fall through to the bar, whose mouseDown tests this field's bounds; otherwise
    // the label would take them itself. The log field needs the same.
    xruns.setInterceptsMouseClicks (false, false);

    setUp (*this, log, "Log: 0", juce::Justification::centredRight);
    log.setColour (juce::Label::textColourId, readable (grey));
    log.setInterceptsMouseClicks (false, false);

    setUp (*this, uptime, "00:00:00", juce::Justification::centredRight);

    // The uptime runs on a monotonic clock, so a change of the wall clock
    // neither turns it negative nor makes it jump.
    uptimeStartMs = clock();
    // The first tick comes after 500 ms, so the placeholders show until then unless refresh is
    // called.
    startTimer (refreshIntervalMs);
}

StatusBar::~StatusBar()
{
    // Ends the callbacks while the labels they write to still exist; the Timer base is destroyed
    // after the members.
    stopTimer();
}

void StatusBar::setStatusMessage (const juce::String& text)
{
    message.setText (text, juce::dontSendNotification);
    message.setVisible (text.isNotEmpty());
}

juce::String StatusBar::formatSampleRate (double rate)
{
    // Written as a negation so that NaN is caught along with zero and negative rates.
    if (! (rate > 0.0))
        return "-- kHz";

    if (rate >= 1000.0)
        return juce::String (rate / 1000.0, 1) + " kHz";

    return juce::String (rate) + " Hz";
}

juce::String StatusBar::formatBufferSize (int samples)
{
    return samples > 0 ? juce::String (samples) + " samples" : juce::String ("-- samples");
}

// Each part subtracts the larger units already counted: 3725000 ms gives 1 hour, 62 - 60 = 2
// minutes and 3725 - 3720 = 5 seconds, so 01:02:05. Hours do not wrap at a day; 360000000 ms
// prints 100:00:00.
juce::String StatusBar::formatUptime (std::int64_t d)
{
    auto const hours = d / 3600000;
    auto const minutes = d / 60000 - hours * 60;
    auto const seconds = d / 1000 - (d / 60000) * 60;
    return juce::String::formatted ("%02d:%02d:%02d", (int)hours, (int)minutes, (int)seconds);
}

void StatusBar::timerCallback()
{
    auto const state = engine.getDeviceState();

    static const juce::Colour dotColours[] = { grey, cyan, lime, yellow, red };

    // Keeps the index inside the five-entry table; any other state leaves the dot in its previous
    // colour.
    if (state >= 0 && state <= 4)
        stateDot.setColour (juce::Label::textColourId, dotColours[state]); // a signal colour, not text to read

    auto const labelText = getLookAndFeel().findColour (juce::Label::textColourId);

    if (state == 1 || state == 3)
    {
        device.setText (engine.getDeviceStatusMessage(), juce::dontSendNotification);
        device.setColour (juce::Label::textColourId, readable (state == 1 ? cyan : yellow));
    }
    else if (state == 4)
    {
        auto const status = engine.getDeviceStatusMessage();
        device.setText (status.isEmpty() ? juce::String ("Error") : status, juce::dontSendNotification);
        device.setColour (juce::Label::textColourId, readable (red));
    }
    else
    {
        auto const name = engine.getCurrentDeviceName();
        // An empty name and the text [None] both count as no device, shown in the label colour at
        // about half opacity, adjusted by readable.
        auto const named = name.isNotEmpty() && name != "[None]";
        device.setText (named ? name : juce::String ("[No Device]"), juce::dontSendNotification);
        device.setColour (juce::Label::textColourId, named ? labelText : readable (labelText.withAlpha ((juce::uint8)128)));
    }

    auto const load = juce::jlimit (0.0, 1.0, engine.getAudioDeviceManager().getCpuUsage());
    cpu.setText ("CPU: " + juce::String (load * 100.0, 1) + "%", juce::dontSendNotification);

    sampleRate.setText (formatSampleRate (engine.getCurrentSampleRate()), juce::dontSendNotification);
    buffer.setText (formatBufferSize (engine.getCurrentBufferSize()), juce::dontSendNotification);

    auto* const ipc = engine.getIpcManager();

    // Runs before isDriverActive is read below, so the choice rests on the state after this
    // update.
    if (ipc != nullptr)
        ipc->updateDriverActive();

    // A null or uninitialised manager falls through to Off; initialised without an active driver
    // means Waiting.
    if (ipc != nullptr && ipc->isInitialized() && ipc->isDriverActive())
    {
        daw.setText ("DAW: Connected", juce::dontSendNotification);
        daw.setColour (juce::Label::textColourId, readable (lime));
    }
    else if (ipc != nullptr && ipc->isInitialized())
    {
        daw.setText ("DAW: Waiting", juce::dontSendNotification);
        daw.setColour (juce::Label::textColourId, readable (yellow));
    }
    else
    {
        daw.setText ("DAW: Off", juce::dontSendNotification);
        daw.setColour (juce::Label::textColourId, readable (grey));
    }

    // The theme may have changed since the message was first coloured.
    message.setColour (juce::Label::textColourId, readable (cyan));
    refreshXruns();

    uptime.setText (formatUptime (juce::jmax ((std::int64_t)0, clock() - uptimeStartMs)), juce::dontSendNotification);

    auto const count = Okari::NotificationManager::getInstance().getCount();
    log.setText ("Log: " + juce::String (count), juce::dontSendNotification);
    log.setColour (juce::Label::textColourId, readable (count < 1 ? grey : lightGrey));
}

juce::Colour StatusBar::readable (juce::Colour fixed)
{
    auto& laf = getLookAndFeel();
    // Has to match the shade in paint, or legibility would be judged against a background the bar
    // does not have.
    auto const background = laf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.15f);
    return Okari::readableTextColour (fixed, background, laf.findColour (juce::Label::textColourId));
}

void StatusBar::refreshXruns()
{
    auto const dropouts = engine.getDropoutCount();

    // The engine reports a running total, so just the growth is added: from 5 to 8 adds 3. If the
    // total drops, nothing is added and the lower value becomes the new base; the test also keeps
    // the unsigned subtraction from wrapping.
    if (dropouts > engineDropouts)
        XrunCounter::getInstance().add (static_cast<std::int64_t> (dropouts - engineDropouts));

    engineDropouts = dropouts;
    auto const count = (std::int32_t)XrunCounter::getInstance().getCount();
    lastXrunCount = count;

    if (count < 1)
    {
        xruns.setVisible (false);
        return;
    }

    xruns.setText ("X-runs: " + juce::String (count) + " (reset)", juce::dontSendNotification);
    xruns.setColour (juce::Label::textColourId, readable (orange));
    xruns.setVisible (true);
}

void StatusBar::mouseDown (const juce::MouseEvent& event)
{
    auto const position = event.getEventRelativeTo (this).getPosition();

    if (xruns.getBounds().contains (position))
    {
        lastXrunCount = 0;
        // The engine's total is not reset, but engineDropouts still holds what was already
        // counted, so the old dropouts do not return; the refresh hides the field unless new ones
        // came in.
        XrunCounter::getInstance().reset();
        refreshXruns();
    }
    else if (log.getBounds().contains (position))
    {
        if (onLogClicked != nullptr)
            onLogClicked();
    }
}

void StatusBar::paint (juce::Graphics& g)
{
    auto const background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker (0.15f);
    g.fillAll (background);
    g.setColour (background.darker (0.3f));
    g.drawHorizontalLine (0, 0.0f, (float)getWidth());
}

void StatusBar::resized()
{
    juce::Rectangle<int> area (4, 2, juce::jmax (getWidth() - 8, 0), juce::jmax (getHeight() - 4, 0));

    // The right-hand fields are cut off first and so keep their width as the bar narrows. The full
    // layout takes 1104 pixels; below that the dropout field shrinks first, then the message.
    uptime.setBounds (area.removeFromRight (80));
    area.removeFromRight (8);
    log.setBounds (area.removeFromRight (90));
    area.removeFromRight (12);

    stateDot.setBounds (area.removeFromLeft (24));
    area.removeFromLeft (4);
    device.setBounds (area.removeFromLeft (160));
    area.removeFromLeft (8);
    cpu.setBounds (area.removeFromLeft (70));
    area.removeFromLeft (8);
    sampleRate.setBounds (area.removeFromLeft (70));
    area.removeFromLeft (8);
    buffer.setBounds (area.removeFromLeft (90));
    area.removeFromLeft (8);
    daw.setBounds (area.removeFromLeft (100));
    area.removeFromLeft (8);
    message.setBounds (area.removeFromLeft (200));
    area.removeFromLeft (8);
    xruns.setBounds (area.removeFromLeft (140));
}
