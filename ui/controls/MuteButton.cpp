/*
 * Draws a mute button from one cell of an image strip and reports presses through callbacks. A
 * press changes just the pressed look; the muted look waits for setMuted, and both flags together
 * pick the cell.
 */
#include "ui/controls/MuteButton.h"

#include "resources/EmbeddedImages.h"

namespace
{
    constexpr int imageWidth = 2304;
    constexpr int imageHeight = 256;
    constexpr int cellWidth = imageWidth / 9;
    constexpr int artworkSize = imageWidth / 18;
} // namespace

MuteButton::MuteButton() = default;

void MuteButton::setMuted (bool shouldBeMuted)
{
    if (muted == shouldBeMuted)
        return;

    muted = shouldBeMuted;
    repaint();
}

int MuteButton::getCellIndex() const
{
    // If the owner mutes on a press, the cells run 0, 1 while held, then 2 on release; unmuting
    // runs 2, 3, 0.
    return pressed ? (muted ? 1 : 3) : (muted ? 2 : 0);
}

void MuteButton::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    repaint();

    // Without a Ctrl handler, a Ctrl press falls through to onClick.
    if (e.mods.isCtrlDown() && onCtrlClick != nullptr)
        onCtrlClick();
    else if (onClick != nullptr)
        onClick();
}

void MuteButton::mouseUp (const juce::MouseEvent&)
{
    if (! pressed)
        return;

    pressed = false;
    repaint();
}

juce::Image MuteButton::getImage()
{
    return Okari::EmbeddedImages::getForPainting ("mute_128_2x.png");
}

void MuteButton::paint (juce::Graphics& g)
{
    paintWithImage (g, getImage());
}

void MuteButton::paintWithImage (juce::Graphics& g, const juce::Image& image)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (image.isValid())
    {
        const auto side = juce::jmin (w, h);
        // The artwork is the 128-pixel centre of a 256-pixel cell, so cell 2 is read from x = 64 +
        // 512 = 576. A 60 by 40 component shows it 40 pixels square at x = 10.
        g.drawImage (image, w / 2 - side / 2, h / 2 - side / 2, side, side,
                     (cellWidth - artworkSize) / 2 + cellWidth * getCellIndex(), (imageHeight - artworkSize) / 2,
                     artworkSize, artworkSize);
        return;
    }

    g.fillAll (muted ? juce::Colour (0xFF8B4513) : juce::Colour (0xFF555555).darker (0.5f));
    g.setColour (juce::Colour (0xFF808080).darker (0.3f));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (muted ? juce::Colour (0xFF000000) : juce::Colour (0xFFFFFFFF));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("MUTE", getLocalBounds(), juce::Justification::centred, true);
}
