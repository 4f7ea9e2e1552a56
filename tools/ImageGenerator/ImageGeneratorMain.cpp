// okari_image_generator <output.png>...
// Draws each named image (the file name picks the drawing) and writes it as a
// PNG. A file whose bytes would not change is left untouched, so the build
// does not re-embed and relink after a rebuild of this tool alone.

#include "ImagePainter.h"
#include "PngWriter.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    bool writeIfChanged (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        if (target.existsAsFile() && target.getSize() == static_cast<juce::int64> (bytes.getSize()))
        {
            juce::MemoryBlock existing;

            if (target.loadFileAsData (existing) && existing == bytes)
                return true;
        }

        if (! target.getParentDirectory().createDirectory())
            return false;

        // Written beside the target and moved over it, so an interrupted build
        // never leaves a truncated image behind.
        const auto temporary = target.getSiblingFile (target.getFileName() + ".partial");
        return temporary.replaceWithData (bytes.getData(), bytes.getSize()) && temporary.moveFileTo (target);
    }

    bool generate (const juce::File& target)
    {
        const auto image = ImagePainter::paint (target.getFileName());

        if (image.isNull())
        {
            std::cerr << "okari_image_generator: no drawing is named " << target.getFileName() << "\n";
            return false;
        }

        const auto png = PngWriter::encode (image);

        if (png.isEmpty())
        {
            std::cerr << "okari_image_generator: could not encode " << target.getFileName() << "\n";
            return false;
        }

        if (! writeIfChanged (target, png))
        {
            std::cerr << "okari_image_generator: could not write " << target.getFullPathName() << "\n";
            return false;
        }

        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: okari_image_generator <output.png>...\n"
                  << "images: " << ImagePainter::getFileNames().joinIntoString (" ") << "\n";
        return 2;
    }

    // Releases the renderer's shared caches at exit.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto ok = true;

    for (int i = 1; i < argc; ++i)
        ok = generate (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i])) && ok;

    return ok ? 0 : 1;
}
