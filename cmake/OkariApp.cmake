# The console program: the application shell and every view, built as one
# static library that the program and the GUI tests link; the program itself
# is only its entry point.

file (GLOB_RECURSE OKARI_APP_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/app/*.cpp"
    "${CMAKE_SOURCE_DIR}/ui/*.cpp")
list (REMOVE_ITEM OKARI_APP_SOURCES "${CMAKE_SOURCE_DIR}/app/Main.cpp")

add_subdirectory ("${CMAKE_SOURCE_DIR}/resources" "${CMAKE_BINARY_DIR}/resources")

add_library (okari_app STATIC ${OKARI_APP_SOURCES})
target_link_libraries (okari_app
    PUBLIC okari_core okari_resources
    PRIVATE juce::juce_recommended_warning_flags)

add_executable (Okari_Console "${CMAKE_SOURCE_DIR}/app/Main.cpp")
target_link_libraries (Okari_Console PRIVATE okari_app juce::juce_recommended_warning_flags)
