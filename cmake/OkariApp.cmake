# The console program: the application shell and every view, built as one
# static library that the program and the GUI tests link; the program itself
# is only its entry point.

file (GLOB_RECURSE OKARI_APP_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/app/*.cpp"
    "${CMAKE_SOURCE_DIR}/ui/*.cpp")
list (REMOVE_ITEM OKARI_APP_SOURCES "${CMAKE_SOURCE_DIR}/app/Main.cpp")

add_subdirectory ("${CMAKE_SOURCE_DIR}/resources" "${CMAKE_BINARY_DIR}/resources")

add_library (okari_app STATIC ${OKARI_APP_SOURCES})
# Compiled in batches of OKARI_APP_BATCH_SIZE (see okari_unity_build), in
# every tree where OKARI_UNITY_BUILD is on. Updates.cpp, OkariCommandTarget.cpp
# and QueuedXEventDispatcher.cpp, which carry their own definitions below,
# compile alone.
set (OKARI_APP_BATCH_SIZE 8 CACHE STRING "okari_app sources per batch when OKARI_UNITY_BUILD is on")
okari_unity_build (okari_app ${OKARI_APP_BATCH_SIZE})

include (OkariAboutResources)
okari_embed_about_resources (okari_app)

# The one host update checks fetch from and downloads may point to. The
# reserved ".invalid" domain never resolves, so no build reaches a server
# until its owner sets a real host.
set (OKARI_UPDATE_HOST "updates.okari.invalid" CACHE STRING "Host of the update feed and of download pages")
set_source_files_properties ("${CMAKE_SOURCE_DIR}/app/Updates.cpp" PROPERTIES
    COMPILE_DEFINITIONS "OKARI_UPDATE_HOST=\"${OKARI_UPDATE_HOST}\"")
# The host the Documentation command opens "/okari/docs/" on.
set (OKARI_DOCS_HOST "docs.okari.invalid" CACHE STRING "Host of the online documentation")
set_source_files_properties ("${CMAKE_SOURCE_DIR}/app/OkariCommandTarget.cpp" PROPERTIES
    COMPILE_DEFINITIONS "OKARI_DOCS_HOST=\"${OKARI_DOCS_HOST}\"")
# Reaches Xlib's queue through JUCE's X11 declarations, whose macros stay in
# that one file.
set_source_files_properties ("${CMAKE_SOURCE_DIR}/ui/common/QueuedXEventDispatcher.cpp" PROPERTIES
    COMPILE_DEFINITIONS JUCE_GUI_BASICS_INCLUDE_XHEADERS=1)
target_link_libraries (okari_app
    PUBLIC okari_core okari_resources
    PRIVATE juce::juce_recommended_warning_flags)

# In "bin", so that the folder above it (the build folder) can hold the
# "VST3" folder the plug-in profiling scenario looks in.
add_executable (Okari_Console "${CMAKE_SOURCE_DIR}/app/Main.cpp")
target_link_libraries (Okari_Console PRIVATE okari_app juce::juce_recommended_warning_flags)
set_target_properties (Okari_Console PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
if (WIN32)
    # A windowed program: no console window opens beside it.
    set_target_properties (Okari_Console PROPERTIES WIN32_EXECUTABLE TRUE)
    # A factory even where the system gives none, which JUCE's first window
    # would otherwise follow through a null pointer.
    target_sources (Okari_Console PRIVATE "${CMAKE_SOURCE_DIR}/platform/win/CreateDxgiFactory.cpp")
endif()
