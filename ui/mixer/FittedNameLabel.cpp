/*
 * Draws a label by hand so that its text can be shortened to the inner width before drawing, and
 * mirrors each text change into the tooltip. While the label is being edited, the look and feel
 * draws it instead.
 */
#include "ui/mixer/FittedNameLabel.h"

#include "ui/common/TextFitting.h"

void FittedNameLabel::paint (juce::Graphics& g)
{
    if (isBeingEdited())
    {
        getLookAndFeel().drawLabel (g, *this);
        return;
    }

    const auto background = findColour (backgroundColourId);
    const auto outline = findColour (outlineColourId);

    // A fully transparent background or outline is skipped.
    if (background.getAlpha() != 0)
    {
        g.setColour (background);
        g.fillRect (getLocalBounds());
    }

    if (outline.getAlpha() != 0)
    {
        g.setColour (outline);
        g.drawRect (getLocalBounds().toFloat(), 1.0f);
    }

    const auto borders = getBorderSize();
    const juce::Rectangle<int> textArea (borders.getLeft(), borders.getTop(),
                                         getWidth() - borders.getLeftAndRight(),
                                         getHeight() - borders.getTopAndBottom());
    const auto labelFont = getLookAndFeel().getLabelFont (*this);

    g.setColour (findColour (textColourId));
    g.setFont (labelFont);
    // The text is already fitted to the area inside the borders, so drawText is told not to add an
    // ellipsis.
    g.drawText (fitTextToWidth (getText(), (float)textArea.getWidth(), labelFont), textArea.toFloat(),
                getJustificationType(), false);
}

void FittedNameLabel::textWasChanged()
{
    setTooltip (getText());
}
