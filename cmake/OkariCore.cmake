# The console core: model, persistence, commands, engine and plug-in hosting.
# Builds and tests without a window or a display; the GUI program links it.
# Its sources include no GUI module (the layering check holds that), but the
# plug-in host's types (juce::AudioProcessor, juce::AudioPluginInstance,
# juce::PluginDescription) live in juce_audio_processors, which JUCE builds
# on gui_extra, and the model keeps a slot's description and colour values;
# so the library links okari_juce rather than okari_juce_core.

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
