# Compiles the About box's texts and images (resources/about/) into one
# source file of byte arrays, regenerated whenever one of them changes.

function (okari_embed_about_resources target)
    set (folder "${CMAKE_SOURCE_DIR}/resources/about")
    set (output "${CMAKE_BINARY_DIR}/generated/AboutResourcesData.cpp")
    set (code "// Generated from resources/about by cmake/OkariAboutResources.cmake.\n#include \"resources/AboutResources.h\"\n\nnamespace\n{\n")

    foreach (pair "licence;Licence.txt" "notices;ThirdPartyNotices.txt" "mark;Mark.svg" "wordMark;WordMark.svg")
        list (GET pair 0 name)
        list (GET pair 1 file)
        set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${folder}/${file}")
        file (READ "${folder}/${file}" hex HEX)
        string (LENGTH "${hex}" hexLength)
        math (EXPR size "${hexLength} / 2")
        string (REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        string (APPEND code "    const unsigned char ${name}[] = { ${bytes} 0 };\n    constexpr size_t ${name}Size = ${size};\n")
    endforeach()

    string (APPEND code "}\n\nnamespace Okari::AboutResources\n{\n"
        "    juce::String getLicenceText() { return juce::String::fromUTF8 ((const char*) licence, (int) licenceSize); }\n"
        "    juce::String getNoticesText() { return juce::String::fromUTF8 ((const char*) notices, (int) noticesSize); }\n"
        "    juce::MemoryBlock getMarkSvg() { return { mark, markSize }; }\n"
        "    juce::MemoryBlock getWordMarkSvg() { return { wordMark, wordMarkSize }; }\n"
        "}\n")

    file (CONFIGURE OUTPUT "${output}" CONTENT "${code}" @ONLY)
    target_sources (${target} PRIVATE "${output}")
endfunction()
