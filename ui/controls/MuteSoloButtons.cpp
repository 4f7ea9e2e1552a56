/*
 * Draws mute and solo as two halves taken from separately chosen cells of one image strip, so each
 * half shows its own state. Hit areas come from LayoutConstants, scaled to the component's size. A
 * plain press flips the flag here and then reports it, while a Ctrl press only calls its own
 * callback and leaves the state to the owner.
 */
#include "ui/controls/MuteSoloButtons.h"

#include "resources/EmbeddedImages.h"
#include "ui/common/LayoutConstants.h"

namespace
{
    constexpr int pairImageWidth = 2304;
    constexpr int pairImageHeight = 256;
    constexpr int pairCellWidth = pairImageWidth / 9;
    constexpr int halfCellWidth = pairCellWidth / 2;
} // namespace

MuteSoloButtons::MuteSoloButtons() = default;

void MuteSoloButtons::setMuted (bool shouldBeMuted)
{
    if (muted == shouldBeMuted)
        return;

    muted = shouldBeMuted;
    repaint();
}

void MuteSoloButtons::setSoloed (bool shouldBeSoloed)
{
    if (soloed == shouldBeSoloed)
        return;

    soloed = shouldBeSoloed;
    repaint();
}

juce::Rectangle<int> MuteSoloButtons::getButtonBounds (int sourceLeft, int sourceRight) const
{
    const auto& source = LayoutConstants::getInstance().muteSoloButtons;
    const auto s = (float)getWidth() / 256.0f;
    const auto t = (float)getHeight() / 256.0f;

    // Source coordinates lie on a 256-unit square. Position and size are truncated separately: at
    // width 64, a source span of 70 to 121 gives x = 17 and width 12.
    return { (int)((float)sourceLeft * s),
             (int)((float)source.srcButtonTop * t),
             (int)((float)(sourceRight - sourceLeft) * s),
             (int)((float)(source.srcButtonBottom - source.srcButtonTop) * t) };
}

juce::Rectangle<int> MuteSoloButtons::getMuteBounds() const
{
    const auto& source = LayoutConstants::getInstance().muteSoloButtons;
    return getButtonBounds (source.srcMuteLeft, source.srcMuteRight);
}

juce::Rectangle<int> MuteSoloButtons::getSoloBounds() const
{
    const auto& source = LayoutConstants::getInstance().muteSoloButtons;
    return getButtonBounds (source.srcSoloLeft, source.srcSoloRight);
}

int MuteSoloButtons::getMuteCellIndex() const
{
    // The state has already flipped while the button is held, so muting runs through cells 0, 1, 2
    // and unmuting through 2, 3, 0.
    return mutePressed ? (muted ? 1 : 3) : (muted ? 2 : 0);
}

int MuteSoloButtons::getSoloCellIndex() const
{
    // Same scheme as mute with cells 5, 6 and 7; the idle look shares cell 0.
    return soloPressed ? (soloed ? 5 : 7) : (soloed ? 6 : 0);
}

void MuteSoloButtons::mouseDown (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    const bool ctrl = e.mods.isCtrlDown();

    // Where the two areas overlap, mute wins.
    if (getMuteBounds().contains (position))
    {
        if (ctrl)
        {
            // Returns before the pressed flag is set, so a Ctrl press neither toggles nor looks
            // pressed, even with no handler.
            if (onMuteCtrlClick != nullptr)
                onMuteCtrlClick();

            return;
        }

        mutePressed = true;
        repaint();
        // Flipped before the callback, so the reported value and isMuted agree inside the handler.
        setMuted (! muted);

        if (onMuteChange != nullptr)
            onMuteChange (muted);
    }
    else if (getSoloBounds().contains (position))
    {
        if (ctrl)
        {
            if (onSoloCtrlClick != nullptr)
                onSoloCtrlClick();

            return;
        }

        soloPressed = true;
        repaint();
        setSoloed (! soloed);

        if (onSoloChange != nullptr)
            onSoloChange (soloed);
    }
}

void MuteSoloButtons::mouseUp (const juce::MouseEvent&)
{
    // A Ctrl press or a press outside both areas set no flag, so there is nothing to redraw.
    if (! mutePressed && ! soloPressed)
        return;

    mutePressed = false;
    soloPressed = false;
    repaint();
}

juce::Image MuteSoloButtons::getImage()
{
    return Okari::EmbeddedImages::getForPainting ("mute_solo_128_2x.png");
}

void MuteSoloButtons::paint (juce::Graphics& g)
{
    paintWithImage (g, getImage());
}

void MuteSoloButtons::paintWithImage (juce::Graphics& g, const juce::Image& image)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (! image.isValid())
    {
        g.fillAll (juce::Colour (0xFF808080));
        return;
    }

    const auto half = juce::jmin (w, w / 2);

    // Widths 0 and 1 leave no half to draw, and half is the divisor below.
    if (half <= 0)
        return;

    // The artwork is cropped to the destination's aspect ratio, centred, then
    // shifted down a little where the buttons sit in the cell.
    const auto sourceHeight = juce::jmin (pairImageHeight, h * halfCellWidth / half);
    // For a 64 by 24 component, half is 32, sourceHeight is 24 * 128 / 32 = 96 and sourceY is 80 +
    // 6 = 86.
    const auto sourceY = (pairImageHeight - sourceHeight) / 2 + 6;

    g.drawImage (image, 0, 0, half, h,
                 pairCellWidth * getMuteCellIndex(), sourceY, halfCellWidth, sourceHeight);
    // Solo art is the right half of its cell, so cell 6 is read from x = 1536 + 128 = 1664. Using
    // w - half gives solo the spare pixel of an odd width.
    g.drawImage (image, half, 0, w - half, h,
                 pairCellWidth * getSoloCellIndex() + halfCellWidth, sourceY, halfCellWidth, sourceHeight);
}
