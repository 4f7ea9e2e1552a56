#pragma once

#include <juce_core/juce_core.h>

/** The texts and images of the About box, compiled into the program from
    resources/about/. */
namespace Okari::AboutResources
{
    juce::String getLicenceText();
    juce::String getNoticesText();

    /** SVG documents as bytes, for juce::Drawable::createFromImageData. */
    juce::MemoryBlock getMarkSvg();
    juce::MemoryBlock getWordMarkSvg();
} // namespace Okari::AboutResources
