// Usage: Okari_PluginScanner <plug-in file>
// Prints the XML of each plug-in description found in the file, each followed
// by "---PLUGIN_SEPARATOR---". One marker goes first as well: whatever JUCE or
// the plug-in prints on standard output or error while loading then stays in a
// piece of its own, which the console drops. Exit code 0 when the file was examined (also
// when it holds no plug-in), 1 when it cannot be read as a VST3 file, 2 for a
// wrong command line.

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: Okari_PluginScanner <plug-in file>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto path = juce::String::fromUTF8 (argv[1]);
    juce::VST3PluginFormat format;

    if (! format.fileMightContainThisPluginType (path))
    {
        std::cerr << "not a VST3 plug-in file: " << argv[1] << std::endl;
        return 1;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);

    std::cout << "---PLUGIN_SEPARATOR---" << std::endl;

    for (auto* description : found)
        std::cout << description->createXml()->toString (juce::XmlElement::TextFormat().withoutHeader()) << "\n"
                  << "---PLUGIN_SEPARATOR---" << std::endl;

    return 0;
}
