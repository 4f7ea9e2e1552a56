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
# The Windows console build compiles it in batches (OKARI_UNITY_BUILD); the
# Linux trees, whose tests run against it, keep one translation unit per file.
if (WIN32)
    okari_unity_build (okari_core)
endif()
# Files whose file-local helpers share a name with another file's compile alone.
set_source_files_properties (
    commands/RouteTreeEdits.cpp commands/RoutingCycleCheck.cpp commands/UIBridge.cpp
    engine/AudioCallbackProcessor.cpp engine/AudioEngine.cpp engine/DeviceManager.cpp engine/IPCManager.cpp
    engine/MeteringAccessor.cpp engine/PluginInstanceTracker.cpp engine/RuntimeStateManager.cpp
    plugins/InsertChainProcessor.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries (okari_core
    PUBLIC okari_juce okari_logging okari_platform okari_flags
    PRIVATE juce::juce_recommended_warning_flags)
