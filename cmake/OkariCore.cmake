# The console core: model, persistence, commands, engine and plug-in hosting.
# Builds and tests without a window or a display; the GUI program links it.
# Outside plugins/ its sources include no GUI module, the plug-in host's
# included (the layering check holds that), except the few files that keep
# one of their types by value: a slot's juce::PluginDescription, a palette's
# juce::Colour, the command manager and key mappings. JUCE builds the plug-in
# host (juce_audio_processors) on gui_extra, and plugins/ runs plug-ins inside
# the engine; so the library links okari_juce rather than okari_juce_core.

file (GLOB_RECURSE OKARI_CORE_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/model/*.cpp"
    "${CMAKE_SOURCE_DIR}/persistence/*.cpp"
    "${CMAKE_SOURCE_DIR}/commands/*.cpp"
    "${CMAKE_SOURCE_DIR}/engine/*.cpp"
    "${CMAKE_SOURCE_DIR}/plugins/*.cpp")

add_library (okari_core STATIC ${OKARI_CORE_SOURCES})
# Compiled in batches of OKARI_CORE_BATCH_SIZE (see okari_unity_build), in
# every tree where OKARI_UNITY_BUILD is on.
set (OKARI_CORE_BATCH_SIZE 8 CACHE STRING "okari_core sources per batch when OKARI_UNITY_BUILD is on")
okari_unity_build (okari_core ${OKARI_CORE_BATCH_SIZE})
target_link_libraries (okari_core
    PUBLIC okari_juce okari_logging okari_platform okari_flags
    PRIVATE juce::juce_recommended_warning_flags)
