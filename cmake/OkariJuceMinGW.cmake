# JUCE for Windows (MinGW-w64 cross build): Debian's module sources compiled
# once into one static library, as on Linux, but without Debian's JUCE CMake
# package (it describes the Linux build). The image codecs Debian has no
# MinGW build of are cross-built from Debian's source packages into a cache
# folder outside the tree by cmake/mingw/build-codecs.sh; zlib comes from
# libz-mingw-w64-dev. Nothing reads FLAC or Ogg, so those formats are off.

set (OKARI_JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "JUCE module sources")
set (OKARI_MINGW_CODECS_DIR "$ENV{HOME}/.cache/okari/mingw-codecs" CACHE PATH
     "Cache folder of the cross-built image codecs (outside the tree)")

execute_process (
    COMMAND "${CMAKE_SOURCE_DIR}/cmake/mingw/build-codecs.sh" "${OKARI_MINGW_CODECS_DIR}"
    RESULT_VARIABLE codecResult)
if (NOT codecResult EQUAL 0)
    message (FATAL_ERROR "Cross-building the image codecs failed")
endif()
set (codecPrefix "${OKARI_MINGW_CODECS_DIR}/prefix")

set (OKARI_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

set (juceSources)
set (juceAvailable)
foreach (module ${OKARI_JUCE_MODULES})
    list (APPEND juceSources "${OKARI_JUCE_MODULES_DIR}/${module}/${module}.cpp")
    string (TOUPPER "JUCE_MODULE_AVAILABLE_${module}=1" definition)
    list (APPEND juceAvailable "${definition}")
endforeach()

add_library (okari_juce STATIC ${juceSources})

target_include_directories (okari_juce SYSTEM PUBLIC
    "${OKARI_JUCE_MODULES_DIR}"
    "${codecPrefix}/include/okari-jpeg"
    "${codecPrefix}/include")
target_include_directories (okari_juce SYSTEM PRIVATE
    "${OKARI_JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")

target_compile_definitions (okari_juce
    PUBLIC
        ${juceAvailable}
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_PLUGINHOST_ARA=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        # The console opens ASIO drivers with its own host; no other device type.
        JUCE_ASIO=0
        JUCE_WASAPI=0
        JUCE_DIRECTSOUND=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_APPLICATION_NAME_STRING="Okari Console"
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

# -Wa,-mbig-obj: juce_gui_basics and the VST3 host exceed COFF's section limit.
target_compile_options (okari_juce PUBLIC -Wa,-mbig-obj)
target_compile_options (okari_juce PRIVATE -w)

target_link_libraries (okari_juce PUBLIC
    "${codecPrefix}/lib/libpng16.a"
    "${codecPrefix}/lib/libjpeg.a"
    /usr/x86_64-w64-mingw32/lib/libz.a
    Threads::Threads
    uuid wsock32 wininet version ole32 ws2_32 oleaut32 imm32 comdlg32 shlwapi rpcrt4 winmm
    dxgi opengl32 gdi32 user32 shell32 comctl32 advapi32 crypt32)

# The target names the Linux build gets from Debian's JUCE package.
foreach (name juce_recommended_warning_flags juce_recommended_config_flags)
    if (NOT TARGET juce::${name})
        add_library (juce::${name} INTERFACE IMPORTED)
    endif()
endforeach()
