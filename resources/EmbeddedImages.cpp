#include "EmbeddedImages.h"

// Written by the assembler (EmbeddedImageData.S, made at configure time).
extern "C"
{
    struct OkariEmbeddedImageRecord
    {
        const char* name;
        const unsigned char* data;
        size_t size;
    };

    extern const OkariEmbeddedImageRecord okari_embedded_image_table[];
    extern const size_t okari_embedded_image_count;
}

namespace Okari
{
    namespace
    {
        const OkariEmbeddedImageRecord* findRecord (const juce::String& fileName)
        {
            for (size_t i = 0; i < okari_embedded_image_count; ++i)
                if (fileName == okari_embedded_image_table[i].name)
                    return &okari_embedded_image_table[i];

            return nullptr;
        }
    } // namespace

    juce::Image EmbeddedImages::get (const juce::String& fileName)
    {
        if (const auto* record = findRecord (fileName))
            return juce::ImageCache::getFromMemory (record->data, static_cast<int> (record->size));

        return {};
    }

    EmbeddedImages::RawData EmbeddedImages::getRawData (const juce::String& fileName)
    {
        if (const auto* record = findRecord (fileName))
            return { record->data, record->size };

        return {};
    }

    juce::StringArray EmbeddedImages::getFileNames()
    {
        juce::StringArray names;

        for (size_t i = 0; i < okari_embedded_image_count; ++i)
            names.add (okari_embedded_image_table[i].name);

        return names;
    }
} // namespace Okari
