/*
 * Returns a null image whatever name is asked for.
 */
#include "ui/controls/ControlImages.h"

juce::Image ControlImages::load (const char*)
{
    return {};
}
