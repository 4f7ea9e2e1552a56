# The console program: the application shell and every view.

file (GLOB_RECURSE OKARI_APP_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/app/*.cpp"
    "${CMAKE_SOURCE_DIR}/ui/*.cpp")

add_executable (Okari_Console ${OKARI_APP_SOURCES})
target_link_libraries (Okari_Console PRIVATE okari_core juce::juce_recommended_warning_flags)
