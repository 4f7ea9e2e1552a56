# JUCE's module sources compiled once, into one static library that every
# JUCE-using target links. Debian's JUCE declares the modules as INTERFACE
# libraries whose sources would otherwise compile into every consumer.

pkg_check_modules (OKARI_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libcurl)

add_library (okari_juce STATIC)

target_link_libraries (okari_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::OKARI_CODECS
        Threads::Threads
        ${CMAKE_DL_LIBS})

# Configuration shared by the library and its users, so both agree (ODR).
target_compile_definitions (okari_juce
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_ALSA=0
        JUCE_JACK=0
        JUCE_USE_XRANDR=1
        JUCE_USE_XINERAMA=1
        JUCE_USE_XSHM=1
        JUCE_USE_XRENDER=0
        JUCE_USE_XCURSOR=0
        JUCE_APPLICATION_NAME_STRING="Okari Console"
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

# Re-export what the module targets give their consumers: the include paths
# and the JUCE_MODULE_AVAILABLE_* definitions.
foreach (module juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
                juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)
    target_include_directories (okari_juce SYSTEM PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions (okari_juce PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

# The modules' own link libraries, minus the module targets (linking those
# would compile their sources into the consumer again).
target_link_libraries (okari_juce PUBLIC
    juce::juce_atomic_wrapper
    juce::pkgconfig_juce_graphics_LINUX_DEPS
    juce::pkgconfig_juce_audio_devices_LINUX_DEPS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    z rt)
