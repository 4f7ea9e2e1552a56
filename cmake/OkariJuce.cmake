# JUCE's module sources compiled once, into two static libraries that the
# project's targets link. Debian's JUCE declares the modules as INTERFACE
# libraries whose sources would otherwise compile into every consumer.
#
#   okari_juce_core  core, events, data structures and the audio basics,
#                    devices and formats: nothing that draws or opens a window.
#   okari_juce       the GUI modules on top of it: graphics, gui_basics,
#                    gui_extra, and audio_processors and audio_utils, which
#                    JUCE builds on gui_extra (plug-in editors are components).

pkg_check_modules (OKARI_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libcurl)

set (OKARI_JUCE_CORE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics juce_audio_devices juce_audio_formats)
set (OKARI_JUCE_GUI_MODULES
    juce_graphics juce_gui_basics juce_gui_extra juce_audio_processors juce_audio_utils)

add_library (okari_juce_core STATIC)

# The core modules depend only on each other, so linking their targets adds
# each module's sources once.
list (TRANSFORM OKARI_JUCE_CORE_MODULES PREPEND "juce::" OUTPUT_VARIABLE coreModuleTargets)
target_link_libraries (okari_juce_core
    PRIVATE
        ${coreModuleTargets}
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::OKARI_CODECS
        Threads::Threads
        ${CMAKE_DL_LIBS})

# Configuration shared by both libraries and their users, so all agree (ODR).
target_compile_definitions (okari_juce_core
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
# and the JUCE_MODULE_AVAILABLE_* definitions. A target that links only the
# core library therefore sees no GUI module as available.
function (okari_juce_export_modules target)
    foreach (module ${ARGN})
        target_include_directories (${target} SYSTEM PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions (${target} PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
endfunction()

okari_juce_export_modules (okari_juce_core ${OKARI_JUCE_CORE_MODULES})

# The modules' own link libraries, minus the module targets (linking those
# would compile their sources into the consumer again).
target_link_libraries (okari_juce_core PUBLIC
    juce::juce_atomic_wrapper
    juce::pkgconfig_juce_audio_devices_LINUX_DEPS
    z rt)

add_library (okari_juce STATIC)

# The GUI module targets name the core modules as dependencies, so linking
# them would compile the core modules a second time; their sources are taken
# directly instead, and the core ones come from okari_juce_core.
foreach (module ${OKARI_JUCE_GUI_MODULES})
    get_target_property (moduleSources juce::${module} INTERFACE_SOURCES)
    list (FILTER moduleSources INCLUDE REGEX "/${module}/${module}[^/]*\\.(c|cc|cpp|cxx)$")
    if (NOT moduleSources)
        message (FATAL_ERROR "No sources found for JUCE module ${module}")
    endif()
    target_sources (okari_juce PRIVATE ${moduleSources})
endforeach()

okari_juce_export_modules (okari_juce ${OKARI_JUCE_GUI_MODULES})

target_link_libraries (okari_juce
    PUBLIC
        okari_juce_core
        juce::pkgconfig_juce_graphics_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

# JUCE's own sources are instrumented for AddressSanitizer but not for UBSan,
# whose checks doubled their compile time. The project's code, and every
# JUCE inline function and template it instantiates, keeps the checks.
if (OKARI_SANITIZER STREQUAL "address")
    target_compile_options (okari_juce_core PRIVATE -fno-sanitize=undefined)
    target_compile_options (okari_juce PRIVATE -fno-sanitize=undefined)
endif()

# In the sanitizer trees JUCE's software renderer, at -O0, filled every pixel
# through several calls: painting was most of the display tests' time. As the
# sanitizers advise, it is compiled with -O1; it stays instrumented, and
# JUCE's assertions stay on (they follow the build type, not the level).
if (NOT OKARI_SANITIZER STREQUAL "none")
    get_target_property (graphicsSources juce::juce_graphics INTERFACE_SOURCES)
    list (FILTER graphicsSources INCLUDE REGEX "/juce_graphics/juce_graphics\\.cpp$")
    set_property (SOURCE ${graphicsSources} APPEND PROPERTY COMPILE_OPTIONS -O1)
endif()

# Under ThreadSanitizer every pixel the renderer wrote went through the
# sanitizer: most of the view tests' time there. JUCE draws on the message
# thread only (images decoded in the background are handed over through the
# project's own code, which stays instrumented), so the module is compiled
# uninstrumented in that tree; the AddressSanitizer tree keeps it checked.
if (OKARI_SANITIZER STREQUAL "thread")
    set_property (SOURCE ${graphicsSources} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=thread)
endif()
