/*
 * Covers its area with a dimmed layer and a card while the engine's device state is neither 1 nor
 * 2. A timer polls that state and shows or hides the component, and goes on running while it is
 * hidden so that it can come back. The layout computes the card's position and places the button;
 * painting reads the same card fields, so the two have to agree on the margins.
 */
#include "ui/shell/EngineNotRunningOverlay.h"

#include "engine/AudioEngine.h"
#include "ui/common/ColourArithmetic.h"

EngineNotRunningOverlay::EngineNotRunningOverlay (AudioEngine& audioEngine)
    : engine (audioEngine)
{
    // Nothing beneath receives clicks while the overlay shows.
    setInterceptsMouseClicks (true, true);

    button.onClick = [this]
    {
        if (onOpenAudioDevice != nullptr)
            onOpenAudioDevice();
    };
    addAndMakeVisible (button);

    // Checked once here so that the overlay is right before the first timer tick, 250 ms later.
    updateVisibility();
    startTimer (checkIntervalMs);
}

EngineNotRunningOverlay::~EngineNotRunningOverlay()
{
    stopTimer();
}

void EngineNotRunningOverlay::updateVisibility()
{
    auto const state = engine.getDeviceState();
    auto const shouldShow = state != 1 && state != 2;

    // Acts only on a change, so most ticks cost just the comparison.
    if (shouldShow != isVisible())
        setVisible (shouldShow);
}

void EngineNotRunningOverlay::timerCallback()
{
    updateVisibility();
}

void EngineNotRunningOverlay::resized()
{
    auto const w = getWidth();
    auto const h = getHeight();

    // In an 800 x 600 area the card is 460 wide at (170, 195), and the 220 px button lands at
    // (290, 338), centred inside the 28 px padding.
    cardWidth = juce::jmin (w - 48, 460);
    cardX = w / 2 - cardWidth / 2;
    cardY = h / 2 - 105;
    cardHeight = 210;

    auto const inner = juce::jmax (cardWidth - 56, 0);
    auto const buttonWidth = juce::jmin (inner, 220);
    button.setBounds (cardX + 28 + (inner - buttonWidth) / 2, cardY + 143, buttonWidth, 38);
}

void EngineNotRunningOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xb8000000));

    // The card takes the theme's window colour, so its texts and outline
    // follow the theme: white as designed on the dark one, the theme's own
    // text colour where white would not read.
    auto& laf = getLookAndFeel();
    auto const fill = laf.findColour (juce::ResizableWindow::backgroundColourId);
    auto const themeText = laf.findColour (juce::Label::textColourId);
    auto const titleColour = Okari::readableTextColour (juce::Colours::white, fill, themeText);
    auto const messageColour = Okari::readableTextColour (juce::Colour (0xd1ffffff), fill, themeText.withAlpha ((juce::uint8)0xd1));

    auto const card = getCardBounds().toFloat();
    g.setColour (fill);
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (titleColour.withAlpha ((juce::uint8)0x2e));
    g.drawRoundedRectangle (card, 10.0f, 1.0f);

    auto const inner = juce::jmax (cardWidth - 56, 0);
    juce::Rectangle<int> text (cardX + 28, cardY + 28, inner, juce::jmax (cardHeight - 56, 0));

    g.setColour (titleColour);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText ("Audio engine not running", text.removeFromTop (juce::jmin (34, text.getHeight())),
                juce::Justification::centredTop, true);

    // Title 34, gap 8 and message 70 end 140 px below the card's top, just above the button at
    // 143. Enlarging any of them means moving the button in resized().
    text.removeFromTop (juce::jmin (8, text.getHeight()));

    g.setColour (messageColour);
    g.setFont (juce::Font (14.5f, juce::Font::plain));
    g.drawFittedText ("Open an audio device to start the engine. Your DAW can't load Okari Console until the engine is running.",
                      text.withHeight (juce::jmin (text.getHeight(), 70)), juce::Justification::centredTop, 3);
}
