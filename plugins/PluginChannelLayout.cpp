/*
 * Edits a copy of the plug-in's bus layout and hands it back only if a main bus differs and the
 * plug-in supports the result.
 */
#include "plugins/PluginChannelLayout.h"

bool configurePluginChannelLayout (juce::AudioProcessor& instance, int numChannels)
{
    if (numChannels < 1)
        return true;

    auto layout = instance.getBusesLayout();
    const auto wanted = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    bool changed = false;

    // Only channel counts are compared: with numChannels 2, any two-channel main bus keeps its
    // set. Buses after the first stay as they are.
    if (! layout.inputBuses.isEmpty() && layout.inputBuses.getReference (0).size() != numChannels)
    {
        layout.inputBuses.getReference (0) = wanted;
        changed = true;
    }

    if (! layout.outputBuses.isEmpty() && layout.outputBuses.getReference (0).size() != numChannels)
    {
        layout.outputBuses.getReference (0) = wanted;
        changed = true;
    }

    if (! changed)
        return true;

    // Input and output changes go in as one layout, so neither is requested alone.
    if (layout.inputBuses.size() == instance.getBusCount (true)
        && layout.outputBuses.size() == instance.getBusCount (false)
        && instance.checkBusesLayoutSupported (layout))
        return instance.setBusesLayout (layout);

    return false;
}
